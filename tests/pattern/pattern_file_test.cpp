/*
 * Checks the text form of a set of fields in both directions: pattern_text and write_pattern_file
 * turn Fields into lines, apply_pattern_text and prc_readpattern put lines back, and
 * read_pattern_file also tells whether a file holds a pattern line. Tests on text alone mostly go
 * through loaded, which applies a text to a copy of the start values; tests of bytes, files and
 * failures work in a TempDir. A load overlays: fields without a line keep what they held, except
 * the added settings, which first fall back to their defaults. Many tests therefore start from
 * values that are not defaults, to tell a kept value from a reset one.
 */
#include <dravik/pattern/entry_points.hpp>
#include <dravik/pattern/pattern_file.hpp>

#include <test_support.hpp>

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dravik {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::utf8;
using testing::write_file;

// Joins three row lines in the order the writer gives them. An empty argument still yields its
// line, such as ITEM001= with nothing after it, which is a different input from a row of blank
// columns.
std::u16string rows_text(std::u16string_view item0, std::u16string_view item1,
                         std::u16string_view item2) {
    return u"ITEM000=" + std::u16string(item0) + u"\r\nITEM001=" + std::u16string(item1) +
           u"\r\nITEM002=" + std::u16string(item2) + u"\r\n";
}

// Takes the fields by value, so one start set can serve several loads in a test without carrying
// over what an earlier text set.
Fields loaded(std::u16string_view text, Fields fields = {}) {
    apply_pattern_text(text, fields);
    return fields;
}

TEST(FncRead, FindsTheKeyAndKeepsTheValueAsWritten) {
    struct Case {
        std::u16string_view line, key, fallback, expected;
    };
    // The key must begin the line and be followed at once by the equals sign, so READFILE does not
    // match READFILETYPE=1. The value is the rest after the first equals sign: READFILE=a=b gives
    // a=b, and blanks and letter case stay. An empty value counts as found and gives an empty
    // text, while a line without the key gives the fallback.
    const Case cases[] = {
        {u"READFILE=C:\\data\\in.csv", u"READFILE", u"old", u"C:\\data\\in.csv"},
        {u"readfile=C:\\Data\\In.csv", u"READFILE", u"old", u"C:\\Data\\In.csv"},
        {u"READFILE=x", u"readfile", u"old", u"x"},
        {u"ReadFile= a b ", u"READFILE", u"old", u" a b "},
        {u"READFILE=a=b", u"READFILE", u"old", u"a=b"},
        {u"READFILE=", u"READFILE", u"old", u""},
        {u"READFILE =x", u"READFILE", u"old", u"old"},
        {u" READFILE=x", u"READFILE", u"old", u"old"},
        {u"READFILE", u"READFILE", u"old", u"old"},
        {u"READFILETYPE=1", u"READFILE", u"old", u"old"},
        {u"WRITEFILE=x", u"READFILE", u"old", u"old"},
        {u"", u"READFILE", u"old", u"old"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fnc_read(c.line, c.key, c.fallback), c.expected) << utf8(c.line);
    }
}

TEST(PatternText, WritesTheNineLines) {
    Fields fields;
    fields.input_file = u"C:\\data\\in.csv";
    fields.header = 1;
    // The empty third start becomes six blanks, not a missing column, so the row keeps its width.
    fields.key_start = {u"3", u"1", u""};
    fields.output_file = u"C:\\data\\out.csv";
    // The pattern's own path has no line in the text; the exact comparison below would show it if
    // it were written.
    fields.pattern_file = u"not stored.ptn";
    EXPECT_EQ(pattern_text(fields),
              u"READFILE=C:\\data\\in.csv\r\n"
              u"READFILETYPE=1\r\n"
              u"RECORDLENGTH=100\r\n"
              u"HYOUDAI=1\r\n"
              u"ITEM000=     3,      ,00,\r\n"
              u"ITEM001=     1,      ,00,\r\n"
              u"ITEM002=      ,      ,00,\r\n"
              u"WRITEFILE=C:\\data\\out.csv\r\n"
              u"[WRITEPATTERN]\r\n");
}

// Settings beyond the nine lines follow the output line, each only when it is not its default,
// in a fixed order whatever order they were set in.
TEST(PatternText, AddedSettingsOnlyWhenNotTheirDefault) {
    Fields fields;
    fields.unique = 1;
    fields.encoding = encoding_utf8;
    // The folds are bits that add up: kana is written as 2 and width with case as 5, so the three
    // together make the 7 that the load tests use.
    fields.key_fold[2] = fold_width | fold_case;
    fields.key_type[1] = key_type_date;
    fields.key_type[2] = key_type_kana;
    fields.key_type[0] = key_type_natural;
    fields.stable = 1;
    fields.key_fold[0] = fold_kana;
    EXPECT_EQ(pattern_text(fields),
              u"READFILE=\r\n"
              u"READFILETYPE=1\r\n"
              u"RECORDLENGTH=100\r\n"
              u"HYOUDAI=0\r\n"
              u"ITEM000=     1,      ,00,\r\n"
              u"ITEM001=     2,      ,00,\r\n"
              u"ITEM002=     3,      ,00,\r\n"
              u"WRITEFILE=\r\n"
              u"KEYTYPE000=3\r\n"
              u"KEYTYPE001=2\r\n"
              u"KEYTYPE002=4\r\n"
              u"KEYFOLD000=2\r\n"
              u"KEYFOLD002=5\r\n"
              u"ENCODING=1\r\n"
              u"STABLE=1\r\n"
              u"UNIQUE=1\r\n"
              u"[WRITEPATTERN]\r\n");
    fields.stable = 0;
    EXPECT_EQ(pattern_text(fields).find(u"STABLE"), std::u16string::npos);
    // STABLE stood between the other two, so ENCODING and UNIQUE must now follow each other
    // directly: a setting at its default leaves no blank line or empty key behind.
    EXPECT_NE(pattern_text(fields).find(u"ENCODING=1\r\nUNIQUE=1\r\n[WRITEPATTERN]"), std::u16string::npos);
    // Back to the defaults, the file is the nine lines again.
    fields.encoding = encoding_shift_jis;
    fields.key_fold = {};
    fields.key_type = {};
    fields.unique = 0;
    const std::u16string plain = pattern_text(fields);
    EXPECT_EQ(plain, pattern_text(Fields{}));
    // The last line ends with CR LF too, so nine lines hold nine line feeds.
    EXPECT_EQ(std::count(plain.begin(), plain.end(), u'\n'), 9);
}

// Every load starts the added settings from their defaults: a missing line means the default.
// Values read like the type's: lenient numbers, halves to even; a value the list lacks leaves
// the default.
TEST(PatternLines, AddedSettingsResetOnLoadAndTakeOnlyOfferedValues) {
    // Each added setting starts away from its default, so a load that forgot to reset one would
    // show.
    Fields start;
    start.key_type = {key_type_number, key_type_date, key_type_number};
    start.key_fold = {7, 7, 7};
    start.encoding = encoding_utf8;
    start.stable = 1;
    start.unique = 1;
    const Fields reset = loaded(u"READFILE=x\r\n", start);
    EXPECT_EQ(reset.key_type, (std::array<std::int16_t, key_rows>{}));
    EXPECT_EQ(reset.key_fold, (std::array<std::int16_t, key_rows>{}));
    EXPECT_EQ(reset.encoding, encoding_shift_jis);
    EXPECT_EQ(reset.stable, 0);
    EXPECT_EQ(reset.unique, 0);

    struct Case {
        std::u16string_view line;
        // The last two have initializers, so the rows about types and folds can leave them out and
        // still expect 0.
        std::int16_t type0, fold0, encoding, stable = 0, unique = 0;
    };
    // A half goes to the even neighbour: 1.5 reads as type 2, 2.5 as fold 2 and 0.5 as 0. Types
    // run from 0 to 4 and folds from 0 to 7, so 5, -1 and 8 are refused. A refused value leaves 0,
    // not the number type or the 7 held at the start, because the reset comes before the lines are
    // applied.
    const Case cases[] = {
        {u"KEYTYPE000=1", 1, 0, 0},     {u"KEYTYPE000= 2 ", 2, 0, 0},   {u"KEYTYPE000=1.5", 2, 0, 0},
        {u"KEYTYPE000=3", 3, 0, 0},     {u"KEYTYPE000=4", 4, 0, 0},     {u"KEYTYPE000=5", 0, 0, 0},
        {u"KEYTYPE000=-1", 0, 0, 0},    {u"KEYTYPE000=abc", 0, 0, 0},
        {u"keytype000=2", 2, 0, 0},     {u"KEYFOLD000=7", 0, 7, 0},     {u"KEYFOLD000=8", 0, 0, 0},
        {u"KEYFOLD000=2.5", 0, 2, 0},   {u"ENCODING=1", 0, 0, 1},       {u"ENCODING=2", 0, 0, 0},
        {u"ENCODING=", 0, 0, 0},        {u"STABLE=1", 0, 0, 0, 1, 0},   {u"stable= 1", 0, 0, 0, 1, 0},
        {u"STABLE=2", 0, 0, 0, 0, 0},   {u"STABLE=0", 0, 0, 0, 0, 0},   {u"UNIQUE=1", 0, 0, 0, 0, 1},
        {u"UNIQUE=0.5", 0, 0, 0, 0, 0}, {u"UNIQUE=yes", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Fields result = loaded(std::u16string(c.line) + u"\r\n", start);
        EXPECT_EQ(result.key_type[0], c.type0) << utf8(c.line);
        EXPECT_EQ(result.key_fold[0], c.fold0) << utf8(c.line);
        EXPECT_EQ(result.encoding, c.encoding) << utf8(c.line);
        EXPECT_EQ(result.stable, c.stable) << utf8(c.line);
        EXPECT_EQ(result.unique, c.unique) << utf8(c.line);
    }
    // After the end marker, as for every key, nothing is set.
    EXPECT_EQ(loaded(u"[WRITEPATTERN]\r\nKEYTYPE000=1\r\n", start).key_type[0], key_type_text);
}

TEST(PatternRoundTrip, AddedSettingsLoadBack) {
    TempDir dir;
    Fields saved;
    saved.key_type = {key_type_number, key_type_natural, key_type_kana};
    saved.key_fold = {0, fold_width | fold_kana | fold_case, fold_kana};
    saved.encoding = encoding_utf8;
    saved.stable = 1;
    saved.unique = 1;
    write_pattern_file(dir / "a.ptn", saved);
    // A default Fields receives the load, so a setting that was not written or not read back would
    // differ from the saved one.
    Fields restored;
    prc_readpattern(dir / "a.ptn", restored);
    EXPECT_EQ(restored, saved);
    EXPECT_TRUE(restored.needs_details());
    EXPECT_FALSE(Fields{}.needs_details());
    // Goes over the two members by pointer and sets one at a time, so neither can hide behind the
    // other in needs_details.
    for (const auto setting : {&Fields::stable, &Fields::unique}) {
        Fields one;
        one.*setting = 1;
        EXPECT_TRUE(one.needs_details());
    }
}

TEST(PatternText, WritesNothingSelectedAsMinusOne) {
    Fields fields;
    // The loader takes READFILETYPE=-1 back as -1, so the sign must be written.
    fields.type_index = -1;
    EXPECT_NE(pattern_text(fields).find(u"\r\nREADFILETYPE=-1\r\n"), std::u16string::npos);
}

TEST(PatternText, OrderWithoutTwoDigitsIsWrittenAsItIs) {
    Fields fields;
    // The expected texts agree with adding 100 and keeping the last two characters: 0 gives 100
    // and so 00, 1 gives 01, -1 gives 99. Here -95 gives 5, a single digit with nothing put before
    // it, so this row is one column short of the usual 17.
    fields.key_order[0] = -95;
    EXPECT_NE(pattern_text(fields).find(u"\r\nITEM000=     1,      ,5,\r\n"), std::u16string::npos);
}

TEST(PatternText, RowValuesAreSeventeenFixedColumns) {
    struct Case {
        std::u16string_view ichi, len;
        std::int16_t order;
        std::u16string_view expected;
    };
    // Start and length are each set to the right in six columns, and a longer text loses its
    // front: 1234567 becomes 234567 and abcdefgh becomes cdefgh, with no check that it is a
    // number. Width counts characters, not bytes, so データ gets three blanks.
    const Case cases[] = {
        {u"3", u"", 0, u"     3,      ,00,"},
        {u"12", u"345", 1, u"    12,   345,01,"},
        {u"", u"", -1, u"      ,      ,99,"},
        {u"123456", u"000007", 0, u"123456,000007,00,"},
        {u"1234567", u"abcdefgh", 0, u"234567,cdefgh,00,"},
        {u"データ", u"", 0, u"   データ,      ,00,"},
    };
    for (const Case& c : cases) {
        Fields fields;
        fields.key_start[1] = c.ichi;
        fields.key_length[1] = c.len;
        fields.key_order[1] = c.order;
        const std::u16string text = pattern_text(fields);
        // With a line end on both sides the match covers the whole line, so a value that is too
        // long or too short cannot pass as a part of it.
        const std::u16string expected = u"\r\nITEM001=" + std::u16string(c.expected) + u"\r\n";
        EXPECT_NE(text.find(expected), std::u16string::npos) << utf8(c.expected);
        // Guards the table itself: six columns, a comma, six more, a comma, two digits and a comma
        // make 17.
        EXPECT_EQ(c.expected.size(), 17u);
    }
}

TEST(PatternRoundTrip, SavedFieldsLoadBack) {
    TempDir dir;
    Fields saved;
    saved.input_file = u"/データ/入力 file.txt";
    saved.output_file = u"/データ/出力.txt";
    saved.type_index = type_text_index;
    // The record length travels as plain text, blanks and letters included, unlike the row
    // columns.
    saved.record_length = u" 80 x";
    saved.header = 1;
    saved.key_start = {u"1", u"007", u"0"};
    saved.key_length = {u"5", u"abc", u"1.50"};
    saved.key_order = {0, 1, 0};
    write_pattern_file(dir / "a.ptn", saved);

    Fields restored;
    restored.pattern_file = u"kept.ptn";
    prc_readpattern(dir / "a.ptn", restored);

    // Row columns come back as numbers, not as typed: 007 returns as 7, 1.50 as 1.5, and both 0
    // and abc as an empty box. The pattern file name is not in the text, so it stays what the
    // target held before the load.
    Fields expected = saved;
    expected.key_start = {u"1", u"7", u""};
    expected.key_length = {u"5", u"", u"1.5"};
    expected.pattern_file = u"kept.ptn";
    EXPECT_EQ(restored, expected);
}

TEST(PatternRoundTrip, LongNumbersComeBackAsTheirLastSixCharacters) {
    Fields saved;
    saved.key_start[0] = u"1234567";
    saved.key_length[0] = u"99000001";
    // The cut comes first, on writing, and the reading as a number second: 99000001 is written as
    // 000001 and loads as 1, while 1234567 is written as 234567 and has no leading zeros to lose.
    const Fields restored = loaded(pattern_text(saved));
    EXPECT_EQ(restored.key_start[0], u"234567");
    EXPECT_EQ(restored.key_length[0], u"1");
}

TEST(PatternWrite, FileIsCodePage932WithCrLf) {
    TempDir dir;
    Fields fields;
    fields.input_file = u"データ";
    write_pattern_file(dir / "a.ptn", fields);
    // Compares raw bytes, because a writer and a reader that shared a wrong encoding would still
    // agree in a round trip. Starting at READFILE also rules out a byte order mark.
    const std::string bytes = read_file(dir / "a.ptn");
    EXPECT_TRUE(bytes.starts_with("READFILE=\x83\x66\x81\x5B\x83\x5E\r\nREADFILETYPE=1\r\n"));
    EXPECT_TRUE(bytes.ends_with("\r\n[WRITEPATTERN]\r\n"));
}

TEST(PatternRows, ColumnsLoadAsNumbers) {
    struct Case {
        std::u16string_view value, ichi, len;
        std::int16_t order;
    };
    // Blanks inside a number are skipped (1 2 3 gives 123), &H marks hexadecimal (1F gives 31),
    // and both E and D start an exponent (1D-1 gives 0.1). Zero and text that is no number give an
    // empty box. A row may stop early: a missing length reads as empty and a missing order as 0.
    const Case cases[] = {
        {u"  0012,  1.50,01,", u"12", u"1.5", 1},
        {u"    -3,     0,00,", u"-3", u"", 0},
        {u"   abc,      ,00,", u"", u"", 0},
        {u"1 2 3 ,  &H1F,00,", u"123", u"31", 0},
        {u"    12,  5", u"12", u"5", 0},
        {u"     7", u"7", u"", 0},
        {u" 2.5E1,  1D-1,00,", u"25", u"0.1", 0},
    };
    for (const Case& c : cases) {
        Fields start;
        // With 9 in each box, an expected empty text proves that the box was cleared and not just
        // left alone. The rows not named in the text must still hold their 9 and 1.
        start.key_start = {u"9", u"9", u"9"};
        start.key_length = {u"9", u"9", u"9"};
        start.key_order = {1, 1, 1};
        const Fields result = loaded(u"ITEM002=" + std::u16string(c.value), start);
        EXPECT_EQ(result.key_start[2], c.ichi) << utf8(c.value);
        EXPECT_EQ(result.key_length[2], c.len) << utf8(c.value);
        EXPECT_EQ(result.key_order[2], c.order) << utf8(c.value);
        EXPECT_EQ(result.key_start[0], u"9");
        EXPECT_EQ(result.key_order[1], 1);
    }
}

TEST(PatternRows, EmptyValueLeavesTheRowAsItWas) {
    Fields start;
    start.key_length[1] = u"4";
    start.key_order[1] = 1;
    // Three inputs side by side: the first row sets its start to 5, the second has no value at all
    // and keeps 2, 4 and 1, and the third consists of blank columns and so clears its default
    // start of 3.
    const Fields result = loaded(rows_text(u"     5,      ,00,", u"", u"      ,      ,00,"), start);
    EXPECT_EQ(result.key_start, (std::array<std::u16string, 3>{u"5", u"2", u""}));
    EXPECT_EQ(result.key_length[1], u"4");
    EXPECT_EQ(result.key_order[1], 1);
}

TEST(PatternLines, KeysSetTheirFieldsOnly) {
    Fields start;
    start.input_file = u"in.txt";
    start.output_file = u"out.txt";
    start.header = 1;

    // Equality with the start relies on its added settings being at their defaults, since a load
    // puts them back there.
    EXPECT_EQ(loaded(u"", start), start);

    Fields only_output = start;
    only_output.output_file = u"other.txt";
    EXPECT_EQ(loaded(u"WRITEFILE=other.txt\r\n", start), only_output);

    Fields emptied = start;
    emptied.input_file.clear();
    // An empty value is still a value: READFILE= clears the name, where an absent line would keep
    // it.
    EXPECT_EQ(loaded(u"READFILE=\r\n", start), emptied);

    Fields lower_case = start;
    lower_case.input_file = u"Mixed Case.TXT";
    // Letter case is ignored in the key but kept in the value, and a last line without a line end
    // still counts.
    EXPECT_EQ(loaded(u"readfile=Mixed Case.TXT", start), lower_case);

    // Four lines that set nothing: a blank before the equals sign, a blank before the key, an
    // unknown key, and text without an equals sign. None of them raises an error.
    EXPECT_EQ(loaded(u"READFILE =x\r\n READFILE=x\r\nOTHER=1\r\nrubbish\r\n", start), start);

    Fields last_wins = start;
    last_wins.input_file = u"second";
    EXPECT_EQ(loaded(u"READFILE=first\r\nREADFILE=second\r\n", start), last_wins);
}

TEST(PatternLines, AnyLineEndEndsALine) {
    // CR LF, a lone LF and a lone CR each end a line. In the mixed texts the extra ends make empty
    // lines, which are passed over.
    const std::u16string_view texts[] = {
        u"READFILE=a\r\nWRITEFILE=b\r\n",
        u"READFILE=a\nWRITEFILE=b\n",
        u"READFILE=a\rWRITEFILE=b\r",
        u"READFILE=a\r\n\nWRITEFILE=b",
        u"READFILE=a\n\r\rWRITEFILE=b",
    };
    for (const auto text : texts) {
        const Fields result = loaded(text);
        EXPECT_EQ(result.input_file, u"a") << utf8(text);
        EXPECT_EQ(result.output_file, u"b") << utf8(text);
    }
}

TEST(PatternLines, EndMarkerStopsTheLoadInItsExactLetterCase) {
    // The marker is matched at the start of a line, with text allowed after it. Unlike the keys it
    // needs its capitals; in small letters or after a blank it is an unknown line and the load
    // goes on. Lines before the marker keep their effect.
    EXPECT_EQ(loaded(u"[WRITEPATTERN]\r\nREADFILE=after\r\n").input_file, u"");
    EXPECT_EQ(loaded(u"[WRITEPATTERN] trailing text\r\nREADFILE=after\r\n").input_file, u"");
    EXPECT_EQ(loaded(u"[writepattern]\r\nREADFILE=after\r\n").input_file, u"after");
    EXPECT_EQ(loaded(u" [WRITEPATTERN]\r\nREADFILE=after\r\n").input_file, u"after");
    EXPECT_EQ(loaded(u"READFILE=before\r\n[WRITEPATTERN]\rREADFILE=after").input_file, u"before");
}

TEST(PatternLines, TypeAndHeaderTakeTheNumbersTheirControlsOffer) {
    struct Case {
        std::u16string_view line;
        std::int16_t type, hyoudai;
    };
    // Starting from type "TEXT" and the box ticked; a number the control lacks changes nothing.
    const Case cases[] = {
        {u"READFILETYPE=1", type_csv_index, 1},
        {u"READFILETYPE=-1", -1, 1},
        {u"READFILETYPE=", type_text_index, 1},
        {u"READFILETYPE=CSV", type_text_index, 1},
        {u"READFILETYPE= 0.5", type_text_index, 1},
        {u"READFILETYPE=1.5", type_text_index, 1},
        {u"READFILETYPE=2", type_text_index, 1},
        {u"READFILETYPE=-2", type_text_index, 1},
        {u"READFILETYPE=65537", type_text_index, 1},
        {u"HYOUDAI=0", type_text_index, 0},
        {u"HYOUDAI=2", type_text_index, 2},
        {u"HYOUDAI=", type_text_index, 0},
        {u"HYOUDAI=   1", type_text_index, 1},
        {u"HYOUDAI=3", type_text_index, 1},
        {u"HYOUDAI=-1", type_text_index, 1},
        {u"HYOUDAI=1E10", type_text_index, 1},
    };
    for (const Case& c : cases) {
        Fields start;
        start.type_index = type_text_index;
        start.header = 1;
        const Fields result = loaded(c.line, start);
        EXPECT_EQ(result.type_index, c.type) << utf8(c.line);
        EXPECT_EQ(result.header, c.hyoudai) << utf8(c.line);
    }
}

TEST(PatternLines, LoadingATypeSwitchesTheSelectedItem) {
    Fields fields;
    fields.type_index = type_text_index;
    // Both loads go into the same Fields, the second over the result of the first, and type_text
    // must follow the index each time.
    apply_pattern_text(u"READFILETYPE=1\r\n", fields);
    EXPECT_EQ(fields.type_text(), u"CSV");
    apply_pattern_text(u"READFILETYPE=0\r\n", fields);
    EXPECT_EQ(fields.type_text(), u"TEXT");
}

TEST(PatternRows, OrderOutsideTheListLeavesOnlyTheOrderAsItWas) {
    // 99 is what the writer makes of order -1. It is refused on loading, so -1 does not come back
    // from a file and the row keeps the order it had.
    for (const std::u16string_view order : {u"99", u"02", u"-2", u"5 "}) {
        Fields start;
        start.key_order[0] = 1;
        const std::u16string value = u"     4,     2," + std::u16string(order) + u",";
        const Fields result = loaded(rows_text(value, u"     8,      ,00,", u""), start);
        EXPECT_EQ(result.key_order[0], 1) << utf8(order);
        EXPECT_EQ(result.key_start[0], u"4") << utf8(order);
        EXPECT_EQ(result.key_length[0], u"2") << utf8(order);
        // The refusal is confined to one column: the start and length beside it are taken, and the
        // next row is still read.
        EXPECT_EQ(result.key_start[1], u"8") << utf8(order);
    }
}

TEST(PatternRows, OverflowingNumberLeavesTheBoxAsItWas) {
    Fields start;
    start.key_start[0] = u"5";
    // 1E999 is beyond the range of a double. Unlike text that is no number, which empties the box,
    // an overflow keeps the old 5, and the length in the same row is still taken.
    const Fields result = loaded(u"ITEM000=1E999,     3,00,", start);
    EXPECT_EQ(result.key_start[0], u"5");
    EXPECT_EQ(result.key_length[0], u"3");
}

TEST(PatternRead, LoadsACodePage932FileWithLfLineEnds) {
    TempDir dir;
    // Written by hand with lone LF ends, no end marker and no end on the last line, so the load
    // cannot lean on the exact form that write_pattern_file produces.
    write_file(dir / "lf.ptn",
               "READFILE=\x83\x66\x81\x5B\x83\x5E.csv\nREADFILETYPE=0\nITEM000=    10,     4,01,\n"
               "WRITEFILE=out.csv");
    Fields fields;
    prc_readpattern(dir / "lf.ptn", fields);
    EXPECT_EQ(fields.input_file, u"データ.csv");
    EXPECT_EQ(fields.type_index, type_text_index);
    EXPECT_EQ(fields.key_start[0], u"10");
    EXPECT_EQ(fields.key_length[0], u"4");
    EXPECT_EQ(fields.key_order[0], 1);
    EXPECT_EQ(fields.output_file, u"out.csv");
}

// What tells a pattern file from any other: a line that the loader takes.
TEST(PatternRead, TellsWhetherTheFileHoldsAPatternLine) {
    // A key with its equals sign is enough, even with nothing after it, as in ITEM001=, and other
    // lines may come before it. The marker counts on its own.
    const struct {
        const char* content;
        bool pattern;
    } cases[] = {
        {"", false},
        {"\r\n\r\n", false},
        {"b,2\r\na,1\r\n", false},
        {"0003zz\n0001bb", false},
        {"READFILE =in.csv\r\n", false},  // a blank before "=": not the key
        {" READFILE=in.csv\r\n", false},
        {"NAME=value\r\n[writepattern]\r\n", false},  // neither a key nor the marker
        {"READFILE=in.csv\r\nITEM000=     1,      ,00,\r\n[WRITEPATTERN]\r\n", true},
        {"b,2\r\nreadfile=in.csv", true},
        {"READFILE=\r\n", true},
        {"ITEM001=\r\n", true},
        {"x\r\nRECORDLENGTH=100\r\n", true},
        {"HYOUDAI=1", true},
        {"READFILETYPE=0", true},
        {"WRITEFILE=out.csv", true},
        {"KEYTYPE002=1", true},
        {"KEYFOLD000=7", true},
        {"Encoding=1", true},
        {"STABLE=1", true},
        {"unique=1", true},
        {"[WRITEPATTERN]\r\n", true},
        {"b,2\r\n[WRITEPATTERN]\r\nREADFILE=in.csv\r\n", true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // One file is rewritten for each case, so the answer has to come from the content and not
        // from the name.
        write_file(dir / "file", c.content);
        Fields fields;
        EXPECT_EQ(read_pattern_file(dir / "file", fields), c.pattern) << c.content;
    }
}

TEST(PatternRead, UnreadableFileChangesNothing) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.ptn");
    Fields kept;
    kept.input_file = u"kept";
    const struct {
        std::filesystem::path path;
        // Equality of error codes compares the category as well as the value, so the errors must
        // arrive in the generic category that make_error_code gives.
        std::error_code code;
        const char* cause;
    } cases[] = {
        {dir / "missing.ptn", std::make_error_code(std::errc::no_such_file_or_directory),
         "ファイルまたはフォルダが見つかりません"},
#ifdef _WIN32
        // Windows refuses to open a folder as a file as access denied.
        {dir / "folder.ptn", std::make_error_code(std::errc::permission_denied), "アクセスが拒否されました"},
#else
        {dir / "folder.ptn", std::make_error_code(std::errc::is_a_directory), "ファイルではなくフォルダです"},
        // A pipe without a writer would block the reading, a device that never ends never end it.
        {dir / "pipe.ptn", dravik::FileCause::not_a_file, "通常のファイルではありません"},
        {"/dev/zero", dravik::FileCause::not_a_file, "通常のファイルではありません"},
#endif
    };
#ifndef _WIN32
    // The pipe must exist before the loop reaches its path; otherwise that case would meet a
    // missing file instead.
    ASSERT_EQ(::mkfifo((dir / "pipe.ptn").c_str(), 0600), 0);
    // Should the reading block, the test ends.
    ::alarm(60);
#endif
    // The alarm covers the whole loop, one minute for the paths together, and is cleared after it
    // so that it does not end the process during a later test.
    for (const auto& [path, code, cause] : cases) {
        // A fresh copy for each path. It must still equal kept after the error, so a failed read
        // may neither set nor reset a field.
        Fields fields = kept;
        try {
            prc_readpattern(path, fields);
            ADD_FAILURE() << "no error for " << path;
        } catch (const PatternError& error) {
            EXPECT_EQ(utf8(pattern_failure_message(error)), "抽出パターンファイルを開けません。\r\n" +
                                                     utf8(path.u16string()) + "\r\n(" + cause + ")");
            EXPECT_EQ(error.file(), path);
            EXPECT_EQ(error.code(), code);
        }
        EXPECT_EQ(fields, kept);
    }
#ifndef _WIN32
    ::alarm(0);
#endif
}

// A file name is refused as a name, with the name; any other field for its content.
TEST(PatternWrite, FieldOutsideCodePage932IsRefusedAndTheOldPatternKept) {
    struct Case {
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(Fields&);
        std::string refusal;
    };
    // Row index 2 appears as ソートキー@3, since the message counts rows from 1. The emoji takes two
    // UTF-16 units, which must come back as one character in the message.
    const Case cases[] = {
        {[](Fields& f) { f.input_file = u"/in/한국.csv"; },
         "読込みファイルの名前に、抽出パターンファイルに保存できない文字があります。\r\n/in/한국.csv"},
        {[](Fields& f) { f.output_file = u"/out/\U0001F600.csv"; },
         "書出しファイルの名前に、抽出パターンファイルに保存できない文字があります。\r\n/out/\U0001F600.csv"},
        {[](Fields& f) { f.record_length = u"\u00e9"; }, "レコード長に保存できない文字があります。"},
        {[](Fields& f) { f.key_length[2] = u"\u0101"; }, "ソートキー@3に保存できない文字があります。"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so the count of entries below starts from the one old file.
        TempDir dir;
        write_file(dir / "old.ptn", "READFILE=old\r\n");
        Fields fields;
        c.change(fields);
        try {
            write_pattern_file(dir / "old.ptn", fields);
            ADD_FAILURE() << "saved with " << c.refusal;
        } catch (const PatternError& error) {
            EXPECT_EQ(utf8(pattern_failure_message(error)), "抽出パターンファイルを保存できません。\r\n" +
                                                     utf8((dir / "old.ptn").u16string()) + "\r\n" + c.refusal);
        }
        EXPECT_EQ(read_file(dir / "old.ptn"), "READFILE=old\r\n");
        // One entry means that the refused save left no second file beside the old one, such as a
        // temporary one.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// The save message names the file and, below it, the system's cause in Japanese words.
TEST(PatternWrite, UncreatableFileGivesTheSaveMessageWithItsCause) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.ptn");
    write_file(dir / "file", "");
    // Saving onto a folder has the same cause on both systems, whereas loading one is access
    // denied on Windows. The long name has 304 characters, above the 255 bytes that common Linux
    // file systems allow for one name.
    const struct {
        std::filesystem::path path;
        const char* cause;
    } cases[] = {
        {dir / "no such folder" / "a.ptn", "ファイルまたはフォルダが見つかりません"},
        {dir / "folder.ptn", "ファイルではなくフォルダです"},
#ifdef _WIN32
        // Windows reports a file in place of a folder as a path it cannot find.
        {dir / "file" / "a.ptn", "ファイルまたはフォルダが見つかりません"},
#else
        {dir / "file" / "a.ptn", "フォルダではなくファイルです"},
#endif
#ifndef _WIN32  // where a name's limit lies, and what is reported, differs between versions
        {dir / (std::string(300, 'x') + ".ptn"), "ファイル名が長すぎます"},
#endif
    };
    for (const auto& c : cases) {
        try {
            write_pattern_file(c.path, Fields{});
            ADD_FAILURE() << "saved " << c.path;
        } catch (const PatternError& error) {
            EXPECT_EQ(utf8(pattern_failure_message(error)), "抽出パターンファイルを保存できません。\r\n" +
                                                     utf8(c.path.u16string()) + "\r\n(" + c.cause + ")");
            EXPECT_EQ(error.file(), c.path);
            // Checks just that a code is set; the cause in the message above is what tells the
            // cases apart.
            EXPECT_TRUE(error.code());
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.ptn"));
}

TEST(PatternWrite, ReplacesAnOlderPattern) {
    TempDir dir;
    // The old file is longer than the new text, so a save that wrote over it without cutting the
    // rest would leave x characters at the end.
    write_file(dir / "a.ptn", std::string(1000, 'x'));
    Fields fields;
    fields.input_file = u"new";
    write_pattern_file(dir / "a.ptn", fields);
    // The text is plain ASCII here, so its UTF-8 bytes are also its code page 932 bytes and the
    // two can be compared.
    EXPECT_EQ(read_file(dir / "a.ptn"), utf8(pattern_text(fields)));
}

}  // namespace
}  // namespace dravik
