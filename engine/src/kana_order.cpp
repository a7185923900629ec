// Kana order: kana compare by their reading as Japanese dictionaries order them.
//
// The rules are those of JIS X 4061 (Collation of Japanese character string), for kana read as
// they are written; kanji are not read. A part compares in four levels, each deciding only
// where the ones before it left the part equal:
//
// 1. The reading: every kana as its base kana, that is without voicing marks and large (ぁ as
//    あ, ヵ ヶ as カ ケ, が as か, ヴ as ウ), ゐ ヰ as イ and ゑ ヱ as エ, ヷ ヸ ヹ ヺ as ワ イ エ ヲ;
//    hiragana, katakana and half-width katakana alike, a half-width voicing mark (ﾞ ﾟ) joining
//    the kana before it. The long vowel mark ー (ｰ) reads as the vowel of the kana before it,
//    the iteration marks ゝ ヽ as the kana before them and ゞ ヾ as that kana voiced. A ー or
//    iteration mark with no kana before it (at the start, after ン, after another character) is
//    an ordinary character. Base kana are taken as the code points of their hiragana, which are
//    in 五十音 order, and every other character as its own code point, so the characters that
//    are not kana keep their order and sort among the kana where hiragana sort: Latin letters
//    and digits before, kanji after.
// 2. At the first kana where that leaves two parts equal: small before large, unvoiced before
//    voiced before half-voiced, and a vowel before a ー that stands for it (カア before カー);
//    a ー counts as unvoiced, after the large vowel and before the voiced kana.
// 3. At the first kana where the levels before leave them equal: hiragana before katakana
//    (ー is neither, half-width katakana is katakana).
// 4. The text itself, in code unit order, so that two parts that differ never compare equal.
//
// Levels 2 to 4 are written only for a part that holds a kana, after a unit below every unit of
// level 1; since parts equal in level 1 have their kana at the same places, those levels line up
// unit for unit.

#include "text_folding.hpp"
#include "text_orders.hpp"

#include <array>
#include <cstddef>

namespace dravik::detail {
namespace {

enum Weight : std::uint8_t { small = 1, large = 2, long_vowel = 3, voiced = 4, half_voiced = 5 };
enum Script : std::uint8_t { hiragana = 0, katakana = 1, neither = 0 };

constexpr char16_t level_end = 1;
static_assert(level_end < level_shift);

// A kana's base (the code point of its large unvoiced hiragana) and its level 2 weight; the
// vowel a ー after it stands for (0 for ん). base 0: not a kana.
struct KanaForm {
    char16_t base = 0;
    Weight weight = large;
    char16_t vowel = 0;
};

constexpr char16_t hiragana_first = 0x3041;  // ぁ
constexpr char16_t hiragana_last = 0x3096;   // ゖ
constexpr char16_t katakana_offset = 0x60;   // ァ - ぁ
constexpr char16_t vowels[5] = {0x3042, 0x3044, 0x3046, 0x3048, 0x304A};  // あ い う え お
constexpr char16_t long_vowel_mark = 0x30FC;  // ー

// The hiragana U+3041-U+3096 in the order of the code chart, which follows the 五十音 table.
constexpr auto hiragana_forms = [] {
    std::array<KanaForm, hiragana_last - hiragana_first + 1> forms{};
    const auto set = [&](int c, int base, Weight weight, int vowel) {
        forms[static_cast<std::size_t>(c - hiragana_first)] = {static_cast<char16_t>(base), weight,
                                                               static_cast<char16_t>(vowel)};
    };
    // A row of `count` bases from `first`, `step` apart: each base is followed by its voiced
    // form when the step is 2 or more, and by its half-voiced form too when it is 3.
    const auto row = [&](int first, int step, int count, const int* row_vowels) {
        for (int k = 0; k < count; ++k) {
            const int base = first + k * step;
            set(base, base, large, row_vowels[k]);
            if (step >= 2) set(base + 1, base, voiced, row_vowels[k]);
            if (step == 3) set(base + 2, base, half_voiced, row_vowels[k]);
        }
    };
    constexpr int aiueo[] = {vowels[0], vowels[1], vowels[2], vowels[3], vowels[4]};
    constexpr int aiueo_twice[] = {vowels[0], vowels[1], vowels[2], vowels[3], vowels[4],
                                   vowels[0], vowels[1], vowels[2], vowels[3], vowels[4],
                                   vowels[0], vowels[1]};
    constexpr int ueo[] = {vowels[2], vowels[3], vowels[4]};
    for (int k = 0; k < 5; ++k) {  // ぁあ ぃい ぅう ぇえ ぉお
        set(0x3041 + 2 * k, 0x3042 + 2 * k, small, aiueo[k]);
        set(0x3042 + 2 * k, 0x3042 + 2 * k, large, aiueo[k]);
    }
    row(0x304B, 2, 12, aiueo_twice);  // かが きぎ … ちぢ
    set(0x3063, 0x3064, small, vowels[2]);  // っ
    row(0x3064, 2, 3, ueo);           // つづ てで とど
    row(0x306A, 1, 5, aiueo);         // な行
    row(0x306F, 3, 5, aiueo);         // はばぱ … ほぼぽ
    row(0x307E, 1, 5, aiueo);         // ま行
    for (int k = 0; k < 3; ++k) {     // ゃや ゅゆ ょよ
        const int vowel = k == 0 ? vowels[0] : k == 1 ? vowels[2] : vowels[4];
        set(0x3083 + 2 * k, 0x3084 + 2 * k, small, vowel);
        set(0x3084 + 2 * k, 0x3084 + 2 * k, large, vowel);
    }
    row(0x3089, 1, 5, aiueo);             // ら行
    set(0x308E, 0x308F, small, vowels[0]);  // ゎ
    set(0x308F, 0x308F, large, vowels[0]);  // わ
    set(0x3090, 0x3044, large, vowels[1]);  // ゐ as い
    set(0x3091, 0x3048, large, vowels[3]);  // ゑ as え
    set(0x3092, 0x3092, large, vowels[4]);  // を
    set(0x3093, 0x3093, large, 0);          // ん
    set(0x3094, 0x3046, voiced, vowels[2]);  // ゔ as う voiced
    set(0x3095, 0x304B, small, vowels[0]);  // ゕ as か
    set(0x3096, 0x3051, small, vowels[3]);  // ゖ as け
    return forms;
}();

// ヷ ヸ ヹ ヺ, the katakana without a hiragana: ワ ヰ ヱ ヲ voiced.
constexpr KanaForm voiced_w_row[] = {
    {0x308F, voiced, vowels[0]}, {0x3044, voiced, vowels[1]},
    {0x3048, voiced, vowels[3]}, {0x3092, voiced, vowels[4]},
};

// The form of a full-width kana and its script; base 0 for anything else.
KanaForm kana_form(char16_t c, Script& script) noexcept {
    if (c >= hiragana_first && c <= hiragana_last) {
        script = hiragana;
        return hiragana_forms[c - hiragana_first];
    }
    if (c >= hiragana_first + katakana_offset && c <= hiragana_last + katakana_offset) {
        script = katakana;
        return hiragana_forms[c - katakana_offset - hiragana_first];
    }
    if (c >= 0x30F7 && c <= 0x30FA) {
        script = katakana;
        return voiced_w_row[c - 0x30F7];
    }
    return {};
}

// Packs `values` of `bits` bits each, the first in the highest bits of the first unit, as many
// to a unit as fit in 15 bits.
void append_packed(const std::vector<std::uint8_t>& values, unsigned bits, std::u16string& out) {
    const unsigned per_unit = 15 / bits;
    unsigned unit = 0;
    unsigned in_unit = 0;
    for (const std::uint8_t value : values) {
        unit = unit << bits | value;
        if (++in_unit == per_unit) {
            out.push_back(static_cast<char16_t>(unit));
            unit = 0;
            in_unit = 0;
        }
    }
    if (in_unit != 0) out.push_back(static_cast<char16_t>(unit << (bits * (per_unit - in_unit))));
}

}  // namespace

void KanaKeyWriter::append(std::u16string_view text, std::u16string& out) {
    weights_.clear();
    scripts_.clear();
    // The kana that a following ー or iteration mark stands on; base 0 when there is none.
    KanaForm before{};
    bool after_kana = false;  // the unit before was a kana, which a half-width mark joins
    for (const char16_t c : text) {
        char16_t full = c;
        if (c >= 0xFF61 && c <= 0xFF9F) {
            if ((c == 0xFF9E || c == 0xFF9F) && after_kana) {
                weights_.back() = c == 0xFF9E ? voiced : half_voiced;
                continue;
            }
            full = fullwidth_katakana(c);
        }
        Script script = neither;
        KanaForm form = kana_form(full, script);
        if (form.base != 0) {
            before = form;
        } else if (before.vowel != 0 && full == long_vowel_mark) {
            form = {before.vowel, long_vowel, before.vowel};
            before = {before.vowel, large, before.vowel};
        } else if (before.vowel != 0 && (full == 0x309D || full == 0x309E || full == 0x30FD || full == 0x30FE)) {
            const bool voiced_mark = full == 0x309E || full == 0x30FE;
            form = {before.base, voiced_mark ? voiced : before.weight == small ? small : large, before.vowel};
            script = full >= 0x30A1 ? katakana : hiragana;
        } else {
            append_level_unit(c, out);
            before = {};
            after_kana = false;
            continue;
        }
        append_level_unit(form.base, out);
        weights_.push_back(form.weight);
        scripts_.push_back(script);
        after_kana = true;
    }
    if (weights_.empty()) return;
    out.push_back(level_end);
    append_packed(weights_, 3, out);
    append_packed(scripts_, 1, out);
    for (const char16_t c : text) append_level_unit(c, out);
}

}  // namespace dravik::detail
