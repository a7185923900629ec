// The preview's pieces of the engine: key byte ranges, the sample's order, decoding by
// character.

#include <dravik/engine/sample.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <random>

namespace {

using namespace dravik;
using dravik::testing::TempDir;

// Expected ranges are zero-based and half-open, one for each key part, whereas the part's position
// counts from 1. A part with no bytes to take is nullopt, which differs from an empty range such
// as {0, 0}.
struct RangeCase {
    const char* name;
    FileType type;
    KeyParts parts;
    std::string_view record;
    KeyRanges expected;
};

constexpr auto none = std::nullopt;

// Position 0 marks an unused part. Length 0 in a text key means the rest of the record; the csv
// cases leave it at 0 because there the position selects a whole field.
KeyPart at(std::int64_t position, std::int64_t length = 0) { return {position, length}; }

TEST(KeyRanges, AreTheBytesTheKeyBuilderTakes) {
    // "ab" + あ (two bytes in code page 932) + "cd"
    const std::string_view text_record = "ab\x82\xa0" "cd";
    const std::string_view csv_record = "a, \"b,c\" ,d";
    // Text positions count bytes, so a range may split あ: position 3, length 1 gives {2, 3}, its
    // lead byte alone. For csv, part n gets a range only if the record has at least n fields,
    // which is why "x,y" gives the third part none although it asks for field 1. Tab separates
    // fields as the comma does: in ",,\tz" field 3 is the empty range {2, 2} before the tab.
    const RangeCase cases[] = {
        {"text: plain, cutting the lead byte, the trail byte, to the end",
         FileType::text, {at(1, 2), at(3, 1), at(4, 1)}, text_record,
         {ByteRange{0, 2}, ByteRange{2, 3}, ByteRange{3, 4}}},
        {"text: length 0 and a length beyond the end take the rest; a start beyond has none",
         FileType::text, {at(5, 0), at(4, 10), at(7, 1)}, text_record,
         {ByteRange{4, 6}, ByteRange{3, 6}, none}},
        {"text: unused parts", FileType::text, {at(0), at(2, 1), at(0)}, text_record,
         {none, ByteRange{1, 2}, none}},
        {"csv: raw field with its quotes and spaces, the separator inside quotes kept",
         FileType::csv, {at(2), at(1), at(3)}, csv_record,
         {ByteRange{2, 9}, ByteRange{0, 1}, ByteRange{10, 11}}},
        {"csv: a field beyond the count has none", FileType::csv, {at(4), at(3), at(0)},
         csv_record, {none, ByteRange{10, 11}, none}},
        {"csv: fewer fields than the part's own number", FileType::csv, {at(1), at(1), at(1)},
         "x,y", {ByteRange{0, 1}, ByteRange{0, 1}, none}},
        {"csv: doubled quotes and an empty record", FileType::csv, {at(1), at(0), at(0)},
         "\"q\"\"r\"", {ByteRange{0, 6}, none, none}},
        {"csv: an empty record has an empty first field", FileType::csv, {at(1), at(2), at(0)},
         "", {ByteRange{0, 0}, none, none}},
        {"csv: empty fields between separators", FileType::csv, {at(2), at(3), at(0)}, ",,\tz",
         {ByteRange{1, 1}, ByteRange{2, 2}, none}},
        {"none: no ranges", FileType::none, {at(1), at(2), at(3)}, "a,b,c", {none, none, none}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key_ranges(c.type, c.parts, c.record), c.expected);
    }
}

// `byte_of_unit` has one entry more than the text has UTF-16 units; the last is the record's
// length in bytes. Both halves of a surrogate pair carry the same offset, hence 4 twice for 😀. A
// byte that cannot be decoded becomes one U+FFFD and uses up only itself, so the space after the
// stray lead byte survives. `out` is reused, so each call must replace the earlier contents.
TEST(DecodeRecord, NotesTheBytesOfEachCharacter) {
    DecodedRecord out;
    // a, あ, a lead byte followed by a byte that cannot trail it, b
    decode_record("a\x82\xa0\x82 b", Encoding::shift_jis, out);
    EXPECT_EQ(out.text, u"a\u3042\uFFFD b");
    EXPECT_EQ(out.byte_of_unit, (std::vector<std::uint32_t>{0, 1, 3, 4, 5, 6}));
    // a, あ (3 bytes), 😀 (4 bytes, two units), a cut sequence, b
    decode_record("a\xE3\x81\x82\xF0\x9F\x98\x80\xE3\x81" "b", Encoding::utf8, out);
    EXPECT_EQ(out.text, u"a\u3042\U0001F600\uFFFD\uFFFDb");
    EXPECT_EQ(out.byte_of_unit, (std::vector<std::uint32_t>{0, 1, 4, 4, 8, 9, 10, 11}));
}

// The mark counts only when complete and at the very start. When present it overrides the encoding
// passed in; otherwise that encoding is returned unchanged.
TEST(UTF8Mark, IsRecognisedAndMakesTheFileUtf8) {
    EXPECT_EQ(utf8_mark_length("\xEF\xBB\xBFx"), 3u);
    EXPECT_EQ(utf8_mark_length("\xEF\xBB"), 0u);
    EXPECT_EQ(utf8_mark_length("x\xEF\xBB\xBF"), 0u);
    EXPECT_EQ(file_encoding("\xEF\xBB\xBFx", Encoding::shift_jis), Encoding::utf8);
    EXPECT_EQ(file_encoding("x\xEF\xBB\xBF", Encoding::shift_jis), Encoding::shift_jis);
    EXPECT_EQ(file_encoding("x", Encoding::utf8), Encoding::utf8);
}

// Random small files and settings: the sample's order is the order a job writes.
TEST(SampleOrder, IsTheOrderOfAJobOnTheSameRecords) {
    std::mt19937 random(14);
    const std::string_view alphabet[] = {"a", "b", "c", "1", ",", "\"", " ", "\x82\xa0", "\x82", "\t"};
    // Both bounds are inclusive, so an index needs size - 1 as its upper bound.
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    TempDir dir;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> lines(static_cast<std::size_t>(pick(1, 12)));
        std::string input;
        // The alphabet holds neither CR nor LF, so each line is exactly one record of the file and
        // index i means the same record on both sides. The lone lead byte can land before any
        // other piece.
        for (std::string& line : lines) {
            for (int n = pick(0, 8); n > 0; --n) line += alphabet[pick(0, std::size(alphabet) - 1)];
            input += line + "\r\n";
        }
        SortRequest request;
        request.type = static_cast<FileType>(pick(0, 2));
        // With as few as one line, this can lie beyond the last record, so runs with nothing to
        // sort are covered too.
        request.first_sorted_record = pick(0, 4);
        for (KeyPart& part : request.keys) {
            part.position = pick(0, 4);
            part.length = pick(0, 3);
            part.descending = pick(0, 1) == 1;
            part.type = static_cast<KeyType>(pick(0, 2));
            part.folds = static_cast<std::uint8_t>(pick(0, 7));
        }
        request.encoding = static_cast<Encoding>(pick(0, 1));
        // The leading :: is needed because `using namespace dravik` also brings dravik::testing
        // into view, which would make a plain `testing` ambiguous.
        SCOPED_TRACE(::testing::Message() << "round " << round << " input " << input);

        // These views point into `lines`, which must stay unchanged until the order has been
        // computed.
        const std::vector<std::string_view> records(lines.begin(), lines.end());
        std::string expected;
        // The order holds zero-based indices of all records, including those before the first
        // sorted one, since the text built here is compared with the job's whole output.
        for (const std::size_t i : sample_order(records, request)) expected += lines[i] + "\r\n";

        dravik::testing::write_file(dir / "in.txt", input);
        request.input_file = (dir / "in.txt").u16string();
        request.output_file = (dir / "out.txt").u16string();
        run_sort(request);
        ASSERT_EQ(dravik::testing::read_file(dir / "out.txt"), expected);
    }
}

}  // namespace
