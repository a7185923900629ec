#pragma once
// Pattern files: the window's settings stored as lines of code page 932 text, ending with the
// line "[WRITEPATTERN]".

#include <dravik/window/fields.hpp>
#include <dravik/window/messages.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace dravik {

// The text of a pattern file for `fields`: the eight setting lines of the format, a line for each
// added setting that differs from its default, and the end marker, each ending CR LF.
std::u16string pattern_text(const Fields& fields);

// Applies the lines of a pattern file's text to `fields`, up to the end marker.
void apply_pattern_text(std::u16string_view text, Fields& fields);

// Loads the pattern file at `path` into `fields` as prc_readpattern does, and tells whether it
// holds a pattern line: a line, up to the end marker, that sets a setting ("KEY=" for a key of
// the format, in any letter case), or the end marker itself. An empty file or a file of records
// holds none (and changes no field). Throws PatternError when it cannot be read.
[[nodiscard]] bool read_pattern_file(const std::filesystem::path& path, Fields& fields);

// Saves `fields` to `path`; an existing file is replaced only once the new one is complete.
// Throws PatternError when it cannot be saved (nothing is changed then).
void write_pattern_file(const std::filesystem::path& path, const Fields& fields);

}  // namespace dravik
