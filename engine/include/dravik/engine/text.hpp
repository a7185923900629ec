#pragma once
// Text conversions at the program's edges: UTF-8 for exception texts, system messages and the
// console; file system paths for names held as UTF-16 text.

#include <filesystem>
#include <string>
#include <string_view>

namespace dravik::text {

// UTF-8 bytes of `text`; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::u16string_view text);
// UTF-16 text of `bytes`; every byte that is not part of a valid sequence becomes U+FFFD.
std::u16string from_utf8(std::string_view bytes);

// The path named by `name`, as the system's file functions take it.
std::filesystem::path file_path(std::u16string_view name);
// The name of `path` for a message; never throws, whatever bytes the name holds.
std::u16string path_text(const std::filesystem::path& path);

// `text` without the spaces (U+0020) at both ends.
std::u16string_view trim_spaces(std::u16string_view text);

// `text` with the letters a-z in upper case. Keeps the length, so a position found in the result
// is the same position in `text`.
std::u16string ascii_upper(std::u16string_view text);

}  // namespace dravik::text
