/*
 * Pins down the sort key that KeyBuilder makes from a record: three parts in order, each closed by
 * U+0000. Small helpers spell out settings and expected keys for a table of exact cases; random
 * records are then checked against reference_key, which takes the slow way of decoding first and
 * picking parts afterwards. A further test cuts records short to check what key_extent promises.
 * The typed tests at the end take their expected parts from append_number_key and append_date_key,
 * so they check which text and direction reach those functions, not what the functions produce.
 */
#include <dravik/engine/codepage.hpp>
#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>

#include "key_types.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <climits>
#include <random>
#include <stdexcept>

namespace {

using dravik::FileType;
using dravik::KeyBuilder;
using dravik::KeySettings;

// Index 0 of both arrays is unused, so part k sits at index k. A position counts from 1, fields
// for CSV and bytes for TEXT; 0 leaves the part out and a negative one makes it descending. A TEXT
// length of 0 runs to the end of the record.
KeySettings settings(std::int32_t p1, std::int32_t p2, std::int32_t p3, std::int32_t l1 = 0,
                     std::int32_t l2 = 0, std::int32_t l3 = 0) {
    return {{0, p1, p2, p3}, {0, l1, l2, l3}};
}

std::u16string key(FileType type, std::string_view record, const KeySettings& s) {
    // The builder lives only for this call, so the key is copied out before it goes.
    KeyBuilder builder(type, key_parts(s));
    return std::u16string(builder.build(record));
}

// A descending part as the key holds it.
std::u16string descending(std::u16string_view part) {
    // Subtracting from 0xFFFE turns the order of units around, and the closing 0xFFFF puts a text
    // after its own extensions: "a" gives FF9D FFFF and "ab" gives FF9D FF9C FFFF, so "ab" comes
    // first. A zero unit becomes FFFE, still below the closing one.
    std::u16string out;
    for (char16_t unit : part) out += static_cast<char16_t>(0xFFFE - unit);
    out += u'\xFFFF';
    return out;
}

// Built by count, because a literal "\0" passed as a pointer would end at once and give an empty
// string.
const std::u16string nul(1, u'\0');

struct KeyCase {
    const char* what;
    FileType type;
    std::string_view record;
    KeySettings settings;
    std::u16string key;
};

TEST(KeyBuilder, BuildsKeysFromFieldsAndByteRanges) {
    // Part k of a CSV key needs at least k fields as well as the field it names: "a,b" with
    // positions 0, 1, 2 leaves part 3 empty although field 2 exists. A missing descending part
    // still adds its closing U+FFFF. TEXT ranges count bytes and may cut characters: bytes 2 and 3
    // of "\x82\xA0\x82\xA2" are A0 and 82, which decode to U+F8F0 and U+FFFD. The extreme
    // positions are there because negating INT_MIN or adding a length to INT_MAX does not fit in
    // 32 bits.
    const KeyCase cases[] = {
        {"fields 3 and 1", FileType::csv, "a,b,c", settings(3, 1, 0), u"c" + nul + u"a" + nul + nul},
        {"all three", FileType::csv, "a,b,c", settings(2, 3, 1), u"b" + nul + u"c" + nul + u"a" + nul},
        {"count below part number", FileType::csv, "abc", settings(1, 1, 1), u"abc" + nul + nul + nul},
        {"two fields, part 3", FileType::csv, "a,b", settings(0, 1, 2), nul + u"a" + nul + nul},
        {"field beyond count", FileType::csv, "a,b", settings(5, 0, 0), nul + nul + nul},
        {"empty line", FileType::csv, "", settings(1, 0, 0), nul + nul + nul},
        {"no part used", FileType::csv, "a,b", settings(0, 0, 0), nul + nul + nul},
        {"quoted separator", FileType::csv, "\"x,y\",z", settings(1, 2, 0), u"x,y" + nul + u"z" + nul + nul},
        {"spaces stay", FileType::csv, " a , b", settings(2, 1, 0), u" b" + nul + u" a " + nul + nul},
        {"double-byte fields", FileType::csv, "\x82\xA0,\x82\xA2", settings(2, 1, 0), u"い" + nul + u"あ" + nul + nul},
        {"invalid bytes", FileType::csv, "\x82,\x85", settings(1, 2, 0), u"\uFFFD" + nul + u"\uFFFD" + nul + nul},
        {"tab separated", FileType::csv, "p\tq", settings(2, 0, 0), u"q" + nul + nul + nul},
        {"descending field", FileType::csv, "ab,c", settings(-1, 2, 0), descending(u"ab") + nul + u"c" + nul + nul},
        {"descending missing part", FileType::csv, "a", settings(0, -1, 0), nul + descending(u"") + nul + nul},
        {"descending beyond count", FileType::csv, "a,b", settings(-3, 0, 0), descending(u"") + nul + nul + nul},
        {"lowest position", FileType::csv, "a", settings(INT_MIN, 0, 0), descending(u"") + nul + nul + nul},
        {"csv ignores lengths", FileType::csv, "a,b", settings(1, 0, 0, -4), u"a" + nul + nul + nul},
        {"ranges", FileType::text, "ABCDEFG", settings(3, 6, 9, 2, 0, 5), u"CD" + nul + u"FG" + nul + nul},
        {"double-byte range", FileType::text, "\x82\xA0\x82\xA2\x82\xA4", settings(3, 0, 0, 2), u"い" + nul + nul + nul},
        {"range splitting characters", FileType::text, "\x82\xA0\x82\xA2", settings(2, 0, 0, 2), u"\uF8F0\uFFFD" + nul + nul + nul},
        {"range past the end", FileType::text, "abc", settings(2, 0, 0, 10), u"bc" + nul + nul + nul},
        {"start beyond the end", FileType::text, "abc", settings(4, 0, 0, 1), nul + nul + nul},
        {"whole record", FileType::text, "a b", settings(1, 0, 0), u"a b" + nul + nul + nul},
        {"NEC row 13", FileType::text, "\x87\x90", settings(1, 0, 0), u"≒" + nul + nul + nul},
        {"zero byte", FileType::text, std::string_view("a\0b", 3), settings(1, 0, 0), std::u16string(u"a\0b", 3) + nul + nul + nul},
        {"descending range", FileType::text, "abc", settings(-2, 0, 0, 1), descending(u"b") + nul + nul + nul},
        {"descending zero byte", FileType::text, std::string_view("\0", 1), settings(-1, 0, 0, 1), u"\xFFFE\xFFFF" + nul + nul + nul},
        {"descending beyond the end", FileType::text, "abc", settings(-9, 0, 0), descending(u"") + nul + nul + nul},
        {"largest position", FileType::text, "abc", settings(INT_MAX, 0, 0, INT_MAX), nul + nul + nul},
        {"other type", FileType::none, "a,b", settings(1, 2, 3), u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(key(c.type, c.record, c.settings), c.key);
    }
}

TEST(KeyBuilder, FileTypeTextIsComparedExactly) {
    EXPECT_EQ(dravik::file_type(u"CSV"), FileType::csv);
    EXPECT_EQ(dravik::file_type(u"TEXT"), FileType::text);
    for (std::u16string_view other : {u"csv", u"Text", u" CSV", u"TEXT ", u""})
        EXPECT_EQ(dravik::file_type(other), FileType::none) << dravik::testing::utf8(other);
}

TEST(KeyBuilder, RefusesNegativeTextLengthsOnly) {
    // The negative length sits in part 3, whose position is 0, so even a part that is left out
    // gets its length checked.
    EXPECT_FALSE(KeyBuilder::accepts(FileType::text, key_parts(settings(1, 0, 0, 0, 0, -1))));
    EXPECT_TRUE(KeyBuilder::accepts(FileType::text, key_parts(settings(1, 0, 0, 5))));
    EXPECT_TRUE(KeyBuilder::accepts(FileType::csv, key_parts(settings(1, 0, 0, -1))));
    // The constructor refuses by throwing what accepts reports as false.
    EXPECT_THROW(KeyBuilder(FileType::text, key_parts(settings(1, 0, 0, -1))), std::invalid_argument);
}

TEST(KeyBuilder, BuilderIsReusedAcrossRecords) {
    KeyBuilder builder(FileType::csv, key_parts(settings(2, 1, 0)));
    EXPECT_EQ(builder.build("a,b,c"), u"b" + nul + u"a" + nul + nul);
    // One field is too few for both parts, so anything still held from "a,b,c" would show up here.
    EXPECT_EQ(builder.build("x"), nul + nul + nul);
    EXPECT_EQ(builder.build("p,q"), u"q" + nul + u"p" + nul + nul);
}

// The key as the rules say it, from the decoded line and the text splitter.
std::u16string reference_key(FileType type, std::string_view record, const KeySettings& s) {
    std::u16string key;
    if (type == FileType::none) return key;
    std::u16string text;
    dravik::cp932().decode(record, text);
    std::vector<std::u16string> fields;
    const std::size_t count = dravik::fnc_splitcsv(text, fields);
    for (std::size_t k = 1; k <= 3; ++k) {
        // 64 bits, so that the lowest 32-bit position can be negated.
        const std::int64_t position = s.key_pos[k];
        const auto start = static_cast<std::uint64_t>(position < 0 ? -position : position);
        std::u16string part;
        // Position 0 picks the unused fields[0] here, which does no harm because the part is
        // dropped below.
        if (type == FileType::csv && count >= k && start <= count) part = fields[start];
        // For position 0 the unsigned start - 1 wraps to the largest value, so the test fails and
        // the part stays empty.
        if (type == FileType::text && start - 1 < record.size()) {
            const auto length = static_cast<std::size_t>(s.key_len[k]);
            dravik::cp932().decode(record.substr(start - 1, length == 0 ? std::string_view::npos : length), part);
        }
        // Turned even when empty, so a missing descending part still gets its U+FFFF; the U+0000
        // added afterwards is never turned.
        if (position < 0) part = descending(part);
        if (position != 0) key += part;
        key += u'\0';
    }
    return key;
}

TEST(KeyBuilder, RandomRecordsGiveTheKeysOfTheDecodedText) {
    static const std::string_view pieces[] = {",", "\t", "\"", " ", "\x02", "a", "Z", "9",
                                              "\x82\xA0", "\x87\x90", "\x82", "\xB1", "\xFE",
                                              "\x88\x9F"};
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string record;
        const auto length = random() % 20;
        for (unsigned i = 0; i < length; ++i) record += pieces[random() % std::size(pieces)];
        KeySettings s;
        for (std::size_t k = 1; k <= 3; ++k) {
            // Positions run from -5 to 5 and lengths from 0 to 4. The cast comes before the
            // subtraction, which would otherwise wrap in unsigned arithmetic.
            s.key_pos[k] = static_cast<std::int32_t>(random() % 11) - 5;
            s.key_len[k] = static_cast<std::int32_t>(random() % 5);
        }
        for (FileType type : {FileType::csv, FileType::text}) {
            ASSERT_EQ(key(type, record, s), reference_key(type, record, s))
                << testing::PrintToString(record) << " type " << static_cast<int>(type)
                << " positions " << s.key_pos[1] << "," << s.key_pos[2] << "," << s.key_pos[3];
        }
    }
}

// The first bytes of a record that its key depends on give the key of the whole record: for
// "CSV", up to the separator after the last field the key needs, told once a start of the record
// holds it; for "TEXT", up to the end of the furthest part, unless a part runs to the end.
TEST(KeyBuilder, KeyExtentGivesTheKeyOfTheWholeRecord) {
    // The quote is listed twice to be drawn more often, so that separators inside quotes, which
    // must not end a field, turn up regularly.
    static const std::string_view pieces[] = {",", "\t", "\"", "\"", " ", "a", "9", "\x82\xA0", "\x02"};
    std::mt19937 random(8);
    for (int round = 0; round < 3000; ++round) {
        std::string record;
        const auto length = random() % 24;
        for (unsigned i = 0; i < length; ++i) record += pieces[random() % std::size(pieces)];
        KeySettings s;
        for (std::size_t k = 1; k <= 3; ++k) {
            s.key_pos[k] = static_cast<std::int32_t>(random() % 6);
            s.key_len[k] = static_cast<std::int32_t>(random() % 4);
        }
        for (FileType type : {FileType::csv, FileType::text}) {
            SCOPED_TRACE(testing::PrintToString(record) + " type " + std::to_string(static_cast<int>(type)));
            KeyBuilder builder(type, key_parts(s));
            // Copied, since the same builder builds other keys below.
            const std::u16string whole(builder.build(record));
            // Tries each possible start, from no bytes at all to the whole record; a start that
            // cannot tell the extent yet is passed over.
            for (std::size_t start = 0; start <= record.size(); ++start) {
                const auto extent = builder.key_extent(std::string_view(record).substr(0, start));
                if (!extent) continue;
                if (type == FileType::csv) {
                    ASSERT_LE(*extent, start);
                }
                // A TEXT extent follows from positions and lengths and may lie past the end of a
                // short record, hence the minimum.
                const std::string decisive = record.substr(0, std::min(*extent, record.size()));
                ASSERT_EQ(std::u16string(builder.build(decisive)), whole) << "extent " << *extent;
            }
        }
    }
    // A field the key needs that is not complete, a part to the end of the record: not told.
    KeyBuilder csv(FileType::csv, key_parts(settings(2, 0, 0)));
    // Field 2 could still go on after "b"; only the comma in the next line closes it, at 4 bytes.
    EXPECT_EQ(csv.key_extent("a,b"), std::nullopt);
    EXPECT_EQ(csv.key_extent("a,b,c"), std::optional<std::size_t>(4));
    EXPECT_EQ(csv.key_extent("a,\"b,c\",d"), std::optional<std::size_t>(8));
    KeyBuilder text(FileType::text, key_parts(settings(3, 7, 0, 2, 0)));
    // Part 2 has length 0 and runs to the end of the record, so no start is enough.
    EXPECT_EQ(text.key_extent("abc"), std::nullopt);
    KeyBuilder ranges(FileType::text, key_parts(settings(3, 7, 0, 2, 4)));
    // The furthest part covers bytes 7 to 10, which is known before a single byte is read.
    EXPECT_EQ(ranges.key_extent(""), std::optional<std::size_t>(10));
}

// Typed, folded and UTF-8 parts: each part holds what the key functions give for its decoded
// text, and typed parts are never turned around by the text part's descending rule.
namespace typed {

using dravik::Encoding;
using dravik::KeyPart;
using dravik::KeyParts;
using dravik::KeyType;

std::u16string number_key(std::u16string_view text, bool descending) {
    std::u16string out;
    dravik::detail::append_number_key(text, descending, out);
    return out;
}

std::u16string date_key(std::u16string_view text, bool descending) {
    std::u16string out;
    dravik::detail::append_date_key(text, descending, out);
    return out;
}

struct TypedKeyCase {
    const char* what;
    FileType type;
    Encoding encoding;
    std::string_view record;
    // Its values are position, length, descending, type and folds; the direction is a flag here,
    // not the sign of the position.
    KeyPart part;
    std::u16string key;  // the first part, its U+0000 included
};

TEST(KeyBuilder, TypedFoldedAndUtf8Parts) {
    // A typed part with no value holds the not_a_value marker instead of staying empty. Folding
    // comes before turning: "ｶﾞａB" first becomes "ガab", where the half-width letter and its
    // voicing mark join into one unit. The U+FFFF case expects U+FFFE because 0xFFFE - 0xFFFF
    // would wrap to the closing unit itself.
    const TypedKeyCase cases[] = {
        {"number", FileType::csv, Encoding::shift_jis, "1,234", {1, 0, false, KeyType::number},
         number_key(u"1", false)},
        {"quoted number", FileType::csv, Encoding::shift_jis, "\"1,234\"", {1, 0, false, KeyType::number},
         number_key(u"1,234", false)},
        {"full-width number", FileType::csv, Encoding::shift_jis, "\x81\x7C\x82\x54",
         {1, 0, false, KeyType::number}, number_key(u"－５", false)},
        {"descending number, not turned", FileType::csv, Encoding::shift_jis, "-5",
         {1, 0, true, KeyType::number}, number_key(u"-5", true)},
        {"folds ignored for numbers", FileType::csv, Encoding::shift_jis, "\x81\x7C\x82\x54",
         {1, 0, false, KeyType::number, 7}, number_key(u"－５", false)},
        {"not a number", FileType::text, Encoding::shift_jis, "12abc", {1, 0, false, KeyType::number},
         number_key(u"12abc", false)},
        {"number in a TEXT range", FileType::text, Encoding::shift_jis, "ab 42 cd",
         {3, 4, false, KeyType::number}, number_key(u" 42 ", false)},
        {"date", FileType::csv, Encoding::shift_jis, "R6.4.1", {1, 0, false, KeyType::date},
         date_key(u"R6.4.1", false)},
        {"descending date, folds ignored", FileType::csv, Encoding::utf8, "令和6年4月1日",
         {1, 0, true, KeyType::date, 7}, date_key(u"令和6年4月1日", true)},
        {"missing field, not a value", FileType::csv, Encoding::shift_jis, "a", {2, 0, false, KeyType::date},
         std::u16string(1, dravik::detail::not_a_value)},
        {"width folded", FileType::csv, Encoding::shift_jis, "\xB6\xDE\x82\x60",
         {1, 0, false, KeyType::text, dravik::fold_width}, u"ガA"},
        {"all folds, descending", FileType::csv, Encoding::utf8, "ｶﾞａB",
         {1, 0, true, KeyType::text, 7}, descending(u"ガab")},
        {"UTF-8 text", FileType::csv, Encoding::utf8, "\xF0\xA0\x80\x8B,x", {1}, u"\U0002000B"},
        {"U+FFFF descending compares as U+FFFE", FileType::csv, Encoding::utf8, "\xEF\xBF\xBF",
         {1, 0, true}, descending(u"\uFFFE")},
    };
    for (const TypedKeyCase& c : cases) {
        KeyParts parts{};
        parts[0] = c.part;
        KeyBuilder builder(c.type, parts, c.encoding);
        // The three U+0000 close the tested part and the two left at their zero defaults, which
        // add nothing else.
        EXPECT_EQ(std::u16string(builder.build(c.record)), c.key + nul + nul + nul) << c.what;
    }
}

}  // namespace typed
}  // namespace
