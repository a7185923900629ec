#pragma once
// The pattern files' named entry points, in the program's own manner.

#include <dravik/pattern/pattern_file.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace dravik {

// The line lookup: the rest of `p_str` behind "KEY=" when the line begins with `p_param` and
// "=" (compared in upper case); otherwise `p_atai`.
std::u16string fnc_read(std::u16string_view p_str, std::u16string_view p_param,
                        std::u16string_view p_atai);

// Loads the pattern file at `path` into `fields`; nothing changes unless the whole file was
// read. Throws PatternError when it cannot be read.
void prc_readpattern(const std::filesystem::path& path, Fields& fields);

}  // namespace dravik
