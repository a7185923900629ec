#pragma once
// Folding of text keys: forms that users type in more than one way compare as one. The rules
// are this program's own (not ICU's or the system's), so every build gives the same keys.

#include <dravik/engine/sort.hpp>

#include <string>
#include <string_view>

namespace dravik::detail {

// Appends `text` to `out`, folded by the switched-on folds in the order width, kana, case:
// - width: U+FF01-U+FF5E as U+0021-U+007E, U+3000 as a space, half-width katakana
//   U+FF61-U+FF9F as full-width, a following voiced or semi-voiced mark composed where a
//   precomposed character exists, an uncomposed mark as U+309B / U+309C;
// - kana: hiragana U+3041-U+3096 and U+309D-U+309E as the katakana 0x60 above;
// - case: A-Z as a-z.
// Never longer than `text`.
void append_folded(std::u16string_view text, unsigned folds, std::u16string& out);

// The full-width form of the half-width katakana, mark or punctuation U+FF61-U+FF9F `c` (the
// marks U+FF9E and U+FF9F as U+309B and U+309C).
char16_t fullwidth_katakana(char16_t c) noexcept;

}  // namespace dravik::detail
