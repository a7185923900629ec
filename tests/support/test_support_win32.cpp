// The test helpers that start processes, on Windows.

#include "test_support.hpp"

#include <dravik/engine/text.hpp>

#include <windows.h>

#include <cwchar>
#include <utility>

namespace dravik::testing {
namespace {

// One argument quoted the way the C runtime's parser splits the command line again.
std::u16string quoted_argument(std::u16string_view argument) {
    // Backslashes are counted and held back until the next character shows whether they need
    // doubling.
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // The parser takes backslashes literally except before a quote. One backslash followed by
        // a quote becomes 2 * 1 + 1 = 3 backslashes and the quote: two stand for the backslash,
        // the third escapes the quote. Before another character the count stays as it is.
        out.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, u'\\');
    return out + u"\"";
}

// A handle the child inherits: a new file to write, or an existing one to read.
HANDLE inheritable_file(const std::filesystem::path& path, bool write = true) {
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // handle.
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                       &security, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// The environment block of a program: this process's variables, with those of `environment`
// ("NAME=VALUE") added or put in their place, each ending in a NUL.
std::u16string environment_block(const std::vector<std::string>& environment) {
    std::u16string block;
    if (wchar_t* variables = GetEnvironmentStringsW()) {
        // The block is a row of NUL-terminated strings ended by an empty one, so each step skips
        // the text and its NUL.
        for (const wchar_t* variable = variables; *variable; variable += wcslen(variable) + 1) {
            const std::u16string text(reinterpret_cast<const char16_t*>(variable));
            // The NUL is added as a string of length one, because a literal holding only a NUL
            // would count as empty and add nothing.
            if (!replaced_variable(utf8(text), environment)) block += text + std::u16string(1, u'\0');
        }
        FreeEnvironmentStringsW(variables);
    }
    for (const std::string& variable : environment) block += text::from_utf8(variable) + std::u16string(1, u'\0');
    return block + u'\0';
}

// Starts `arguments` with the standard handles of `startup` in the environment `block`, and
// closes those made for it (the child has its copies; standard input only when `close_input`);
// the process, or nothing when it did not start.
std::optional<PROCESS_INFORMATION> start_program(const std::vector<std::string>& arguments,
                                                 STARTUPINFOW& startup, bool close_input,
                                                 std::u16string block) {
    std::u16string command;
    // Windows passes one command line, not a list, so the arguments are quoted and joined with
    // spaces.
    for (const std::string& argument : arguments)
        command += (command.empty() ? u"" : u" ") + quoted_argument(text::from_utf8(argument));
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process{};
    // The program is taken from the first quoted argument, as no application name is given.
    // CreateProcessW may write into the command line, hence the modifiable buffer. Handles must be
    // inherited for the standard ones to work, and the flag says that the block is UTF-16.
    const BOOL started = CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(command.data()), nullptr,
                                        nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                                        nullptr, &startup, &process);
    // These are closed whether or not the start succeeded. For a pipe this is essential: while
    // this process held the write end, its reader would never see the end. A standard input that
    // was not opened for the child is this process's own and stays open.
    if (close_input) CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started) return std::nullopt;
    // Only the process handle is left to the caller; exit_code() closes it.
    CloseHandle(process.hThread);
    return process;
}

int exit_code(HANDLE process) {
    // Without the wait, GetExitCodeProcess would report a running process as STILL_ACTIVE. The
    // handle is closed below, so each handle may come here once.
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return static_cast<int>(code);
}

HANDLE input_handle(const std::filesystem::path& in) {
    return in.empty() ? GetStdHandle(STD_INPUT_HANDLE) : inheritable_file(in, false);
}

}  // namespace

StartedProgram::StartedProgram(const std::vector<std::string>& arguments,
                               const std::filesystem::path& out, const std::filesystem::path& err,
                               const std::filesystem::path& in,
                               const std::vector<std::string>& environment) {
    STARTUPINFOW startup{};
    startup.hStdInput = input_handle(in);
    startup.hStdOutput = inheritable_file(out);
    startup.hStdError = inheritable_file(err);
    const auto process = start_program(arguments, startup, !in.empty(), environment_block(environment));
    // Kept open for kill() and wait(); process_ stays -1 when the start failed.
    if (process) process_ = reinterpret_cast<std::intptr_t>(process->hProcess);
}

StartedProgram::~StartedProgram() {
    // TerminateProcess may return before the process is gone, so the wait follows; it also closes
    // the handle. After an earlier wait() both calls do nothing.
    kill();
    wait();
}

void StartedProgram::kill() {
    // The 1 becomes the exit code, so wait() gives 1 for a killed program here, where the POSIX
    // version gives nothing.
    if (process_ != -1) TerminateProcess(reinterpret_cast<HANDLE>(process_), 1);
}

std::optional<int> StartedProgram::wait() {
    if (process_ == -1) return std::nullopt;
    // process_ is cleared first because exit_code() closes the handle, which must not be used
    // again.
    return exit_code(reinterpret_cast<HANDLE>(std::exchange(process_, -1)));
}

PipedRun run_program_into_closing_pipe(const std::vector<std::string>& arguments,
                                       std::size_t read_bytes, const std::filesystem::path& err,
                                       const std::filesystem::path& in) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    if (!CreatePipe(&reader, &writer, &security, 0)) return {};
    // Both ends were created inheritable, but only the writer is for the child. If the child held
    // the reader too, closing ours would not break the pipe.
    SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.hStdInput = input_handle(in);
    startup.hStdOutput = writer;
    startup.hStdError = inheritable_file(err);
    const auto process = start_program(arguments, startup, !in.empty(), environment_block({}));
    PipedRun run;
    run.taken.resize(read_bytes);
    std::size_t taken = 0;
    // ReadFile may give fewer bytes than asked, so the loop goes on to read_bytes. It fails once
    // the child's write end is closed, as start_program has closed the one here.
    while (process && taken < read_bytes) {
        DWORD got = 0;
        if (!ReadFile(reader, run.taken.data() + taken, static_cast<DWORD>(read_bytes - taken), &got, nullptr) ||
            got == 0)
            break;
        taken += got;
    }
    run.taken.resize(taken);
    // Closed before the wait, so that a program still writing gets an error instead of blocking on
    // a full pipe forever.
    CloseHandle(reader);
    if (process) run.status = exit_code(process->hProcess);
    return run;
}

ProgramsTemporaryFolder::ProgramsTemporaryFolder(const std::filesystem::path& folder) {
    // The programs inherit the process's environment block, which GetTempPathW reads.
    for (const char* name : {"TMP", "TEMP"}) {
        const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
        // Room for the longest value Windows allows, 32767 characters, and its NUL. The call
        // returns the length without the NUL, to which the buffer is then cut, or 0 for a variable
        // that is not set.
        std::wstring old(32768, L'\0');
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), old.data(), static_cast<DWORD>(old.size()));
        old.resize(length);
        previous_.emplace_back(name, length > 0 ? std::optional<std::string>(text::to_utf8(
                                                      std::u16string(old.begin(), old.end())))
                                                : std::nullopt);
        SetEnvironmentVariableW(wide_name.c_str(), folder.c_str());
    }
}

ProgramsTemporaryFolder::~ProgramsTemporaryFolder() {
    for (const auto& [name, value] : previous_) {
        // The names are the ASCII ones stored by the constructor, so widening each character is
        // enough.
        const std::wstring wide_name(name.begin(), name.end());
        if (!value) {
            // A null value removes the variable.
            SetEnvironmentVariableW(wide_name.c_str(), nullptr);
            continue;
        }
        const std::u16string wide_value = text::from_utf8(*value);
        SetEnvironmentVariableW(wide_name.c_str(), reinterpret_cast<const wchar_t*>(wide_value.c_str()));
    }
}

}  // namespace dravik::testing
