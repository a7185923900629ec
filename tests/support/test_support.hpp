#pragma once
// Fixtures shared by the tests: a private temporary folder and whole-file reads and writes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& file, std::string_view bytes);
std::string read_file(const std::filesystem::path& file);

// The names in `folder` once they are `expected`, or as they are after a few seconds: a
// cancelled job does not wait for the flush of its temporary files, which go once it ends
// (at once where they have no name, Linux; when their last handle closes, Windows).
std::set<std::string> names_once_settled(const std::filesystem::path& folder,
                                         const std::set<std::string>& expected);

// Changes the process's current folder for one scope.
class CurrentDir {
public:
    explicit CurrentDir(const std::filesystem::path& folder);
    ~CurrentDir();
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;

private:
    std::filesystem::path previous_;
};

#ifndef _WIN32
// How a child process ended.
struct ChildEnd {
    bool killed = false;  // by SIGKILL
    int exit_code = -1;   // when it exited
};

// Runs `job` in a child process (fork); the child exits with what `job` returns, or 1 when it
// throws.
ChildEnd run_in_child(const std::function<int()>& job);

// Limits the address space of the calling process (a child of run_in_child) to `bytes`. False
// where such a limit cannot hold: under a sanitizer, which reserves far more than any limit.
bool limit_address_space(std::uint64_t bytes);

// Runs `job` in a child process in which `folder` cannot be written: a read-only bind mount in
// a private mount namespace where the system allows that (as root), the folder's permission
// bits otherwise. Nothing when neither binds (root without the right to mount): the caller
// skips then. Otherwise what `job` returned.
std::optional<int> run_with_read_only_folder(const std::filesystem::path& folder,
                                             const std::function<int()>& job);

// Runs `job` in a child process in which the existing `folder` is a file system of its own of
// `bytes` bytes (a tmpfs mounted in a private mount namespace, as root). Nothing when the system
// does not allow that: the caller skips then. Otherwise what `job` returned.
std::optional<int> run_with_small_disk(const std::filesystem::path& folder, std::uint64_t bytes,
                                       const std::function<int()>& job);
#endif

// A program (arguments[0], the rest its arguments, all UTF-8) started with standard output and
// standard error going to the files given, and standard input read from `in` unless that is
// empty, in this process's environment with `environment` ("NAME=VALUE" each) added. It runs
// meanwhile; one still running when the object goes is killed.
class StartedProgram {
public:
    StartedProgram(const std::vector<std::string>& arguments, const std::filesystem::path& out,
                   const std::filesystem::path& err, const std::filesystem::path& in = {},
                   const std::vector<std::string>& environment = {});
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // Ends the program at once, as a user's kill does (SIGKILL, TerminateProcess).
    void kill();
#ifndef _WIN32
    // Sends the program `signal` (SIGINT as Ctrl+C does, SIGTERM, SIGHUP).
    void send(int signal);
#endif
    // Waits for its end: its exit code, nothing when it did not start or did not exit normally.
    std::optional<int> wait();

private:
    std::intptr_t process_ = -1;  // the process id, or its handle on Windows
};

// Whether `variable` ("NAME=VALUE") is one that `environment` gives anew, by its name.
bool replaced_variable(std::string_view variable, const std::vector<std::string>& environment);

// Runs a program as StartedProgram starts it and waits for its end: its exit code, nothing
// when it did not start or did not exit normally.
std::optional<int> run_program(const std::vector<std::string>& arguments,
                               const std::filesystem::path& out, const std::filesystem::path& err,
                               const std::filesystem::path& in = {},
                               const std::vector<std::string>& environment = {});

// Runs a program as run_program does, with standard output a pipe whose reader takes at most
// `read_bytes` bytes and then closes its end, while the program may still be writing (as
// `| head -1` does). Its exit code, as run_program gives it, and the bytes the reader took.
struct PipedRun {
    std::optional<int> status;
    std::string taken;
};
PipedRun run_program_into_closing_pipe(const std::vector<std::string>& arguments,
                                       std::size_t read_bytes, const std::filesystem::path& err,
                                       const std::filesystem::path& in = {});

// Points the temporary folder of the programs the test starts at `folder` for one scope (TMPDIR;
// TMP and TEMP on Windows).
class ProgramsTemporaryFolder {
public:
    explicit ProgramsTemporaryFolder(const std::filesystem::path& folder);
    ~ProgramsTemporaryFolder();
    ProgramsTemporaryFolder(const ProgramsTemporaryFolder&) = delete;
    ProgramsTemporaryFolder& operator=(const ProgramsTemporaryFolder&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

// UTF-8 text of a UTF-16 string, for readable assertion messages.
std::string utf8(std::u16string_view text);

}  // namespace dravik::testing
