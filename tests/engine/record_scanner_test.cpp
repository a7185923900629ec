/*
 * Checks how bytes are split into records at CR, LF or CR LF, against hand-written tables and a
 * byte-by-byte search. One helper runs the scanner to its end and turns each returned view into an
 * offset and a text, which the table test compares. The line-end search and the read from a given
 * offset are tested directly, without the scanner.
 */
#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

using Records = std::vector<std::pair<std::uint64_t, std::string>>;

// The offset is the distance between two data pointers, so it holds only while each record, even
// an empty one, is a view into `bytes`. The position check shows that the scanner consumed the
// final line end too.
Records scan(std::string_view bytes) {
    dravik::RecordScanner scanner(bytes);
    Records records;
    std::string_view record;
    while (scanner.next(record))
        records.emplace_back(static_cast<std::uint64_t>(record.data() - bytes.data()), record);
    EXPECT_EQ(scanner.position(), bytes.size());
    return records;
}

struct ScanCase {
    std::string_view bytes;
    Records records;
};

TEST(RecordScanner, OffsetsAndRecords) {
    // In "\r\r\n\n" the first CR ends a record alone, the following CR LF counts as one end, and
    // the last LF is another: starts 0, 1 and 3. A final line end opens no further record.
    const ScanCase cases[] = {
        {"", {}},
        {"ab\r\n\x82\xA0\r\n\r\nx", {{0, "ab"}, {4, "\x82\xA0"}, {8, ""}, {10, "x"}}},
        {"a\r\n", {{0, "a"}}},
        {"a\r\n\r\n", {{0, "a"}, {3, ""}}},
        {"a\nb\rc\r\nd", {{0, "a"}, {2, "b"}, {4, "c"}, {7, "d"}}},
        {"a\nb\n", {{0, "a"}, {2, "b"}}},
        {"\n\n", {{0, ""}, {1, ""}}},
        {"\r\r\n\n", {{0, ""}, {1, ""}, {3, ""}}},
        {"a\n\r", {{0, "a"}, {2, ""}}},
        {"x\r", {{0, "x"}}},
        {"\n\rz", {{0, ""}, {1, ""}, {2, "z"}}},
        {"0123456789abcdef\n0123456789", {{0, "0123456789abcdef"}, {17, "0123456789"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(scan(c.bytes), c.records);
    }
}

TEST(RecordScanner, FindLineEndMatchesAPlainSearch) {
    // Bytes next to CR and LF in value, and their high-bit twins, around every position of
    // an eight-byte word.
    static const char bytes[] = {'\r', '\n', '\x0C', '\x0E', '\x09', '\x8D', '\x8A', 'a', '\xFF', '\0'};
    std::mt19937 random(13);
    for (int round = 0; round < 5000; ++round) {
        std::string text(static_cast<std::size_t>(random() % 40), 'x');
        for (char& c : text)
            if (random() % 4 == 0) c = bytes[random() % std::size(bytes)];
        const char* begin = text.data();
        const char* end = text.data() + text.size();
        const char* expected = begin;
        while (expected < end && *expected != '\r' && *expected != '\n') ++expected;
        ASSERT_EQ(dravik::find_line_end(begin, end), expected) << testing::PrintToString(text);
    }
}

TEST(RecordScanner, GetRecordReadsFromAnOffsetToTheLineEnd) {
    const std::string_view file = "ab\r\n\x82\xa0x\nlast";
    struct Case {
        std::uint64_t offset, start;
        std::string_view record;
    };
    // `start` counts bytes from 1 at `offset`: offset 4 with start 3 reads byte 6, the "x".
    // Offsets at or past the end give an empty record.
    const Case cases[] = {
        {0, 1, "ab"}, {1, 1, "b"}, {2, 1, ""}, {4, 1, "\x82\xa0x"}, {4, 3, "x"}, {4, 4, ""},
        {8, 1, "last"}, {8, 4, "t"}, {12, 1, ""}, {100, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", start " << c.start);
        EXPECT_EQ(dravik::fnc_getrecord(file, c.offset, c.start), c.record);
    }
}

}  // namespace
