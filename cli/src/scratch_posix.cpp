// The files of the standard streams on POSIX systems: a folder made by mkdtemp (mode 0700), an
// unnamed copy of standard input (O_TMPFILE, mode 0600) that the job opens through /proc.

#include "scratch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace dravik::scratch {
namespace {

std::error_code last_error() noexcept { return {errno, std::generic_category()}; }

// The folder std::filesystem takes as the temporary one; where it names none that exists,
// the folder the environment names all the same, so that a failure can name it.
std::filesystem::path temporary_folder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (!error) return folder;
    for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if (const char* value = std::getenv(variable); value && *value) return value;
    return "/tmp";
}

constexpr std::string_view folder_prefix = "dravik-cli-";

bool same_inode(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `parent` still names the folder open as `folder`.
bool still_named(int parent, const char* name, int folder) noexcept {
    struct stat opened;
    struct stat named;
    return fstat(folder, &opened) == 0 && fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_inode(opened, named);
}

// Removes the files in the folder open as `folder`, then the folder, `name` in `parent`.
void remove_folder(int parent, const char* name, int folder) noexcept {
    const int listed = dup(folder);
    if (DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr) {
        while (const dirent* entry = readdir(listing))
            if (entry->d_type != DT_DIR) unlinkat(folder, entry->d_name, 0);
        closedir(listing);
    } else if (listed >= 0) {
        close(listed);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

// Removes the private folders in `base` that killed runs left: the names Folder gives, folders
// of this user that nobody holds locked, with the files in them. Failures change nothing.
void remove_leftovers(const std::filesystem::path& base) noexcept {
    const int parent = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return;
    const int listed = dup(parent);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0) close(listed);
        close(parent);
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        // mkdtemp's six letters and digits.
        if (!name.starts_with(folder_prefix) || name.size() != folder_prefix.size() + 6) continue;
        const int folder = openat(parent, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) continue;
        struct stat status;
        if (fstat(folder, &status) == 0 && status.st_uid == geteuid() &&
            flock(folder, LOCK_EX | LOCK_NB) == 0 && still_named(parent, entry->d_name, folder))
            remove_folder(parent, entry->d_name, folder);
        close(folder);
    }
    closedir(listing);
    close(parent);
}

}  // namespace

Folder::Folder() : base_(temporary_folder()) {
    remove_leftovers(base_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = (base_ / (std::string(folder_prefix) + "XXXXXX")).native();
        if (!mkdtemp(name.data())) throw Failure{base_, last_error()};
        const int folder = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) continue;
        // A run removing leftovers may have taken it in the moment before the lock: it holds
        // it, or has removed it. Where the file system has no locks, nobody removes it.
        const bool taken = flock(folder, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (!taken && still_named(AT_FDCWD, name.c_str(), folder)) {
            path_ = std::move(name);
            hold_ = folder;
            return;
        }
        close(folder);
    }
    throw Failure{base_, std::make_error_code(std::errc::file_exists)};
}

Folder::~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    close(static_cast<int>(hold_));
}

InputCopy::InputCopy(const Folder& folder, std::uint64_t keep_free, bool room_for_as_much)
    : base_(folder.base()), keep_free_(keep_free), room_for_as_much_(room_for_as_much) {
    const int unnamed = open(folder.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        file_ = unnamed;
        path_ = "/proc/self/fd/" + std::to_string(unnamed);
        // Without /proc the job could not open it: a name in the folder then.
        if (access(path_.c_str(), R_OK) == 0) return;
        close(unnamed);
    }
    path_ = folder.path() / "input";
    const int named = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (named < 0) throw Failure{base_, last_error()};
    file_ = named;
    named_ = true;
}

InputCopy::~InputCopy() {
    if (named_) unlink(path_.c_str());
    close(static_cast<int>(file_));
}

void InputCopy::append(std::string_view bytes) {
    // Looked at once per MiB: often enough for a margin of many.
    constexpr std::uint64_t check_step = std::uint64_t{1} << 20;
    if (size_ >= next_check_) {
        struct statvfs file_system;
        if (fstatvfs(static_cast<int>(file_), &file_system) == 0) {
            const std::uint64_t free = std::uint64_t{file_system.f_bavail} * file_system.f_frsize;
            if (free < keep_free_ + (room_for_as_much_ ? size_ : 0))
                throw Failure{base_, std::make_error_code(std::errc::no_space_on_device)};
        }
        next_check_ = size_ + check_step;
    }
    while (!bytes.empty()) {
        const ssize_t written = write(static_cast<int>(file_), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw Failure{base_, last_error()};
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        size_ += static_cast<std::uint64_t>(written);
    }
}

Reader::Reader(const std::filesystem::path& file) : file_path_(file) {
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw Failure{file, last_error()};
    file_ = descriptor;
    unlink(file.c_str());
}

Reader::~Reader() { close(static_cast<int>(file_)); }

std::string_view Reader::read(std::span<char> buffer) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(file_), buffer.data(), buffer.size());
        if (got >= 0) return {buffer.data(), static_cast<std::size_t>(got)};
        if (errno != EINTR) throw Failure{file_path_, last_error()};
    }
}

}  // namespace dravik::scratch
