// dravik-cli on Windows: the arguments arrive as UTF-16 (wmain) and go to run_console as UTF-8,
// as on Linux. Messages read correctly in a Japanese console: wide characters when the stream
// is a console, code page 932 bytes when it is redirected to a file or a pipe (never the
// machine's ANSI code page).

#include <dravik/engine/codepage.hpp>
#include <dravik/cli/console.hpp>
#include <dravik/engine/text.hpp>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// Collects the UTF-8 text run_console writes and passes it on at each flush, whole.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(DWORD which) : handle_(GetStdHandle(which)) {
        DWORD mode = 0;
        console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
                   GetConsoleMode(handle_, &mode);
    }
    ~ConsoleBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) pending_ += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        pending_.append(bytes, static_cast<std::size_t>(count));
        return count;
    }
    int sync() override {
        if (pending_.empty()) return 0;
        const std::u16string text = dravik::text::from_utf8(pending_);
        pending_.clear();
        if (console_) {
            DWORD written = 0;
            return WriteConsoleW(handle_, text.data(), static_cast<DWORD>(text.size()), &written,
                                 nullptr)
                       ? 0
                       : -1;
        }
        std::string bytes;
        dravik::cp932().encode(text, bytes);
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                           &written, nullptr) ||
                written == 0)
                return -1;
            done += written;
        }
        return 0;
    }

private:
    HANDLE handle_;
    bool console_ = false;
    std::string pending_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Nothing of the C runtime's text translation: what the program writes is what arrives.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(dravik::text::to_utf8(reinterpret_cast<const char16_t*>(argv[i])));
    ConsoleBuffer out_buffer(STD_OUTPUT_HANDLE);
    ConsoleBuffer err_buffer(STD_ERROR_HANDLE);
    std::ostream out(&out_buffer);
    std::ostream err(&err_buffer);
    const int status = dravik::run_console(arguments, out, err);
    out.flush();
    err.flush();
    return status;
}
