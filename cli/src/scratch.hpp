#pragma once
// The files that stand for the standard streams: in a folder of their own under the system's
// temporary folder that only this user may enter, each without a name, or with one that goes
// when its file is closed, wherever the system allows. Calls that exist on one system only are
// in scratch_posix.cpp and scratch_win32.cpp.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace dravik::scratch {

// What could not be done, and where: the folder or file, and the system's cause.
struct Failure {
    std::filesystem::path where;
    std::error_code code;
};

// The private folder under the system's temporary folder, removed with what it holds when the
// object goes. It is held (locked, or not shared) while it lives, so that a later run can tell
// the folders of killed runs from those of running ones: each one first removes the folders
// that runs of its user left when they were killed.
class Folder {
public:
    // Throws Failure naming the system's temporary folder.
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    // The system's temporary folder it lies in.
    const std::filesystem::path& base() const noexcept { return base_; }

private:
    std::filesystem::path base_;
    std::filesystem::path path_;
    std::intptr_t hold_;  // the descriptor that holds it, or the handle on Windows
};

// A copy of standard input in a Folder that only this user may read: without a name where the
// system allows (Linux), deleted when it is closed (Windows), otherwise named in the folder
// and removed with the object. path() names it for the sort job while the object lives.
class InputCopy {
public:
    // The copy refuses to grow once the free space of its file system would fall below
    // `keep_free`, and below as much again as the copy itself when `room_for_as_much`: the
    // sorted result is written beside it.
    InputCopy(const Folder& folder, std::uint64_t keep_free, bool room_for_as_much);
    ~InputCopy();
    InputCopy(const InputCopy&) = delete;
    InputCopy& operator=(const InputCopy&) = delete;

    // Throws Failure naming the system's temporary folder: no space left there
    // (std::errc::no_space_on_device) by the rule above, or a failed write.
    void append(std::string_view bytes);
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path base_;
    std::filesystem::path path_;
    std::uint64_t keep_free_;
    bool room_for_as_much_;
    std::uint64_t size_ = 0;
    std::uint64_t next_check_ = 0;
    std::intptr_t file_;  // the descriptor, or the handle on Windows
    bool named_ = false;
};

// The file at `file`, read once from its start, its name taken away when it is opened (Linux)
// or when it is closed (Windows), so that nothing of it stays even if the program is killed
// while it is read.
class Reader {
public:
    // Throws Failure naming the file.
    explicit Reader(const std::filesystem::path& file);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next bytes in `buffer`, empty at the end; throws Failure naming the file.
    std::string_view read(std::span<char> buffer);

private:
    std::filesystem::path file_path_;
    std::intptr_t file_;
};

}  // namespace dravik::scratch
