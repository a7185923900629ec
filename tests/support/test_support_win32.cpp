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
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, u'\\');
    return out + u"\"";
}

// A handle the child inherits: a new file to write, or an existing one to read.
HANDLE inheritable_file(const std::filesystem::path& path, bool write = true) {
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                       &security, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

StartedProgram::StartedProgram(const std::vector<std::string>& arguments,
                               const std::filesystem::path& out, const std::filesystem::path& err,
                               const std::filesystem::path& in,
                               const std::vector<std::string>& environment) {
    // The environment block: this process's variables, then those added, each ending in a NUL.
    std::u16string block;
    if (wchar_t* variables = GetEnvironmentStringsW()) {
        for (const wchar_t* variable = variables; *variable; variable += wcslen(variable) + 1) {
            const std::u16string text(reinterpret_cast<const char16_t*>(variable));
            if (!replaced_variable(utf8(text), environment)) block += text + std::u16string(1, u'\0');
        }
        FreeEnvironmentStringsW(variables);
    }
    for (const std::string& variable : environment) block += text::from_utf8(variable) + std::u16string(1, u'\0');
    block += u'\0';
    std::u16string command;
    for (const std::string& argument : arguments)
        command += (command.empty() ? u"" : u" ") + quoted_argument(text::from_utf8(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.empty() ? GetStdHandle(STD_INPUT_HANDLE) : inheritable_file(in, false);
    startup.hStdOutput = inheritable_file(out);
    startup.hStdError = inheritable_file(err);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(command.data()), nullptr,
                                        nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                                        nullptr, &startup, &process);
    if (!in.empty()) CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started) return;
    CloseHandle(process.hThread);
    process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

StartedProgram::~StartedProgram() {
    kill();
    wait();
}

void StartedProgram::kill() {
    if (process_ != -1) TerminateProcess(reinterpret_cast<HANDLE>(process_), 1);
}

std::optional<int> StartedProgram::wait() {
    if (process_ == -1) return std::nullopt;
    const auto process = reinterpret_cast<HANDLE>(std::exchange(process_, -1));
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return static_cast<int>(code);
}

}  // namespace dravik::testing
