// Natural and kana order, whole parts as the key builder makes them: tables of ordered pairs
// written from the rules of each order, each pair checked ascending and descending and with a
// second part that would say the opposite, so that a pair decided only by a later level of the
// first part still comes before anything the second part holds.

#include <dravik/engine/parts.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace dravik;
using dravik::testing::utf8;

enum class Relation { less, equal };
constexpr Relation less = Relation::less;
constexpr Relation equal = Relation::equal;

struct Pair {
    std::u16string_view a;
    Relation relation;  // of a to b
    std::u16string_view b;
    std::uint8_t folds = 0;
};

// The key of a CSV record "first<TAB>second" in UTF-8 with part 1 of `type` on field 1 and a
// text part 2 on field 2.
std::u16string key_of(KeyType type, std::uint8_t folds, bool descending, std::u16string_view first,
                      std::u16string_view second) {
    KeyParts parts{};
    parts[0] = {1, 0, descending, type, folds};
    parts[1] = {2, 0, false};
    KeyBuilder builder(FileType::csv, parts, Encoding::utf8);
    const std::string record = utf8(first) + "\t" + utf8(second);
    return std::u16string(builder.build(record));
}

int sign_of(int value) { return (value > 0) - (value < 0); }

void expect_pairs(KeyType type, const std::vector<Pair>& pairs) {
    // The smallest and a large second part.
    const std::u16string_view low = u"";
    const std::u16string_view high = u"\uFFFD\uFFFD";
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(utf8(pair.a) + (pair.relation == less ? " < " : " = ") + utf8(pair.b) +
                     " folds " + std::to_string(pair.folds));
        for (const bool descending : {false, true}) {
            SCOPED_TRACE(descending ? "descending" : "ascending");
            const auto key = [&](std::u16string_view text, std::u16string_view second) {
                return key_of(type, pair.folds, descending, text, second);
            };
            if (pair.relation == equal) {
                EXPECT_EQ(key(pair.a, low), key(pair.b, low));
                EXPECT_LT(key(pair.a, low), key(pair.b, high));
                continue;
            }
            const int expected = descending ? 1 : -1;
            EXPECT_EQ(sign_of(key(pair.a, high).compare(key(pair.b, low))), expected);
            EXPECT_EQ(sign_of(key(pair.a, low).compare(key(pair.b, high))), expected);
        }
    }
}

constexpr std::uint8_t width = fold_width;
constexpr std::uint8_t kana = fold_kana;
constexpr std::uint8_t letter_case = fold_case;

// A number of `digits` digits: `lead` and then zeros.
std::u16string power(char16_t lead, std::size_t digits) {
    return u"n" + std::u16string(1, lead) + std::u16string(digits - 1, u'0');
}

// Natural order: text, each run of digits by its value; ties only by leading zeros (fewer
// digits first), then by the digits' width (ASCII first).
TEST(NaturalOrder, PairsFromTheRules) {
    expect_pairs(KeyType::natural, {
        // The examples the order is made for.
        {u"A-2", less, u"A-10"},
        {u"A-10", less, u"A-10a"},
        {u"A-10a", less, u"B-1"},
        {u"1丁目2番", less, u"1丁目10番"},
        {u"第9回", less, u"第10回"},
        {u"A1a", less, u"A01b"},
        // Values of runs, anywhere in the text, of any length.
        {u"", less, u"0"},
        {u"x9", less, u"x10"},
        {u"x09", less, u"x10"},
        {u"9", less, u"10"},
        {u"a1b2", less, u"a1b10"},
        {u"a2b1", less, u"a10b0"},
        {u"n99999999999999999999", less, u"n100000000000000000000"},
        {u"n18446744073709551615", less, u"n18446744073709551616"},
        {u"n123456789012345678901233", less, u"n123456789012345678901234"},
        {u"n000000000000000000000000001", less, u"n2"},
        {u"n99999999999999999999999999999999", less, u"n100000000000000000000000000000000"},
        // A run against anything else compares as "0" would.
        {u"a ", less, u"a0"},
        {u"a!", less, u"a0"},
        {u"a/", less, u"a9"},
        {u"a9", less, u"a:"},
        {u"a9", less, u"aA"},
        {u"x１", less, u"xA"},
        {u"a", less, u"a0"},
        {u"1", less, u"a"},
        {u"9", less, u"あ"},
        // "-" and "." are text: no signs, no decimals.
        {u"-1", less, u"1"},
        {u"-5", less, u"-10"},
        {u"1.5", less, u"1.10"},
        {u"1.9", less, u"1.10"},
        {u"v1.2.9", less, u"v1.2.10"},
        // Full-width digits, and runs of both widths, by value.
        {u"No.９", less, u"No.10"},
        {u"No.1０", less, u"No.11"},
        {u"x１２", less, u"x13"},
        {u"x12", less, u"x１３"},
        // Leading zeros, then widths, only where all else is equal.
        {u"a0", less, u"a00"},
        {u"a00", less, u"a1"},
        {u"x10", less, u"x010"},
        {u"x010", less, u"x0010"},
        {u"x010", less, u"x11"},
        {u"a1b02", less, u"a01b2"},
        {u"a1b2", less, u"a1b02"},
        {u"x01y", less, u"x1z"},
        {u"x12", less, u"x1２"},
        {u"x1２", less, u"x１2"},
        {u"x１2", less, u"x１２"},
        {u"x１２", less, u"x012"},
        {u"x012", less, u"x０12"},
        {u"x0１2", less, u"x０1２"},
        // Equal means equal text after the folds.
        {u"A-10", equal, u"A-10"},
        {u"x１２", equal, u"x12", width},
        {u"ｘ０１", equal, u"x01", width},
        {u"Item10", equal, u"item10", letter_case},
        {u"Item9", less, u"item10", letter_case},
        {u"いち1", equal, u"イチ1", kana},
    });
}

// Runs far longer than any fixed-width count: each order of ten and the next, where a count
// needs one unit and where it needs more.
TEST(NaturalOrder, RunsOfAnyLength) {
    for (const std::size_t digits : {4, 5, 0x6FFF, 0x7000, 0x7001, 0x8000, 0x10000}) {
        SCOPED_TRACE(digits);
        const std::u16string shorter = power(u'9', digits);
        const std::u16string longer = power(u'1', digits + 1);
        const std::u16string zeros = u"n" + std::u16string(digits, u'0') + u"9";
        std::vector<std::u16string> texts{u"n8", u"n9", zeros, shorter, longer};
        std::vector<Pair> pairs;
        for (std::size_t i = 0; i + 1 < texts.size(); ++i) pairs.push_back({texts[i], less, texts[i + 1]});
        expect_pairs(KeyType::natural, pairs);
    }
}

// Kana order (JIS X 4061): by the reading first (voicing removed, small kana large, ー as the
// vowel before it, iteration marks as the kana before them); then small before large, unvoiced
// before voiced before half-voiced, a vowel before a ー standing for it; then hiragana before
// katakana; then the text itself.
TEST(KanaOrder, PairsFromTheRules) {
    expect_pairs(KeyType::kana, {
        // The reading decides first.
        {u"", less, u"ア"},
        {u"ア", less, u"イ"},
        {u"オ", less, u"カ"},
        {u"ソ", less, u"タ"},
        {u"ヨ", less, u"ラ"},
        {u"ワ", less, u"ヲ"},
        {u"ヲ", less, u"ン"},
        {u"ガ", less, u"キ"},
        {u"ガア", less, u"カイ"},
        {u"パ", less, u"ヒ"},
        {u"シュン", less, u"ジュン"},
        {u"サトウ", less, u"さとうA"},
        // Voicing: unvoiced, voiced, half-voiced.
        {u"カ", less, u"ガ"},
        {u"ハ", less, u"バ"},
        {u"バ", less, u"パ"},
        {u"ハハ", less, u"ハバ"},
        {u"ハバ", less, u"バハ"},
        {u"ウ", less, u"ヴ"},
        {u"ウア", less, u"ヴァ"},
        {u"ヴァ", less, u"ウイ"},
        {u"ゔ", less, u"ヴ"},
        {u"ツ", less, u"ヅ"},
        // Small kana as their large form, before it.
        {u"ャ", less, u"ヤ"},
        {u"キャ", less, u"キヤ"},
        {u"キヤカ", less, u"キャク"},
        {u"ッ", less, u"ツ"},
        {u"カッタ", less, u"カツタ"},
        {u"カツタ", less, u"カッチ"},
        {u"ヵ", less, u"カ"},
        {u"ヶ", less, u"ケ"},
        {u"ヵ", less, u"ガ"},
        {u"ヶ", less, u"コ"},
        {u"ぁ", less, u"あ"},
        {u"ヮ", less, u"ワ"},
        {u"ゎ", less, u"ヮ"},
        // ー as the vowel of the kana before it, after that vowel.
        {u"カア", less, u"カー"},
        {u"カー", less, u"カイ"},
        {u"カー", less, u"ガア"},
        {u"キイ", less, u"キー"},
        {u"キー", less, u"キエ"},
        {u"コオヒイ", less, u"コーヒー"},
        {u"コーヒー", less, u"コオヒエ"},
        {u"シャー", less, u"シヤア"},
        {u"アー", less, u"アン"},
        {u"ラーメン", less, u"らーめんA"},
        {u"ガー", less, u"ガイ"},
        {u"ヴー", less, u"ヴェ"},
        {u"カーー", less, u"カアイ"},
        // A ー or iteration mark with no kana before it is an ordinary character: after every
        // kana, before kanji.
        {u"ン", less, u"ー"},
        {u"ンア", less, u"ンー"},
        {u"ー", less, u"亜"},
        {u"Aン", less, u"Aー"},
        {u"ン", less, u"ゝ"},
        {u"ンン", less, u"ンゝ"},
        {u"ンン", less, u"ンヽ"},
        {u"亜ン", less, u"亜ー"},
        // Iteration marks as the kana before them; ゞ ヾ voiced.
        {u"ハハ", less, u"ハヽ"},
        {u"ハヽ", less, u"ハヒ"},
        {u"ハヽ", less, u"ハバ"},
        {u"ハバ", less, u"ハヾ"},
        {u"ハヾ", less, u"ハパ"},
        {u"いすず", less, u"いすゞ"},
        {u"いすゞ", less, u"いすせ"},
        {u"こころ", less, u"こゝろ"},
        {u"こゝろ", less, u"ココロ"},
        {u"アゝ", less, u"アン"},
        {u"ガヽ", less, u"ガガ"},
        // ゐ ヰ as イ, ゑ ヱ as エ, ヷ ヸ ヹ ヺ as ワ ヰ ヱ ヲ voiced.
        {u"イ", less, u"ヰ"},
        {u"い", less, u"ゐ"},
        {u"ヰ", less, u"ウ"},
        {u"ヰ", less, u"ヸ"},
        {u"エ", less, u"ヱ"},
        {u"ゑ", less, u"お"},
        {u"ヱ", less, u"ヹ"},
        {u"ヹ", less, u"オ"},
        {u"ワ", less, u"ヷ"},
        {u"ヷ", less, u"ヲ"},
        {u"イ", less, u"ヸ"},
        {u"ヸ", less, u"ウ"},
        {u"ヲ", less, u"ヺ"},
        {u"ヺ", less, u"ン"},
        // Hiragana before katakana, after every other level.
        {u"かな", less, u"カナ"},
        {u"カナ", less, u"かに"},
        {u"カナ", less, u"がな"},
        {u"ぱ", less, u"パ"},
        {u"はは", less, u"はハ"},
        {u"はハ", less, u"ハは"},
        // Half-width katakana, its voicing marks joining the kana before them.
        {u"ｱ", less, u"イ"},
        {u"ｶ", less, u"ｶﾞ"},
        {u"ｶﾞ", less, u"ｶﾟ"},
        {u"ｶﾞ", less, u"キ"},
        {u"ﾊﾟ", less, u"ヒ"},
        {u"ﾊﾞ", less, u"ﾊﾟ"},
        {u"かな", less, u"ｶﾅ"},
        {u"カナ", less, u"ｶﾅ"},
        {u"ガ", less, u"ｶﾞ"},
        {u"ｳﾞ", less, u"ｴ"},
        {u"ｶｰ", less, u"ｶｲ"},
        {u"ｶｱ", less, u"ｶｰ"},
        {u"亜", less, u"ﾞ"},
        {u"ﾝ", less, u"ﾞ"},
        // Characters that are not kana keep their order and their place among the kana.
        {u"9", less, u"ア"},
        {u"Z", less, u"ア"},
        {u"z", less, u"ぁ"},
        {u"ン", less, u"・"},
        {u"ン", less, u"亜"},
        {u"亜", less, u"Ａ"},
        {u"佐藤", less, u"佐藤あ"},
        {u"あ佐藤", less, u"い"},
        // Equal only where the text after the folds is.
        {u"サトウ", equal, u"サトウ"},
        {u"ｻﾄｳ", equal, u"サトウ", width},
        {u"ｶﾞｯｺｳ", equal, u"ガッコウ", width},
        {u"さとう", equal, u"サトウ", kana},
        {u"ｻﾄｳ", equal, u"さとう", width | kana},
        {u"さとう", less, u"ｻﾄｳ", width},
        {u"Aさとう", equal, u"aさとう", letter_case},
    });
}

// The levels of a part are compared within it: a later part decides only where every level of
// the earlier one is equal.
TEST(KanaOrder, LaterPartsDecideOnlyAfterEveryLevel) {
    const auto key = [](std::u16string_view first, std::u16string_view second) {
        return key_of(KeyType::kana, 0, false, first, second);
    };
    EXPECT_LT(key(u"かな", u"イ"), key(u"カナ", u"ア"));
    EXPECT_LT(key(u"カア", u"イ"), key(u"カー", u"ア"));
    EXPECT_LT(key(u"カナ", u"ア"), key(u"カナ", u"イ"));
}

}  // namespace
