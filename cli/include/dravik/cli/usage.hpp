#pragma once
// What dravik-cli tells of its use: the text --help prints and the manual page, both written
// from the one table of its options.

#include <string>

namespace dravik {

// The usage in English, then in Japanese (UTF-8, lines ending in LF).
std::string usage_text();

// The manual page dravik-cli(1) in troff, as docs/dravik-cli.1 holds it.
std::string manual_page();

}  // namespace dravik
