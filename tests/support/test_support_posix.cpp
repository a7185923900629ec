// The test helpers that need POSIX processes and mounts; the Windows suites skip the tests that
// use them.

#include "test_support.hpp"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dravik::testing {

std::optional<int> run_program(const std::vector<std::string>& arguments,
                               const std::filesystem::path& out, const std::filesystem::path& err,
                               const std::filesystem::path& in) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!in.empty()) posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

ChildEnd run_in_child(const std::function<int()>& job) {
    const pid_t child = ::fork();
    if (child == 0) {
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
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    return end;
}

std::optional<int> run_with_read_only_folder(const std::filesystem::path& folder,
                                             const std::function<int()>& job) {
    constexpr int cannot_lock = 125;
    const ChildEnd end = run_in_child([&] {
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
