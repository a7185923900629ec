#pragma once
// Whole-file writes the way the engine writes its output.

#include <filesystem>
#include <string_view>

namespace dravik {

// Makes `bytes` the whole new content of `target`: written to a file beside it and put in place
// once complete, keeping the permission bits of the file it replaces. Throws SortError naming
// the file; `target` is then unchanged.
void replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace dravik
