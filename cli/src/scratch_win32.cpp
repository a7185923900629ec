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

}  // namespace

Folder::Folder() : base_(temporary_folder()) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base_ / (L"dravik-cli-" + std::to_wstring(random()) + std::to_wstring(random()));
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw Failure{base_, last_error()};
}

Folder::~Folder() {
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
