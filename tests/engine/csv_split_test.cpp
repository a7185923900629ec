/*
 * Checks how fnc_splitcsv cuts a line at commas and tabs, and that KeyBuilder picks the same
 * fields from raw bytes. One table of examples serves twice: as text with its expected fields, and
 * encoded to bytes next to random lines. In the byte comparison text_field decodes first and
 * splits afterwards, while raw_field leaves the splitting to the builder, and both must give the
 * same text.
 */
#include <dravik/engine/codepage.hpp>
#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <random>
#include <vector>

namespace {

using dravik::fnc_splitcsv;
using dravik::testing::utf8;

struct SplitCase {
    std::u16string_view line;
    std::vector<std::u16string> fields;
};

// The splitter's worked examples, field 1 first.
const SplitCase split_cases[] = {
    {u"a,b,c", {u"a", u"b", u"c"}},
    {u"", {u""}},
    {u"a,,c", {u"a", u"", u"c"}},
    {u",", {u"", u""}},
    {u"a,b\t", {u"a", u"b", u""}},
    {u"a\tb,c", {u"a", u"b", u"c"}},
    {u" a , b ", {u" a ", u" b "}},
    {u"\"a,b\",c", {u"a,b", u"c"}},
    {u"\"a\tb\"\tc", {u"a\tb", u"c"}},
    {u"  \"x\"  ,y", {u"x", u"y"}},
    {u"\"say \"\"hi\"\"\",z", {u"say \"hi\"", u"z"}},
    {u"\"ab\"cd,e", {u"abcd", u"e"}},
    {u"ab  \"cd\" ,e", {u"ab  cd", u"e"}},
    {u"a \"b\" c", {u"a bc"}},
    {u"\"a\" \"b\",c", {u"ab", u"c"}},
    {u"a\"\"b,c", {u"ab", u"c"}},
    {u"\"\",\"\"", {u"", u""}},
    {u"\"\"\"", {u"\""}},
    {u"\"a\"\"", {u"a\""}},
    {u"\"open,ended", {u"open,ended"}},
    {u"x\x01y,z", {u"xy", u"z"}},
};

TEST(CsvSplit, WorkedExamples) {
    for (const auto& c : split_cases) {
        SCOPED_TRACE(utf8(c.line));
        // Fields are written from index 1, so whatever the caller holds at index 0 must survive,
        // and the size comes to count + 1.
        std::vector<std::u16string> fields{u"kept"};
        const std::size_t count = fnc_splitcsv(c.line, fields);
        ASSERT_EQ(count, c.fields.size());
        ASSERT_EQ(fields.size(), count + 1);
        EXPECT_EQ(fields[0], u"kept");
        EXPECT_EQ(std::vector<std::u16string>(fields.begin() + 1, fields.end()), c.fields);
    }
}

TEST(CsvSplit, RemovesFieldsAnEarlierLineLeft) {
    std::vector<std::u16string> fields;
    EXPECT_EQ(fnc_splitcsv(u"1,2,3,4,5", fields), 5u);
    // The vector shrinks from six entries to three, and index 0, which the first call had to
    // create, stays empty.
    EXPECT_EQ(fnc_splitcsv(u"x,y", fields), 2u);
    EXPECT_EQ(fields, (std::vector<std::u16string>{u"", u"x", u"y"}));
}

TEST(CsvSplit, LinesBeyond32766CharactersSplit) {
    const std::u16string first(40000, u'a');
    const std::u16string second(30000, u'b');
    std::vector<std::u16string> fields;
    // The line is 40000 + 1 + 30000 = 70001 characters long, so it also goes past what 16 bits can
    // count.
    ASSERT_EQ(fnc_splitcsv(first + u"," + second, fields), 2u);
    EXPECT_EQ(fields[1], first);
    EXPECT_EQ(fields[2], second);
}

// Key building splits the raw bytes; every field must come out as decoding the whole line and
// splitting the text gives it, invalid bytes included.
std::u16string text_field(std::string_view line, std::size_t number) {
    std::u16string text;
    dravik::cp932().decode(line, text);
    std::vector<std::u16string> fields;
    const std::size_t count = fnc_splitcsv(text, fields);
    // A field past the last one reads as empty, as it does in the key.
    return number <= count ? fields[number] : std::u16string();
}

std::u16string raw_field(std::string_view line, std::size_t number) {
    dravik::KeySettings settings;
    // The wanted field goes into part 1, since part k also needs a line of at least k fields, and
    // even an empty line has one.
    settings.key_pos[1] = static_cast<std::int32_t>(number);
    dravik::KeyBuilder builder(dravik::FileType::csv, key_parts(settings));
    std::u16string_view key = builder.build(line);
    // Each of the three parts ends in U+0000 and only part 1 has text, so cutting three units
    // leaves the field.
    return std::u16string(key.substr(0, key.size() - 3));
}

TEST(CsvSplit, RawBytesSplitLikeDecodedText) {
    std::vector<std::string> lines;
    for (const auto& c : split_cases) {
        std::string bytes;
        dravik::cp932().encode(c.line, bytes);
        lines.push_back(bytes);
    }
    // Random lines from the bytes that matter to the splitter, double-byte characters, lead
    // bytes without their trail and bytes that are not valid at all.
    static const std::string_view pieces[] = {",", "\t", "\"", "\"\"", " ", "  ", "\x01", "a",
                                              "\x82\xA0", "\x87\x90", "\x82", "\x81\x40",
                                              "\xB1", "\xFF", "\x80", "\x85\x40", "\x82\""};
    // The fixed seed and plain remainders repeat the same lines on each run. Pieces join without
    // regard to characters, so a lone \x82 may take the first byte of the next piece as its trail.
    std::mt19937 random(20240);
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        const auto length = random() % 16;
        for (unsigned i = 0; i < length; ++i) line += pieces[random() % std::size(pieces)];
        lines.push_back(line);
    }
    for (const std::string& line : lines) {
        for (std::size_t number = 1; number <= 6; ++number)
            ASSERT_EQ(raw_field(line, number), text_field(line, number))
                << "line " << testing::PrintToString(line) << " field " << number;
    }
}

}  // namespace
