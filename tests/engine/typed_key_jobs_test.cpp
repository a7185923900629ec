// Whole sort jobs with number, date and folded text keys, and with UTF-8 files: the order of
// the output, the records written unchanged, the byte order mark kept at the start.

#include "engine_test_support.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using namespace dravik;
using namespace dravik::testing;

// U+FEFF as UTF-8 encodes it. It is joined to the text after it at run time, since in one literal
// a letter such as the "b" of the in-place test, right after \xBF, would be read as one more hex
// digit.
constexpr std::string_view mark = "\xEF\xBB\xBF";

// One key of a case, with the members that cases vary most placed first. Only the position has no
// default, so {2} is an ascending, unfolded text key.
struct Part {
    std::int64_t position;
    KeyType type = KeyType::text;
    std::uint8_t folds = 0;
    bool descending = false;
    // Zero does not mean an empty key, even in a TEXT job: the case of invalid sequences leaves it
    // at 0 and still tells two U+FFFD from one.
    std::int64_t length = 0;
};

// The texts are views, so whatever they point into has to outlive the case: string literals, or
// strings declared ahead of the table.
struct TypedCase {
    const char* what;
    FileType type;
    std::vector<Part> parts;
    Encoding encoding;
    std::string_view input;
    std::string_view output;
    // Counts from 1. With 2, "head" stays first although "a" and "b" both sort before it.
    std::int64_t first_sorted_record = 1;
};

// What run_sort gives for the case's input, through files in a fresh folder.
std::string sorted(const TypedCase& c) {
    TempDir dir;
    write_file(dir / "in.txt", c.input);
    SortRequest request;
    request.type = c.type;
    request.input_file = (dir / "in.txt").u16string();
    request.output_file = (dir / "out.txt").u16string();
    request.first_sorted_record = c.first_sorted_record;
    request.encoding = c.encoding;
    // The index is the rank of the key: part 0 decides first and a later part only breaks its
    // ties. Keys past the last part keep what SortRequest gives them.
    for (std::size_t k = 0; k < c.parts.size(); ++k) {
        const Part& part = c.parts[k];
        // The order of members differs from that of Part: {2, number, 0, false, 3} becomes {2, 3,
        // false, number, 0}.
        request.keys[k] = {part.position, part.length, part.descending, part.type, part.folds};
    }
    run_sort(request);
    // The output goes to a file of its own, so the input must come through byte for byte. A
    // failure here does not stop the output from being read and compared as well.
    EXPECT_EQ(read_file(dir / "in.txt"), c.input);
    return read_file(dir / "out.txt");
}

constexpr auto csv = FileType::csv;
// The file type, not the key type; a text key in the table is therefore written out as
// KeyType::text.
constexpr auto text = FileType::text;
constexpr auto sjis = Encoding::shift_jis;
// Hides the function of the same name in dravik::testing, because a name declared in this
// namespace is found before one that a using-directive brings in.
constexpr auto utf8 = Encoding::utf8;
constexpr auto number = KeyType::number;
constexpr auto date = KeyType::date;
// Both folds are needed for the names below: width brings the half-width spelling to katakana and
// kana brings the hiragana one there, so all three spellings tie.
constexpr std::uint8_t width_kana = fold_width | fold_kana;

// Amounts in code page 932: "\x81\xA2" is the negative sign U+25B3.
constexpr std::string_view amounts =
    "10,a\r\n9,b\r\n\"\x81\xA2" "1,200\",c\r\n-5,d\r\nabc,e\r\n,f\r\n1.0,g\r\n1,h\r\n";
// Dates; "\x97\xDF\x98\x61" is the era name of 2019 on, "6\x94\x4E" the year 6, and so on.
constexpr std::string_view dates =
    "2024/10/1,a\r\n2024/9/30,b\r\n\x97\xDF\x98\x61" "6\x94\x4E" "4\x8C\x8E" "1\x93\xFA,c\r\n"
    "R6.4.1,d\r\nH31.4.30,e\r\n2023/2/29,f\r\n,g\r\n";
// One name typed in half-width katakana, hiragana and katakana, and another name.
constexpr std::string_view names_sjis =
    "\xBB\xC4\xB3,1\r\n\x82\xB3\x82\xC6\x82\xA4,2\r\n\x83\x54\x83\x67\x83\x45,3\r\n"
    "\x83\x58\x83\x59\x83\x4C,0\r\n";
// The input order 0, 3, 1, 2 differs from the expected one, so records passed through unsorted
// would fail.
constexpr std::string_view names_utf8 =
    "\xE3\x82\xB9\xE3\x82\xBA\xE3\x82\xAD,0\r\n\xE3\x82\xB5\xE3\x83\x88\xE3\x82\xA6,3\r\n"
    "\xEF\xBD\xBB\xEF\xBE\x84\xEF\xBD\xB3,1\r\n\xE3\x81\x95\xE3\x81\xA8\xE3\x81\x86,2\r\n";
// The three spellings tie on field 1, so field 2 orders them 1, 2, 3. The other name comes last
// because its first character, U+30B9, follows U+30B5.
constexpr std::string_view names_utf8_folded =
    "\xEF\xBD\xBB\xEF\xBE\x84\xEF\xBD\xB3,1\r\n\xE3\x81\x95\xE3\x81\xA8\xE3\x81\x86,2\r\n"
    "\xE3\x82\xB5\xE3\x83\x88\xE3\x82\xA6,3\r\n\xE3\x82\xB9\xE3\x82\xBA\xE3\x82\xAD,0\r\n";
// U+00E9, U+3042, U+FF71, U+20000B, U+E000, U+D7FB as UTF-8.
constexpr std::string_view characters =
    "\xC3\xA9\r\n\xE3\x81\x82\r\n\xEF\xBD\xB1\r\n\xF0\xA0\x80\x8B\r\n\xEE\x80\x80\r\n\xED\x9F\xBB\r\n";
// The four-byte character becomes the units D840 DC0B, which puts it after D7FB and before E000.
// By code point it would come last, after U+FF71.
constexpr std::string_view characters_sorted =
    "\xC3\xA9\r\n\xE3\x81\x82\r\n\xED\x9F\xBB\r\n\xF0\xA0\x80\x8B\r\n\xEE\x80\x80\r\n\xEF\xBD\xB1\r\n";

TEST(TypedKeyJobs, WholeJobs) {
    // Owned here because the table keeps only views of them. The mark stays in front and takes no
    // part in the sorting.
    const std::string with_mark = std::string(mark) + std::string(characters);
    const std::string with_mark_sorted = std::string(mark) + std::string(characters_sorted);
    // Second parts make ties visible: 1.0 and 1 are equal as numbers, so "g" goes before "h" even
    // when part 1 descends, since each part has its own direction. In the case of the cut
    // character, the first two bytes of both records are the same and give equal keys, so the
    // digit at byte 4 decides and "0" goes first.
    const TypedCase cases[] = {
        {"numbers by value, not-a-number last, ties to the next part", csv,
         {{1, number}, {2}}, sjis, amounts,
         "\"\x81\xA2" "1,200\",c\r\n-5,d\r\n1.0,g\r\n1,h\r\n9,b\r\n10,a\r\nabc,e\r\n,f\r\n"},
        {"numbers descending, not-a-number still last", csv,
         {{1, number, 0, true}, {2}}, sjis, amounts,
         "10,a\r\n9,b\r\n1.0,g\r\n1,h\r\n-5,d\r\n\"\x81\xA2" "1,200\",c\r\nabc,e\r\n,f\r\n"},
        {"numbers in a TEXT range", text, {{2, number, 0, false, 3}}, sjis,
         "a 10\r\nb  9\r\nc-20\r\n", "c-20\r\nb  9\r\na 10\r\n"},
        {"dates and eras, not-a-date last", csv, {{1, date}, {2}}, sjis, dates,
         "H31.4.30,e\r\n\x97\xDF\x98\x61" "6\x94\x4E" "4\x8C\x8E" "1\x93\xFA,c\r\nR6.4.1,d\r\n"
         "2024/9/30,b\r\n2024/10/1,a\r\n2023/2/29,f\r\n,g\r\n"},
        {"dates descending, not-a-date still last", csv, {{1, date, 0, true}, {2, KeyType::text, 0, true}}, sjis, dates,
         "2024/10/1,a\r\n2024/9/30,b\r\nR6.4.1,d\r\n\x97\xDF\x98\x61" "6\x94\x4E" "4\x8C\x8E"
         "1\x93\xFA,c\r\nH31.4.30,e\r\n,g\r\n2023/2/29,f\r\n"},
        {"text unfolded", csv, {{1}}, sjis, names_sjis,
         "\x82\xB3\x82\xC6\x82\xA4,2\r\n\x83\x54\x83\x67\x83\x45,3\r\n"
         "\x83\x58\x83\x59\x83\x4C,0\r\n\xBB\xC4\xB3,1\r\n"},
        {"width and kana folded, records unchanged", csv, {{1, KeyType::text, width_kana}, {2}},
         sjis, names_sjis,
         "\xBB\xC4\xB3,1\r\n\x82\xB3\x82\xC6\x82\xA4,2\r\n\x83\x54\x83\x67\x83\x45,3\r\n"
         "\x83\x58\x83\x59\x83\x4C,0\r\n"},
        {"folded and descending", csv, {{1, KeyType::text, width_kana, true}, {2}}, sjis,
         names_sjis,
         "\x83\x58\x83\x59\x83\x4C,0\r\n\xBB\xC4\xB3,1\r\n\x82\xB3\x82\xC6\x82\xA4,2\r\n"
         "\x83\x54\x83\x67\x83\x45,3\r\n"},
        {"width and kana folded in UTF-8", csv, {{1, KeyType::text, width_kana}, {2}}, utf8,
         names_utf8, names_utf8_folded},
        {"case folded", csv, {{1, KeyType::text, fold_case}, {2}}, sjis, "b,1\r\nA,2\r\na,3\r\nB,4\r\n",
         "A,2\r\na,3\r\nb,1\r\nB,4\r\n"},
        {"UTF-8 in code units, beyond U+FFFF between U+D7FF and U+E000", csv, {{1}}, utf8,
         characters, characters_sorted},
        {"a marked file under the Shift_JIS setting", csv, {{1}}, sjis, with_mark, with_mark_sorted},
        {"a marked file under the UTF-8 setting", csv, {{1}}, utf8, with_mark, with_mark_sorted},
        {"TEXT positions count from the byte after the mark", text, {{2, KeyType::text, 0, false, 1}},
         sjis, "\xEF\xBB\xBFxb\r\nya\r\nzc\r\n", "\xEF\xBB\xBFya\r\nxb\r\nzc\r\n"},
        {"records before the first sorted keep their places after the mark", csv, {{1}}, sjis,
         "\xEF\xBB\xBFhead\r\nb\r\na\r\n", "\xEF\xBB\xBFhead\r\na\r\nb\r\n", 2},
        {"a range that cuts a character decodes the cut bytes as U+FFFD", text,
         {{1, KeyType::text, 0, false, 2}, {4, KeyType::text, 0, false, 1}}, utf8,
         "\xE3\x81\x82" "1\r\n\xE3\x81\x84" "0\r\n", "\xE3\x81\x84" "0\r\n\xE3\x81\x82" "1\r\n"},
        {"invalid sequences, one U+FFFD per byte", text, {{1}}, utf8,
         "\xC0\x80\r\n\xFF\r\n\xEF\xBD\xB1\r\n", "\xEF\xBD\xB1\r\n\xFF\r\n\xC0\x80\r\n"},
        {"only a mark", csv, {{1}}, sjis, mark, mark},
        {"an empty file", csv, {{1}}, utf8, "", ""},
        {"another mark is a record's bytes", text, {{3, KeyType::text, 0, false, 1}}, sjis,
         "\xFF\xFE" "b\r\nxxa\r\n", "xxa\r\n\xFF\xFE" "b\r\n"},
    };
    // A mismatch is reported with the name of its case, and the remaining cases still run.
    for (const TypedCase& c : cases) EXPECT_EQ(sorted(c), c.output) << c.what;
}

// The in-place route writes the mark to the input and to "DRAVIK.TMP" alike.
TEST(TypedKeyJobs, MarkInPlaceAndInTheCopy) {
    TempDir dir;
    // The run is given no path for "DRAVIK.TMP", which is looked for in this folder afterwards, so
    // the current directory has to be set first. Declared after the folder, this object is also
    // destroyed before it.
    CurrentDir cwd(dir.path());
    const std::string input = std::string(mark) + "b\r\na\r\n";
    const std::string output = std::string(mark) + "a\r\nb\r\n";
    write_file(dir / "in.txt", input);
    Job job;
    // The empty output name selects the in-place route, so the sorted records are expected in the
    // input file itself. The job keeps its default settings.
    run(job, dir / "in.txt", u"");
    EXPECT_EQ(read_file(dir / "in.txt"), output);
    EXPECT_EQ(read_file(dir / "DRAVIK.TMP"), output);
}

}  // namespace
