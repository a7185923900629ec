// Text folding: one pass over the text, writing into room taken at once in the key.

#include "text_folding.hpp"

#include <cstddef>

namespace dravik::detail {
namespace {

// Full-width form of a half-width katakana U+FF61 + index, and the characters it composes
// into with a following U+FF9E (voiced) or U+FF9F (semi-voiced) mark, 0 where none exists.
// Generated from Unicode's compatibility decompositions and canonical compositions.
struct HalfwidthKana {
    char16_t full;
    char16_t voiced;
    char16_t semi_voiced;
};
constexpr HalfwidthKana halfwidth_kana[] = {
    {u'\u3002', 0, 0},  // ｡
    {u'\u300C', 0, 0},  // ｢
    {u'\u300D', 0, 0},  // ｣
    {u'\u3001', 0, 0},  // ､
    {u'\u30FB', 0, 0},  // ･
    {u'\u30F2', u'\u30FA', 0},  // ｦ
    {u'\u30A1', 0, 0},  // ｧ
    {u'\u30A3', 0, 0},  // ｨ
    {u'\u30A5', 0, 0},  // ｩ
    {u'\u30A7', 0, 0},  // ｪ
    {u'\u30A9', 0, 0},  // ｫ
    {u'\u30E3', 0, 0},  // ｬ
    {u'\u30E5', 0, 0},  // ｭ
    {u'\u30E7', 0, 0},  // ｮ
    {u'\u30C3', 0, 0},  // ｯ
    {u'\u30FC', 0, 0},  // ｰ
    {u'\u30A2', 0, 0},  // ｱ
    {u'\u30A4', 0, 0},  // ｲ
    {u'\u30A6', u'\u30F4', 0},  // ｳ
    {u'\u30A8', 0, 0},  // ｴ
    {u'\u30AA', 0, 0},  // ｵ
    {u'\u30AB', u'\u30AC', 0},  // ｶ
    {u'\u30AD', u'\u30AE', 0},  // ｷ
    {u'\u30AF', u'\u30B0', 0},  // ｸ
    {u'\u30B1', u'\u30B2', 0},  // ｹ
    {u'\u30B3', u'\u30B4', 0},  // ｺ
    {u'\u30B5', u'\u30B6', 0},  // ｻ
    {u'\u30B7', u'\u30B8', 0},  // ｼ
    {u'\u30B9', u'\u30BA', 0},  // ｽ
    {u'\u30BB', u'\u30BC', 0},  // ｾ
    {u'\u30BD', u'\u30BE', 0},  // ｿ
    {u'\u30BF', u'\u30C0', 0},  // ﾀ
    {u'\u30C1', u'\u30C2', 0},  // ﾁ
    {u'\u30C4', u'\u30C5', 0},  // ﾂ
    {u'\u30C6', u'\u30C7', 0},  // ﾃ
    {u'\u30C8', u'\u30C9', 0},  // ﾄ
    {u'\u30CA', 0, 0},  // ﾅ
    {u'\u30CB', 0, 0},  // ﾆ
    {u'\u30CC', 0, 0},  // ﾇ
    {u'\u30CD', 0, 0},  // ﾈ
    {u'\u30CE', 0, 0},  // ﾉ
    {u'\u30CF', u'\u30D0', u'\u30D1'},  // ﾊ
    {u'\u30D2', u'\u30D3', u'\u30D4'},  // ﾋ
    {u'\u30D5', u'\u30D6', u'\u30D7'},  // ﾌ
    {u'\u30D8', u'\u30D9', u'\u30DA'},  // ﾍ
    {u'\u30DB', u'\u30DC', u'\u30DD'},  // ﾎ
    {u'\u30DE', 0, 0},  // ﾏ
    {u'\u30DF', 0, 0},  // ﾐ
    {u'\u30E0', 0, 0},  // ﾑ
    {u'\u30E1', 0, 0},  // ﾒ
    {u'\u30E2', 0, 0},  // ﾓ
    {u'\u30E4', 0, 0},  // ﾔ
    {u'\u30E6', 0, 0},  // ﾕ
    {u'\u30E8', 0, 0},  // ﾖ
    {u'\u30E9', 0, 0},  // ﾗ
    {u'\u30EA', 0, 0},  // ﾘ
    {u'\u30EB', 0, 0},  // ﾙ
    {u'\u30EC', 0, 0},  // ﾚ
    {u'\u30ED', 0, 0},  // ﾛ
    {u'\u30EF', u'\u30F7', 0},  // ﾜ
    {u'\u30F3', 0, 0},  // ﾝ
    {u'\u309B', 0, 0},  // ﾞ
    {u'\u309C', 0, 0},  // ﾟ
};
static_assert(sizeof halfwidth_kana / sizeof halfwidth_kana[0] == 0xFF9F - 0xFF61 + 1);

constexpr char16_t voiced_mark = 0xFF9E;
constexpr char16_t semi_voiced_mark = 0xFF9F;

constexpr char16_t lower(char16_t c) noexcept {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
}

// The folding loop with the switches fixed, so that the loop tests none of them per unit.
template <bool width, bool kana, bool fold_letters>
char16_t* fold_to(std::u16string_view text, char16_t* o) noexcept {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = text[i];
        // Only ASCII and the blocks U+30xx and U+FFxx hold characters that fold.
        const unsigned block = c >> 8;
        if (width && block == 0xFF) {
            if (c >= 0xFF01 && c <= 0xFF5E) {
                c = static_cast<char16_t>(c - 0xFEE0);
            } else if (c >= 0xFF61 && c <= 0xFF9F) {
                const HalfwidthKana& form = halfwidth_kana[c - 0xFF61];
                const char16_t next = i + 1 < n ? text[i + 1] : 0;
                const char16_t composed = next == voiced_mark        ? form.voiced
                                          : next == semi_voiced_mark ? form.semi_voiced
                                                                     : 0;
                c = composed != 0 ? composed : form.full;
                i += composed != 0;
            }
        } else if ((width || kana) && block == 0x30) {
            if (width && c == 0x3000)
                c = u' ';
            else if (kana && ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E))
                c = static_cast<char16_t>(c + 0x60);
        }
        *o++ = fold_letters ? lower(c) : c;
    }
    return o;
}

using FoldLoop = char16_t* (*)(std::u16string_view, char16_t*) noexcept;
constexpr FoldLoop fold_loops[] = {
    fold_to<false, false, false>, fold_to<true, false, false>, fold_to<false, true, false>,
    fold_to<true, true, false>,   fold_to<false, false, true>, fold_to<true, false, true>,
    fold_to<false, true, true>,   fold_to<true, true, true>,
};

}  // namespace

char16_t fullwidth_katakana(char16_t c) noexcept { return halfwidth_kana[c - 0xFF61].full; }

void append_folded(std::u16string_view text, unsigned folds, std::u16string& out) {
    const std::size_t old_size = out.size();
    out.resize(old_size + text.size());
    char16_t* end = fold_loops[folds & 7](text, out.data() + old_size);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace dravik::detail
