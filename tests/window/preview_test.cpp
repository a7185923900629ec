// The preview's content: the sample, its marked keys, the ruler, the order, the status line;
// the reader thread and the wait for the fields to rest.

#include <dravik/window/preview.hpp>

#include <test_support.hpp>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dravik {
namespace {

using testing::TempDir;
using testing::write_file;

// googletest builds a new fixture for each test, so the folder and its in.txt are not shared
// between tests.
class PreviewTest : public ::testing::Test {
protected:
    // Each call overwrites the same in.txt, so the Fields of an earlier call then name the new
    // bytes: build the preview before calling this again. The output file is only named, not
    // created, and what is not set here keeps its default.
    Fields with_file(std::string_view bytes, std::int16_t type = type_csv_index) {
        write_file(dir / "in.txt", bytes);
        Fields fields;
        fields.input_file = (dir / "in.txt").u16string();
        fields.output_file = (dir / "out.txt").u16string();
        fields.type_index = type;
        return fields;
    }

    TempDir dir;
};

TEST_F(PreviewTest, MarksTheCharactersEachTextPartTouches) {
    // "ab" + あ + "cd": @1 cuts あ after its lead byte, @2 takes its trail byte, @3 lies beyond.
    Fields fields = with_file("ab\x82\xa0" "cd\r\nxyz\r\n", type_text_index);
    // Starts and lengths count bytes from 1. The first line is 61 62 82 A0 63 64 in hex, six
    // bytes, so start 2 with length 2 takes "b" and the lead byte 82, start 4 takes the trail byte
    // A0, and start 7 is one past the end.
    fields.key_start = {u"2", u"4", u"7"};
    fields.key_length = {u"2", u"1", u"1"};
    const Preview preview = build_preview(fields);
    ASSERT_EQ(preview.records.size(), 2u);
    const PreviewRecord& first = preview.records[0];
    EXPECT_EQ(first.text, u"ab\u3042cd");
    // One entry more than there are characters: the last is the column where the text ends. あ
    // begins at column 2 and takes two columns, so "c" stands at 4.
    EXPECT_EQ(first.column, (std::vector<std::uint32_t>{0, 1, 2, 4, 5, 6}));
    // Ranges count characters from 0 and leave out their end. A character touched by only one of
    // its bytes is marked whole, so both @1 and @2 include あ.
    EXPECT_EQ(first.keys[0], (UnitRange{1, 3}));
    EXPECT_EQ(first.keys[1], (UnitRange{2, 3}));
    EXPECT_EQ(first.keys[2], std::nullopt);
    // "xyz" has three bytes, so a key starting at byte 4 finds nothing to mark.
    EXPECT_EQ(preview.records[1].keys[1], std::nullopt);
    // Six columns wide, as the longest line is, with a plus at every fifth column.
    EXPECT_EQ(preview.ruler, u"....+.");
    EXPECT_EQ(Fields(fields), fields) << "the start positions are filled in on a copy";
}

TEST_F(PreviewTest, MarksCsvFieldsWithTheirQuotesAndNothingForMissingOnes) {
    Fields fields = with_file("a,\"b,c\",d\r\nx\r\n");
    fields.key_start = {u"2", u"1", u"4"};
    const Preview preview = build_preview(fields);
    ASSERT_EQ(preview.records.size(), 2u);
    // In a,"b,c",d the second field runs from the opening quote at 2 to just past the closing one
    // at 6. The comma inside the quotes does not end the field.
    EXPECT_EQ(preview.records[0].keys[0], (UnitRange{2, 7}));
    EXPECT_EQ(preview.records[0].keys[1], (UnitRange{0, 1}));
    EXPECT_EQ(preview.records[0].keys[2], std::nullopt);
    // One field: @1's field 2 is missing, and so is @2, the record having fewer than 2 fields.
    EXPECT_EQ(preview.records[1].keys[0], std::nullopt);
    EXPECT_EQ(preview.records[1].keys[1], std::nullopt);
    // Only the fixed-position type has a ruler; the reader test below uses this to tell the
    // results of two requests apart.
    EXPECT_TRUE(preview.ruler.empty());
    EXPECT_EQ(preview.records[0].column.back(), 9u);
}

// The third case asks for Shift_JIS, but the file starts with EF BB BF: the mark wins over the
// setting, and the status line names UTF-8.
TEST_F(PreviewTest, DecodesAsTheEngineWillAndDropsTheByteOrderMark) {
    struct Case {
        const char* bytes;
        std::int16_t encoding;
        std::u16string_view text;
        std::u16string_view encoding_name;
    };
    const Case cases[] = {
        {"\x82\xa0\r\n", encoding_shift_jis, u"\u3042", u"Shift_JIS"},
        {"\xE3\x81\x82\r\n", encoding_utf8, u"\u3042", u"UTF-8"},
        {"\xEF\xBB\xBF\xE3\x81\x82\r\n", encoding_shift_jis, u"\u3042", u"UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Fields fields = with_file(c.bytes);
        fields.encoding = c.encoding;
        const Preview preview = build_preview(fields);
        ASSERT_EQ(preview.records.size(), 1u);
        EXPECT_EQ(preview.records[0].text, c.text);
        EXPECT_NE(preview.status.find(c.encoding_name), std::u16string::npos);
        // The range counts in the text after the mark is dropped; were the mark kept, あ would
        // stand at 1 instead of 0.
        EXPECT_EQ(preview.records[0].keys[0], (UnitRange{0, 1}));
    }
}

// Two limits apply at once, bytes and records, and whichever comes first ends the sample. The end
// of the file closes a last line without a line break, while the end of the sampled bytes does
// not, since the rest of that line is unknown.
TEST_F(PreviewTest, TakesWholeLinesWithinTheFirstMiBAndAtMost200Records) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t records;
    };
    const std::string long_line(1000, 'x');
    std::string near_limit;
    // 1048 lines of 1000 bytes and CR LF fill 1 049 096 bytes, the 1049th crosses the MiB.
    for (int i = 0; i < 1049; ++i) near_limit += long_line + "\r\n";
    std::string short_lines;
    for (int i = 0; i < 250; ++i) short_lines += std::to_string(i) + "\n";
    const Case cases[] = {
        {"the MiB cuts a line", near_limit, 0},
        {"250 short lines", short_lines, 200},
        {"a last line without its end", "a\nb", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Preview preview = build_preview(with_file(c.bytes));
        // A count of 0 in the table marks the row that has a check of its own; it is not the
        // expected number of records.
        if (c.records == 0) {
            // 1 048 576 / 1002 = 1046 whole lines, more than the record limit: 200 records, all whole.
            ASSERT_EQ(preview.records.size(), 200u);
            EXPECT_EQ(preview.records.back().text, std::u16string(1000, u'x'));
        } else {
            EXPECT_EQ(preview.records.size(), c.records);
        }
    }
    // With no line break inside the limit there is no line known to be whole, so the sample stays
    // empty rather than showing a cut record.
    std::string one_long_record(preview_byte_limit + 10, 'y');
    EXPECT_TRUE(build_preview(with_file(one_long_record)).records.empty())
        << "a line that goes on beyond the MiB is not shown";
    std::string lines_then_long = "a\r\n" + one_long_record;
    // The short first line is whole and stays; only the line cut by the limit is dropped.
    EXPECT_EQ(build_preview(with_file(lines_then_long)).records.size(), 1u);
}

TEST_F(PreviewTest, OrdersTheSampleAsTheJobWouldKeepingTheHeaderOnTop) {
    Fields fields = with_file("head\r\nc,1\r\na,2\r\nb,3\r\n");
    fields.key_start = {u"1", u"", u""};
    fields.header = 1;
    const Preview preview = build_preview(fields);
    // The order holds indices into records, so the records themselves stay in file order in both
    // views. Sorted by the first field, a (2), b (3) and c (1) follow the header (0).
    EXPECT_EQ(preview.order(false), (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(preview.order(true), (std::vector<std::size_t>{0, 2, 3, 1}));
    EXPECT_EQ(preview.status_line(true), preview.status);
    // The count of 4 takes in the header line. The size is 6 bytes for "head" with its line end
    // and 3 × 5 for the others, 21 together.
    EXPECT_EQ(preview.status, u"4件を表示　ファイル 21 バイト　Shift_JIS");
}

// The status line counts the sample's values that a number or date key cannot read, the
// header's names left out; blank ones are no such values.
TEST_F(PreviewTest, CountsTheValuesANumberOrDateKeyCannotRead) {
    // 金額,日付 on top.
    const std::string bytes = "\x8B\xE0\x8A\x7A,\x93\xFA\x95\x74\r\n1,2024/2/30\r\nx,2024/2/29\r\n,x\r\ny,\r\n";
    // The lines take 11, 13, 13, 4 and 4 bytes with their line ends, 45 in all. Every case begins
    // with this part, since the key types change only what is appended.
    const std::u16string shown = u"5件を表示　ファイル 45 バイト　Shift_JIS";
    struct Case {
        const char* what;
        std::array<std::int16_t, key_rows> types;
        std::int16_t header;
        std::u16string status;
    };
    // As numbers, "x" and "y" in the first field fail and the blank one is passed over: 2. As
    // dates, 2024/2/30 does not exist and "x" is no date, while 2024/2/29 is a leap day: 2 again.
    // Once the header counts as a record, its two names fail as well and both counts become 3.
    const Case cases[] = {
        {"text keys", {key_type_text, key_type_text, key_type_text}, 1, shown},
        {"a number key", {key_type_number, key_type_text, key_type_text}, 1, shown + u"　@1: 数値として読めない値 2件"},
        {"number and date keys", {key_type_number, key_type_date, key_type_text}, 1,
         shown + u"　@1: 数値として読めない値 2件　@2: 日付として読めない値 2件"},
        {"a date key first", {key_type_date, key_type_number, key_type_text}, 1,
         shown + u"　@1: 日付として読めない値 3件　@2: 数値として読めない値 3件"},
        {"the header line counted as a record", {key_type_number, key_type_date, key_type_text}, 0,
         shown + u"　@1: 数値として読めない値 3件　@2: 日付として読めない値 3件"},
    };
    Fields fields = with_file(bytes);
    fields.key_start = {u"1", u"2", u""};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fields.key_type = c.types;
        fields.header = c.header;
        EXPECT_EQ(build_preview(fields).status, c.status);
    }
}

// 並べ替え後 shows the order of every setting the job has: the key types, equal keys in file
// order, and the records left once duplicates are removed, the header on top.
TEST_F(PreviewTest, TheSortedSampleFollowsEverySettingOfTheJob) {
    // Code, name's reading; 0 the header.
    const std::string bytes = "code,kana\r\nA-10,\x83\x4B\r\nA-2,\x83\x4A\r\nA-10,\x82\xA9\r\nA-2,\x83\x4A\r\n";  // ガ カ か カ
    struct Case {
        const char* what;
        std::array<std::int16_t, key_rows> types;
        std::array<std::u16string, key_rows> starts;
        std::int16_t stable, unique;
        std::vector<std::size_t> order;
    };
    // As text "A-10" comes before "A-2", as the character 1 is below 2; in natural order 2 comes
    // before 10. The kana key puts か before カ and both before ガ. Removing duplicates keeps the
    // earliest record of each group: 2 of the equal 2 and 4, and 1 of 1 and 3. With the kana as
    // second key only 2 and 4 are still equal, so 1 and 3 both stay.
    const Case cases[] = {
        {"text, file order", {key_type_text, key_type_text, key_type_text}, {u"1", u"", u""}, 1, 0, {0, 1, 3, 2, 4}},
        {"natural, file order", {key_type_natural, key_type_text, key_type_text}, {u"1", u"", u""}, 1, 0, {0, 2, 4, 1, 3}},
        {"kana, file order", {key_type_kana, key_type_text, key_type_text}, {u"2", u"", u""}, 1, 0, {0, 3, 2, 4, 1}},
        {"natural, duplicates removed", {key_type_natural, key_type_text, key_type_text}, {u"1", u"", u""}, 0, 1, {0, 2, 1}},
        {"both keys, duplicates removed", {key_type_natural, key_type_kana, key_type_text}, {u"1", u"2", u""}, 0, 1,
         {0, 2, 3, 1}},
    };
    Fields fields = with_file(bytes);
    fields.header = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fields.key_type = c.types;
        fields.key_start = c.starts;
        fields.stable = c.stable;
        fields.unique = c.unique;
        const Preview preview = build_preview(fields);
        EXPECT_EQ(preview.order(true), c.order);
        // The unsorted view lists all five records even when duplicates are to be removed; only
        // the sorted view leaves any out.
        EXPECT_EQ(preview.order(false), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    }
}

// The header takes no part in the sort: its line is shown as it is, marked as the header,
// without the keys' marks.
TEST_F(PreviewTest, ShowsTheHeaderLinePlainlyAndMarked) {
    Fields fields = with_file("code,name\r\n2,b\r\n1,a\r\n");
    fields.key_start = {u"1", u"2", u""};
    // The same file is read both ways, so a mark that is missing from the first line can only come
    // from the header setting.
    for (const std::int16_t header : {0, 1}) {
        SCOPED_TRACE(header);
        fields.header = header;
        const Preview preview = build_preview(fields);
        ASSERT_EQ(preview.records.size(), 3u);
        EXPECT_EQ(preview.records[0].header, header == 1);
        // A default-constructed record serves as the unmarked pattern. Without the header setting
        // @2 marks "name", which runs from 5 to 9 in "code,name".
        if (header == 1) EXPECT_EQ(preview.records[0].keys, (PreviewRecord{}.keys)) << "no key marked";
        else EXPECT_EQ(preview.records[0].keys[1], (UnitRange{5, 9}));
        EXPECT_FALSE(preview.records[1].header);
        EXPECT_EQ(preview.records[1].keys[0], (UnitRange{0, 1}));
    }
}

// Above the sorted sample it says whether the sample is the whole file.
TEST_F(PreviewTest, SaysWhetherTheSampleIsTheWholeFile) {
    std::string many;
    for (int i = 0; i < 250; ++i) many += std::to_string(i) + "\r\n";
    // The numbers start at 0, so the text before "200" holds 0 to 199, exactly 200 records. This
    // is the edge where the sample is full and still the whole file.
    const std::string two_hundred = many.substr(0, many.find("200\r\n"));
    std::string long_lines;  // 150 lines of 10,000 bytes; 104 fit in the first MiB
    // Each line takes 9998 + 2 = 10,000 bytes. 104 of them fill 1,040,000 of the 1,048,576 bytes,
    // so the byte limit ends this sample well before the record limit does.
    for (int i = 0; i < 150; ++i) long_lines += std::string(9998, 'x') + "\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        const char16_t* label;
    };
    // The label says 全 only if nothing of the file was left out. Reaching 200 records is not
    // enough to call the sample partial, and staying below 200 is not enough to call it whole.
    const Case cases[] = {
        {"four records", "head\r\nc,1\r\na,2\r\nb,3\r\n", u"全4件の並べ替え"},
        {"as many records as a sample takes", two_hundred, u"全200件の並べ替え"},
        {"more records than a sample takes", many, u"先頭200件のみの並べ替え"},
        {"more than the first MiB", long_lines, u"先頭104件のみの並べ替え"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(build_preview(with_file(c.bytes)).sorted_label, c.label);
    }
}

TEST_F(PreviewTest, ShowsTheCommandsRefusalInsteadOfAnOrder) {
    // The records stand as b, a, so an order applied in spite of the refusal would show as 1, 0.
    Fields fields = with_file("b\r\na\r\n", type_text_index);
    fields.output_file.clear();  // its default-name notice is no refusal
    fields.key_start = {u"1", u"2", u""};
    fields.key_length = {u"", u"", u""};  // two rows without a length
    const Preview preview = build_preview(fields);
    EXPECT_EQ(preview.records.size(), 2u);
    // The refusal concerns the sort alone: the records are still read and shown, and only the
    // sorted order stays empty.
    EXPECT_TRUE(preview.sorted.empty());
    EXPECT_EQ(preview.refusal,
              u"ソートキーの長さを指定して下さい。 "
              u"0を指定するとレコード全体がキーになりますが、指定できるのは1項目だけです。");
    EXPECT_EQ(preview.status_line(true), preview.refusal);
    EXPECT_EQ(preview.status_line(false), preview.status);
    // With nothing sorted, the sorted view falls back to file order, so a caller can always walk
    // the result.
    EXPECT_EQ(preview.order(true), (std::vector<std::size_t>{0, 1}));
}

// Each cause has to reach the status line together with the file's path, with no records given. A
// folder, a pipe and a device all exist, so testing for existence alone would not turn them away.
TEST_F(PreviewTest, SaysWhyAFileCannotBeRead) {
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::filesystem::path file;
        std::u16string_view cause;
    };
    const Case cases[] = {
        {dir / "missing.txt", u"ファイルまたはフォルダが見つかりません"},
        {dir / "folder", u"ファイルではなくフォルダです"},
#ifndef _WIN32
        // Refused as the job refuses them; a pipe without a writer would block the reading.
        {dir / "pipe.txt", u"通常のファイルではありません"},
        {"/dev/zero", u"通常のファイルではありません"},
#endif
    };
#ifndef _WIN32
    // Mode 0600 lets this user open the pipe, so the refusal must come from the kind of file and
    // not from its permissions.
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    // Should the reading block, the test ends.
    ::alarm(60);
#endif
    for (const Case& c : cases) {
        Fields fields;
        fields.input_file = c.file.u16string();
        const Preview preview = build_preview(fields);
        EXPECT_FALSE(preview.readable);
        EXPECT_TRUE(preview.records.empty());
        EXPECT_NE(preview.status.find(c.file.u16string()), std::u16string::npos) << "names the file";
        EXPECT_NE(preview.status.find(c.cause), std::u16string::npos) << testing::utf8(preview.status);
    }
#ifndef _WIN32
    ::alarm(0);
#endif
    // With no input file named there is no path to report, so the status asks for one instead.
    EXPECT_EQ(build_preview(Fields{}).status, u"読込むファイルを指定してください。");
}

TEST_F(PreviewTest, SaysWhenAFileMayNotBeRead) {
    const Fields fields = with_file("a\r\n");
    std::filesystem::permissions(dir / "in.txt", std::filesystem::perms::none);
    // Some users, such as root, may read the file whatever its permissions say; the refusal cannot
    // be brought about there.
    if (std::ifstream(dir / "in.txt")) GTEST_SKIP() << "permissions do not stop this user";
    const Preview preview = build_preview(fields);
    // The preview is already built, so giving the permissions back cannot change what is checked
    // below.
    std::filesystem::permissions(dir / "in.txt", std::filesystem::perms::owner_all);
    EXPECT_FALSE(preview.readable);
    EXPECT_NE(preview.status.find(fields.input_file), std::u16string::npos);
    EXPECT_NE(preview.status.find(u"アクセスが拒否されました"), std::u16string::npos);
}

// Two requests follow each other at once, and only the second may be answered. Whether the reader
// had already finished the first is left to timing, so the test accepts one ready signal or more.
TEST_F(PreviewTest, ReaderGivesOnlyTheNewestRequestsResult) {
    std::mutex mutex;
    std::condition_variable signalled;
    int ready = 0;
    // The callback comes from the reader's thread, so the count is changed under the mutex. The
    // reader is declared after the mutex, the condition and the count and is therefore destroyed
    // before them, while its callback can still use them.
    PreviewReader reader([&] {
        std::lock_guard lock(mutex);
        ++ready;
        signalled.notify_one();
    });
    Fields first = with_file("a\r\n");
    Fields second = first;
    second.type_index = type_text_index;
    reader.request(first);
    // The number returned here comes back as the generation of the result, which ties a preview to
    // its request.
    const std::uint64_t newest = reader.request(second);
    std::optional<Preview> result;
    {
        std::unique_lock lock(mutex);
        // The predicate covers a signal sent before this wait began, as well as a wake-up without
        // one. The ten seconds only keep a broken reader from hanging the test.
        ASSERT_TRUE(signalled.wait_for(lock, std::chrono::seconds(10), [&] { return ready > 0; }));
    }
    result = reader.take();
    // The first request's result, if it was read before the second came, is never given.
    while (!result) {
        std::unique_lock lock(mutex);
        const int seen = ready;
        ASSERT_TRUE(signalled.wait_for(lock, std::chrono::seconds(10), [&] { return ready > seen; }));
        lock.unlock();
        result = reader.take();
    }
    EXPECT_EQ(result->generation, newest);
    // The first request had the CSV type, whose ruler is empty, so a ruler proves that the
    // settings of the second were used.
    EXPECT_FALSE(result->ruler.empty()) << "the \"TEXT\" request's result";
    EXPECT_FALSE(reader.take()) << "given once";
}

TEST(Debounce, IsDueOnceTheDelayAfterTheLastChangeHasPassed) {
    using namespace std::chrono_literals;
    // All times are handed in, so the test needs no sleeping and gives the same result on a slow
    // machine.
    const Debounce::Clock::time_point t0{};
    Debounce debounce;
    EXPECT_FALSE(debounce.due(t0)) << "nothing changed";
    EXPECT_FALSE(debounce.remaining(t0));
    debounce.changed(t0);
    // The second change starts the 300 ms again: due at 200 + 300 = 500 ms, which leaves 100 ms at
    // 400 ms.
    debounce.changed(t0 + 200ms);
    EXPECT_FALSE(debounce.due(t0 + 400ms)) << "300 ms after the last change, not the first";
    EXPECT_EQ(debounce.remaining(t0 + 400ms), Debounce::Clock::duration(100ms));
    // A true answer also uses up the change. Asking due() twice for the same event would therefore
    // lose it, so the caller has to act on the first true.
    EXPECT_TRUE(debounce.due(t0 + 500ms));
    EXPECT_FALSE(debounce.due(t0 + 900ms)) << "once per run of changes";
}

}  // namespace
}  // namespace dravik
