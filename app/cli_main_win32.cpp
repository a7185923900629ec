// dravik-cli on Windows: the arguments arrive as UTF-16 (wmain) and go to run_console as UTF-8,
// as on Linux. Messages read correctly in a Japanese console: wide characters when the stream
// is a console, code page 932 bytes with CR LF line ends when it is redirected to a file or a
// pipe (never the machine's ANSI code page). Sorted records go to standard output as they are.

#include <dravik/engine/codepage.hpp>
#include <dravik/cli/console.hpp>
#include <dravik/engine/text.hpp>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

enum class Content { text, bytes };

// Collects what run_console writes and passes it on at each flush: UTF-8 text whole, converted
// for the console or to code page 932; bytes as they are, also whenever a block is full.
class ConsoleBuffer final : public std::streambuf {
public:
    ConsoleBuffer(DWORD which, Content content)
        : handle_(GetStdHandle(which)), text_(content == Content::text) {
        DWORD mode = 0;
        console_ = text_ && handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
                   GetConsoleMode(handle_, &mode);
    }
    ~ConsoleBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        pending_.append(bytes, static_cast<std::size_t>(count));
        if (!text_ && pending_.size() >= block_size && sync() != 0) return 0;
        return count;
    }
    int sync() override {
        if (pending_.empty()) return 0;
        if (!text_) {
            const bool written = write(pending_);
            pending_.clear();
            return written ? 0 : -1;
        }
        const std::u16string text = dravik::text::from_utf8(pending_);
        pending_.clear();
        if (console_) {
            DWORD written = 0;
            return WriteConsoleW(handle_, text.data(), static_cast<DWORD>(text.size()), &written,
                                 nullptr)
                       ? 0
                       : -1;
        }
        // Redirected, the text is a Windows text file.
        std::u16string lines;
        lines.reserve(text.size() + text.size() / 32);
        for (const char16_t c : text) {
            if (c == u'\n' && (lines.empty() || lines.back() != u'\r')) lines += u'\r';
            lines += c;
        }
        std::string bytes;
        dravik::cp932().encode(lines, bytes);
        return write(bytes) ? 0 : -1;
    }

private:
    static constexpr std::size_t block_size = 1 << 16;

    bool write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                           &written, nullptr) ||
                written == 0) {
                // run_console reads the cause from errno, as the C runtime leaves it.
                const DWORD cause = GetLastError();
                errno = cause == ERROR_NO_DATA || cause == ERROR_BROKEN_PIPE ? EPIPE
                        : cause == ERROR_DISK_FULL                           ? ENOSPC
                                                                             : EIO;
                return false;
            }
            done += written;
        }
        return true;
    }

    HANDLE handle_;
    bool text_;
    bool console_ = false;
    std::string pending_;
};

std::atomic<bool> stop_asked{false};
std::atomic<bool> ended{false};

// Ctrl+C and Ctrl+Break ask the job to stop: it ends as a cancelled one, every file it made
// removed; a second one ends the program at once. A console that closes, a logoff or a
// shutdown ask the same and leave the program a few seconds to do it.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return stop_asked.exchange(true) ? FALSE : TRUE;
    default:
        stop_asked = true;
        for (int wait = 0; wait < 400 && !ended; ++wait) Sleep(10);
        return FALSE;
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Nothing of the C runtime's text translation: CR LF stays as it is, in both directions, and
    // 0x1A does not end standard input.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(dravik::text::to_utf8(reinterpret_cast<const char16_t*>(argv[i])));
    ConsoleBuffer out_buffer(STD_OUTPUT_HANDLE, Content::text);
    ConsoleBuffer records_buffer(STD_OUTPUT_HANDLE, Content::bytes);
    ConsoleBuffer err_buffer(STD_ERROR_HANDLE, Content::text);
    std::ostream out(&out_buffer);
    std::ostream records(&records_buffer);
    std::ostream err(&err_buffer);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    const int status =
        dravik::run_console(arguments, {std::cin, records, out, err, [] { return stop_asked.load(); }});
    out.flush();
    err.flush();
    ended = true;
    // Ended as a Ctrl+C ends a program.
    return stop_asked ? static_cast<int>(STATUS_CONTROL_C_EXIT) : status;
}
