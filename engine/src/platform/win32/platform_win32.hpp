#pragma once
// The decisions of the Windows platform layer, apart from the calls that act on them, so that
// tests can check them directly: Wine runs as the superuser and does not enforce permissions and
// sharing as Windows does.

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace dravik::platform::win32 {

// The error code of a Windows error; its message is the system's own text, as UTF-8.
std::error_code error_code_of(DWORD error) noexcept;

// The "\\?\" form of a full path, which lifts the length limit of the file functions: a drive
// path gets the prefix, a UNC path "\\server\share\..." becomes "\\?\UNC\server\share\...", a
// path that already has the prefix is kept.
std::wstring extended_form(std::wstring_view full_path);
// The "\\?\" form of `path`, made absolute against the current folder first.
std::wstring extended_path(const std::filesystem::path& path);

// Whether file attributes forbid replacing the file (the read-only attribute is set).
bool refuses_replace(DWORD attributes) noexcept;

// Whether the error of opening an existing file with delete access says another program holds
// it without sharing (a CSV open in a spreadsheet program).
bool held_by_another_program(DWORD error) noexcept;

}  // namespace dravik::platform::win32
