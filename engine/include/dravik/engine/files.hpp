#pragma once
// Whole-file writes the way the engine writes its output.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace dravik {

// Makes `bytes` the whole new content of `target`: written to a file beside it and put in place
// once complete, keeping the permission bits of the file it replaces. Throws SortError naming
// the file; `target` is then unchanged.
void replace_file(const std::filesystem::path& target, std::string_view bytes);

#ifdef _WIN32
// The error code of a Windows error (GetLastError()) as the engine's failures carry it: the
// system's own words, compared equal to the portable condition of the common ones.
std::error_code windows_error_code(unsigned long error) noexcept;
#endif

}  // namespace dravik
