// The test helpers that need POSIX processes and mounts; the Windows suites skip the tests that
// use them.

#include "test_support.hpp"

#include <cstdlib>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

// POSIX leaves this declaration to the program. setenv changes the same environment, so
// start_program passes on what ProgramsTemporaryFolder has set.
extern char** environ;

namespace dravik::testing {

namespace {

// Starts `arguments` with standard input from `in` (unless empty), standard output as `out`
// sets it up and standard error to `err`, in this process's environment with `environment`
// added; the child, or nothing when it did not start.
std::optional<pid_t> start_program(const std::vector<std::string>& arguments,
                                   const std::function<void(posix_spawn_file_actions_t&)>& out,
                                   const std::filesystem::path& err, const std::filesystem::path& in,
                                   const std::vector<std::string>& environment) {
    // posix_spawn takes arrays of pointers to non-const characters, ended by a null pointer. The
    // copies own the characters and must neither change nor go before the call returns.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> added = environment;
    std::vector<char*> envp;
    // A variable given anew is left out here, since with two entries of one name it would be open
    // which one the child reads. With TMPDIR=/x in the arguments, the inherited TMPDIR=/tmp is
    // dropped.
    for (char** variable = environ; *variable; ++variable)
        if (!replaced_variable(*variable, environment)) envp.push_back(*variable);
    for (std::string& variable : added) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // The actions are only recorded here; the child carries them out in this order before it runs
    // the program, so this process keeps its own descriptors 0, 1 and 2.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!in.empty()) posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    out(actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    // argv[0] is used as a path and not searched for in PATH. The result is an error number, not
    // -1 with errno.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    return child;
}

// Blocks until the child ends and reaps it, so it works once per child: the process id may be
// reused afterwards. A child ended by a signal has no exit code and gives nothing.
std::optional<int> exit_code(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace

StartedProgram::StartedProgram(const std::vector<std::string>& arguments,
                               const std::filesystem::path& out, const std::filesystem::path& err,
                               const std::filesystem::path& in,
                               const std::vector<std::string>& environment) {
    const auto child = start_program(
        arguments,
        [&](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        },
        err, in, environment);
    // When the start failed process_ stays -1, which makes send(), kill() and wait() do nothing.
    if (child) process_ = *child;
}

StartedProgram::~StartedProgram() {
    // The wait after the kill reaps the child, which would otherwise stay as a zombie. After an
    // earlier wait() both calls do nothing.
    kill();
    wait();
}

void StartedProgram::kill() { send(SIGKILL); }

void StartedProgram::send(int signal) {
    // The guard matters: ::kill with -1 would signal every process this one may signal, and with 0
    // its whole process group.
    if (process_ > 0) ::kill(static_cast<pid_t>(process_), signal);
}

std::optional<int> StartedProgram::wait() {
    if (process_ <= 0) return std::nullopt;
    // process_ is cleared before the wait, so a second wait() gives nothing and a later kill()
    // cannot hit a reused process id.
    return exit_code(static_cast<pid_t>(std::exchange(process_, -1)));
}

PipedRun run_program_into_closing_pipe(const std::vector<std::string>& arguments,
                                       std::size_t read_bytes, const std::filesystem::path& err,
                                       const std::filesystem::path& in) {
    int ends[2];
    // With O_CLOEXEC the child keeps neither original end; the copy that dup2 makes at descriptor
    // 1 does not carry the flag. A child holding the read end would never notice that the reader
    // has gone.
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    const auto child = start_program(
        arguments,
        [&](posix_spawn_file_actions_t& actions) { posix_spawn_file_actions_adddup2(&actions, ends[1], 1); },
        err, in, {});
    ::close(ends[1]);
    PipedRun run;
    run.taken.resize(read_bytes);
    std::size_t taken = 0;
    // One read may return less than asked, so the loop goes on to read_bytes or the end of the
    // output. That end is seen only because this process has closed its own write end above.
    while (child && taken < read_bytes) {
        const ssize_t got = ::read(ends[0], run.taken.data() + taken, read_bytes - taken);
        if (got <= 0) break;
        taken += static_cast<std::size_t>(got);
    }
    run.taken.resize(taken);
    ::close(ends[0]);
    // Waits only after the read end is closed: a program blocked on a full pipe would otherwise
    // never end. If SIGPIPE kills it, status stays empty.
    if (child) run.status = exit_code(*child);
    return run;
}

ProgramsTemporaryFolder::ProgramsTemporaryFolder(const std::filesystem::path& folder) {
    const char* old = std::getenv("TMPDIR");
    // An unset variable is kept as nothing, apart from an empty one, so that the destructor can
    // unset it again.
    previous_.emplace_back("TMPDIR", old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv("TMPDIR", folder.c_str(), 1);
}

ProgramsTemporaryFolder::~ProgramsTemporaryFolder() {
    for (const auto& [name, value] : previous_) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
}

ChildEnd run_in_child(const std::function<int()>& job) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Stays 1 when the job throws. The exception must not leave this block, or the child would
        // go on running the parent's tests; _exit also skips the exit handlers inherited from the
        // parent.
        int code = 1;
        try {
            code = job();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildEnd end;
    // Another signal than SIGKILL leaves killed false and exit_code at -1.
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    return end;
}

bool limit_address_space(std::uint64_t bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return false;
#endif
#endif
    // The hard limit is lowered along with the soft one, so an unprivileged process cannot raise
    // it again; hence the call belongs in a child.
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

std::optional<int> run_with_read_only_folder(const std::filesystem::path& folder,
                                             const std::function<int()>& job) {
    // The child reports a failed setup through its exit code, so a job must not return this value
    // itself.
    constexpr int cannot_lock = 125;
    const ChildEnd end = run_in_child([&] {
        // The order counts: a namespace of its own, then private propagation so that no mount
        // reaches the parent, then the folder bound onto itself to become a mount point, which
        // only a second call can make read-only.
        const bool bound =
            ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        if (!bound) {
            if (::geteuid() == 0) return cannot_lock;  // the superuser ignores permission bits
            std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_exec);
        }
        return job();
    });
    // Permission bits belong to the folder and outlast the child, unlike its mounts, so the parent
    // gives them back.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    if (end.exit_code == cannot_lock) return std::nullopt;
    return end.exit_code;
}

std::optional<int> run_with_small_disk(const std::filesystem::path& folder, std::uint64_t bytes,
                                       const std::function<int()>& job) {
    constexpr int cannot_mount = 125;
    const ChildEnd end = run_in_child([&] {
        const std::string size = "size=" + std::to_string(bytes);
        // The tmpfs hides what the folder held and goes with the child's namespace, so the job
        // must itself check the files it writes there.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("dravik-test", folder.c_str(), "tmpfs", 0, size.c_str()) != 0)
            return cannot_mount;
        return job();
    });
    if (end.exit_code == cannot_mount) return std::nullopt;
    return end.exit_code;
}

}  // namespace dravik::testing
