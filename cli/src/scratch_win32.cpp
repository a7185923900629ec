// The files of the standard streams on Windows: a folder in the user's own temporary folder
// (which other users may not enter), a copy of standard input deleted when it is closed, which
// the job opens by its name meanwhile.

#include "scratch.hpp"

#include <dravik/engine/files.hpp>

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>

namespace dravik::scratch {
namespace {

std::error_code last_error() noexcept { return windows_error_code(GetLastError()); }

HANDLE handle_of(std::intptr_t file) noexcept { return reinterpret_cast<HANDLE>(file); }

// The folder std::filesystem takes as the temporary one, without the separator it ends in;
// where it names none, the folder the environment names all the same, so that a failure can
// name it.
std::filesystem::path temporary_folder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        wchar_t buffer[MAX_PATH + 1] = {};
        if (GetTempPathW(MAX_PATH + 1, buffer) > 0) folder = buffer;
    }
    std::wstring name = folder.native();
    while (name.size() > 3 && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
    return name;
}

constexpr std::wstring_view folder_prefix = L"dravik-cli-";

// Whether `name` is one that Folder gives: the prefix and digits.
bool is_folder_name(std::wstring_view name) {
    if (!name.starts_with(folder_prefix) || name.size() == folder_prefix.size()) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(folder_prefix.size()), name.end(),
                       [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Opens a folder with `access`, sharing `sharing`. A running Folder holds its own without
// sharing its deletion, so that it opens for deletion only once its run is over.
HANDLE open_folder(const std::filesystem::path& folder, DWORD access, DWORD sharing) noexcept {
    return CreateFileW(folder.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Removes the private folders in `base` that killed runs left, with the files in them: the
// names Folder gives, that open for deletion (a running one holds its folder without sharing
// that). `base` is the user's own temporary folder. Failures change nothing.
void remove_leftovers(const std::filesystem::path& base) noexcept {
    try {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileExW((base / (std::wstring(folder_prefix) + L"*")).c_str(), FindExInfoBasic,
                                         &found, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) return;
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
                (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !is_folder_name(found.cFileName))
                continue;
            const std::filesystem::path folder = base / found.cFileName;
            // Held by a running one, it does not open so. Once the probe has let go, a run that
            // makes a folder holds it before it puts anything in, and then the removal fails.
            HANDLE probe = open_folder(folder, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
            if (probe == INVALID_HANDLE_VALUE) continue;
            CloseHandle(probe);
            WIN32_FIND_DATAW inside;
            HANDLE files = FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &inside,
                                            FindExSearchNameMatch, nullptr, 0);
            if (files != INVALID_HANDLE_VALUE) {
                do {
                    if ((inside.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                        DeleteFileW((folder / inside.cFileName).c_str());
                } while (FindNextFileW(files, &inside));
                FindClose(files);
            }
            RemoveDirectoryW(folder.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    } catch (...) {
        // Memory for a name: the leftovers stay for another time.
    }
}

}  // namespace

Folder::Folder() : base_(temporary_folder()) {
    remove_leftovers(base_);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base_ / (std::wstring(folder_prefix) + std::to_wstring(random()) + std::to_wstring(random()));
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            HANDLE held = open_folder(candidate, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE);
            if (held == INVALID_HANDLE_VALUE) continue;  // removed as a leftover meanwhile
            path_ = candidate;
            hold_ = reinterpret_cast<std::intptr_t>(held);
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw Failure{base_, last_error()};
}

Folder::~Folder() {
    // Held without sharing its deletion: let go first.
    CloseHandle(handle_of(hold_));
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

InputCopy::InputCopy(const Folder& folder, std::uint64_t keep_free, bool room_for_as_much)
    : base_(folder.base()), path_(folder.path() / L"input"), keep_free_(keep_free),
      room_for_as_much_(room_for_as_much) {
    // Shared for reading (the job) and deletion; gone when this handle closes, however the
    // program ends.
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) throw Failure{base_, last_error()};
    file_ = reinterpret_cast<std::intptr_t>(file);
}

InputCopy::~InputCopy() { CloseHandle(handle_of(file_)); }

void InputCopy::append(std::string_view bytes) {
    // Looked at once per MiB: often enough for a margin of many.
    constexpr std::uint64_t check_step = std::uint64_t{1} << 20;
    if (size_ >= next_check_) {
        ULARGE_INTEGER available = {};
        if (GetDiskFreeSpaceExW(base_.c_str(), &available, nullptr, nullptr) &&
            available.QuadPart < keep_free_ + (room_for_as_much_ ? size_ : 0))
            throw Failure{base_, std::make_error_code(std::errc::no_space_on_device)};
        next_check_ = size_ + check_step;
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle_of(file_), bytes.data(), static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30)),
                       &written, nullptr))
            throw Failure{base_, last_error()};
        bytes.remove_prefix(written);
        size_ += written;
    }
}

Reader::Reader(const std::filesystem::path& file) : file_path_(file) {
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw Failure{file, last_error()};
    file_ = reinterpret_cast<std::intptr_t>(handle);
}

Reader::~Reader() { CloseHandle(handle_of(file_)); }

std::string_view Reader::read(std::span<char> buffer) {
    DWORD got = 0;
    if (!ReadFile(handle_of(file_), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
        throw Failure{file_path_, last_error()};
    return {buffer.data(), got};
}

}  // namespace dravik::scratch
