// The files of the standard streams on POSIX systems: a folder made by mkdtemp (mode 0700), an
// unnamed copy of standard input (O_TMPFILE, mode 0600) that the job opens through /proc.

#include "scratch.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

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

}  // namespace

Folder::Folder() : base_(temporary_folder()) {
    std::string name = (base_ / "dravik-cli-XXXXXX").native();
    if (!mkdtemp(name.data())) throw Failure{base_, last_error()};
    path_ = std::move(name);
}

Folder::~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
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
