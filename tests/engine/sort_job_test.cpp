// Whole sort jobs: the order and bytes of the output, the hooks, cancelling.

#include "engine_test_support.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <climits>
#include <random>

namespace {

using namespace dravik::testing;
using dravik::EngineHooks;
using dravik::Phase;

// What the job gives for `input`, written and read back through files.
std::string sorted(const Job& job, std::string_view input) {
    // A fresh directory for each call keeps jobs apart. Reading the input back afterwards checks
    // that a job with a separate output file leaves its source untouched.
    TempDir dir;
    write_file(dir / "in.txt", input);
    run(job, dir / "in.txt", (dir / "out.txt").u16string());
    EXPECT_EQ(read_file(dir / "in.txt"), input);
    return read_file(dir / "out.txt");
}

// Entry 0 of `ichi` is a filler, and the three key parts sit at 1 to 3. A negative field number
// sorts that part descending, and 0 leaves it unused. `startrec` counts from 1, so 2 keeps one
// header record in place.
Job csv(std::int32_t p1, std::int32_t p2 = 0, std::int32_t p3 = 0, std::int32_t startrec = 1) {
    Job job;
    job.ichi = {0, p1, p2, p3};
    job.startrec = startrec;
    return job;
}

// Positions and lengths are in bytes, with entry 0 again a filler and the third part unused. The
// sign of a position gives the direction, and length 0 takes the rest of the record.
Job text(std::int32_t p1, std::int32_t l1, std::int32_t p2 = 0, std::int32_t l2 = 0) {
    Job job;
    job.type = u"TEXT";
    job.ichi = {0, p1, p2, 0};
    job.len = {0, l1, l2, 0};
    return job;
}

struct OutputCase {
    const char* what;
    Job job;
    std::string_view input;
    std::string_view output;
};

TEST(SortJob, OutputOrderAndBytes) {
    // Keys compare by UTF-16 units, not by file bytes: 8A BF is U+6F22 and 82 4F is U+FF10, so 8A
    // BF comes first although its lead byte is higher. Output bytes are taken from the input, not
    // encoded again: 87 90 and 81 E0 both decode to U+2252, yet each comes out as it went in.
    // Equal keys do not keep their input order. Exchanging 1 2 3 4 5 around the middle gives 5 4 3
    // 2 1, then exchanging within each half gives 4 5 3 1 2. Lower-case "csv" is not taken as CSV,
    // so its three records all tie and end up as 3 2 1.
    const OutputCase cases[] = {
        {"by field 2", csv(2), "x,3\r\ny,1\r\nz,2\r\n", "y,1\r\nz,2\r\nx,3\r\n"},
        {"two keys", csv(1, 2), "b,2\r\na,9\r\nb,1\r\n", "a,9\r\nb,1\r\nb,2\r\n"},
        {"descending", csv(-1), "a\r\nc\r\nb\r\n", "c\r\nb\r\na\r\n"},
        {"descending, shorter last", csv(-1), "ab\r\na\r\nb\r\n", "b\r\nab\r\na\r\n"},
        {"descending, missing part last", csv(1, -2), "a,x\r\na\r\na,y\r\n", "a,y\r\na,x\r\na\r\n"},
        {"records without a line end or with LF or CR", csv(1), "c\nb\ra", "a\r\nb\r\nc\r\n"},
        {"double CR LF at the end", csv(1), "b\r\n\r\n", "\r\nb\r\n"},
        {"record that does not round-trip", csv(2), "\x87\x90,2\r\n\x81\xE0,1\r\n", "\x81\xE0,1\r\n\x87\x90,2\r\n"},
        {"invalid bytes", csv(2), "\xFF\x82,2\r\n\x80\xA0\xFD,1\r\n", "\x80\xA0\xFD,1\r\n\xFF\x82,2\r\n"},
        {"binary order", csv(1), "b\r\nB\r\n\x82\x4F\r\n\x8A\xBF\r\n", "B\r\nb\r\n\x8A\xBF\r\n\x82\x4F\r\n"},
        {"header stays on top", csv(1, 0, 0, 2), "h\r\nb\r\na\r\n", "h\r\na\r\nb\r\n"},
        {"header only", csv(1, 0, 0, 2), "h\r\n", "h\r\n"},
        {"empty input", csv(1), "", ""},
        {"equal keys", csv(0), "1\r\n2\r\n3\r\n4\r\n5\r\n", "4\r\n5\r\n3\r\n1\r\n2\r\n"},
        {"other type", [] { Job j = csv(1); j.type = u"csv"; return j; }(), "1\r\n2\r\n3\r\n", "3\r\n2\r\n1\r\n"},
        {"start record 0 leaves nothing out", csv(1, 0, 0, 0), "b\r\na\r\n", "a\r\nb\r\n"},
        {"byte ranges", text(3, 2), "xx20\r\nyy10\r\nzz15\r\n", "yy10\r\nzz15\r\nxx20\r\n"},
        {"double-byte range", text(3, 2), "\x82\xA0\x82\xA4\r\n\x82\xA0\x82\xA2\r\n", "\x82\xA0\x82\xA2\r\n\x82\xA0\x82\xA4\r\n"},
        {"descending range", text(-1, 1), "a1\r\nb2\r\n", "b2\r\na1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sorted(c.job, c.input), c.output);
    }
}

// The output as the plain pieces give it: the scanner, the key builder, the ordering over
// strings, and each record's bytes with CR LF.
std::string reference_output(const Job& job, std::string_view input) {
    // Type and key parts go through the same conversions from the job's own fields, so both sides
    // of a comparison start from one description of the keys.
    dravik::KeyBuilder builder(dravik::file_type(job.type), dravik::key_parts({job.ichi, job.len}));
    dravik::RecordScanner scanner(input);
    // Entry 0 is a filler in both lists, which makes list index k the record's number counted from
    // 1. The two lists must grow together, because the ordering moves a key and its offset as a
    // pair.
    std::vector<std::u16string> keys{u""};
    std::vector<std::int64_t> offsets{0};
    std::string_view record;
    while (scanner.next(record)) {
        keys.emplace_back(builder.build(record));
        offsets.push_back(record.data() - input.data());
    }
    // A start record of 0 is raised to 1 so that the filler is never moved. The upper bound is the
    // last index; with no records the range is 1 to 0 and nothing is sorted.
    dravik::prc_quicksort(keys, offsets, std::max(job.startrec, 1),
                          static_cast<std::int64_t>(keys.size()) - 1);
    std::string output;
    for (std::size_t k = 1; k < offsets.size(); ++k) {
        const char* begin = input.data() + offsets[k];
        // Only offsets are kept, so each record's end is searched for again. A record that ended
        // in LF or CR, or in nothing, therefore also leaves with CR LF.
        output.append(begin, dravik::find_line_end(begin, input.data() + input.size()));
        output += "\r\n";
    }
    return output;
}

// Ties are frequent here and their order is compared too, so the engine has to reproduce the
// exchanges of `prc_quicksort`, not merely some valid sorted order.
TEST(SortJob, RandomFilesComeOutAsThePiecesOrderThem) {
    static const std::string_view pieces[] = {",", ",", "\"", " ", "a", "b", "c", "aa", "\x82\xA0",
                                              "\x87\x90", "\xFF", "\x82", "abcdefgh", "\t"};
    static const std::string_view line_ends[] = {"\r\n", "\n", "\r"};
    std::mt19937 random(2024);
    for (int round = 0; round < 40; ++round) {
        std::string input;
        const auto records = random() % 300;
        for (unsigned r = 0; r < records; ++r) {
            const auto length = random() % 12;
            for (unsigned i = 0; i < length; ++i) input += pieces[random() % std::size(pieces)];
            // The last record lacks a line end about half the time. The file can hold fewer
            // records than `records` says: an empty record between a CR and an LF merges them into
            // a single line end. This does no harm, because both sides scan the same bytes.
            if (r + 1 < records || random() % 2) input += line_ends[random() % std::size(line_ends)];
        }
        // Odd rounds use csv keys and even rounds text keys. The cast to a signed type comes
        // before the subtraction, so first positions run from -2 to 2 or from -4 to 4, covering
        // descending, unused and ascending parts.
        Job job = round % 2 ? csv(static_cast<std::int32_t>(random() % 5) - 2,
                                  static_cast<std::int32_t>(random() % 4),
                                  static_cast<std::int32_t>(random() % 4),
                                  static_cast<std::int32_t>(random() % 3))
                            : text(static_cast<std::int32_t>(random() % 9) - 4,
                                   static_cast<std::int32_t>(random() % 3),
                                   static_cast<std::int32_t>(random() % 9),
                                   static_cast<std::int32_t>(random() % 6));
        ASSERT_EQ(sorted(job, input), reference_output(job, input)) << "round " << round;
    }
}

// Keys that share long beginnings and differ anywhere, also across the engine's eight-byte
// steps through a key, or only in their length.
TEST(SortJob, KeysWithLongSharedBeginningsOrderLikeTheirUnits) {
    std::mt19937 random(5);
    std::string input;
    for (int r = 0; r < 2000; ++r) {
        std::string line(static_cast<std::size_t>(random() % 26), 'a');
        for (char& c : line) c = random() % 8 == 0 ? 'b' : 'a';
        if (random() % 5 == 0) line += "\x82\xA0";
        input += line + "\r\n";
    }
    // The third job takes bytes 3 to 21. Lines shorter than three bytes have nothing there, and a
    // line of twenty letters followed by あ has the character cut after its lead byte.
    for (const Job& job : {text(1, 0), text(-1, 0), text(3, 19)})
        EXPECT_EQ(sorted(job, input), reference_output(job, input));
}

// Keys from few distinct characters let the engine pack more of each key into its cached
// prefix than keys from thousands of them; both must order alike.
TEST(SortJob, KeysOfFewOrManyDistinctCharactersOrderLikeTheirUnits) {
    std::mt19937 random(11);
    std::string few;
    std::string many;
    for (int r = 0; r < 3000; ++r) {
        // Seven letters from "ab" allow only 128 different lines, so 3000 records contain many
        // equal keys. The other text pairs lead bytes 0x88 to 0x9F with second bytes 0x40 to 0xFC.
        // Some pairs are not valid characters, but none of these bytes is a CR, LF, comma or
        // quote, so each line stays one record with one field.
        for (int i = 0; i < 7; ++i) {
            few += "ab"[random() % 2];
            many += static_cast<char>(0x88 + random() % 0x18);
            many += static_cast<char>(0x40 + random() % 0xBD);
        }
        few += "\r\n";
        many += "\r\n";
    }
    for (const std::string& input : {few, many})
        for (const Job& job : {text(1, 0), text(-3, 6, 1, 2), csv(1)})
            EXPECT_EQ(sorted(job, input), reference_output(job, input));
}

TEST(SortJob, MegabyteLongLinesSort) {
    // The two long keys agree for a full mebibyte and differ only in the digit after it, so a
    // comparison that stopped early would see a tie. The input has them in descending order, so
    // the ascending job has to swap them.
    const std::string body(std::size_t{1} << 20, 'y');
    const std::string first = body + "1,x";
    const std::string second = body + "2,x";
    const std::string input = "z,1\r\n" + second + "\r\n" + first + "\r\na,1\r\n";
    EXPECT_EQ(sorted(csv(1), input), "a,1\r\n" + first + "\r\n" + second + "\r\nz,1\r\n");
    EXPECT_EQ(sorted(text(-1, 0), input), "z,1\r\n" + second + "\r\n" + first + "\r\na,1\r\n");
}

// The scan reads the file 96 KiB at a time: records whose line ends lie on either side of that
// size, a CR LF split by it among them, and records longer than it.
TEST(SortJob, RecordsAroundTheScanBufferSize) {
    constexpr std::size_t buffer = std::size_t{96} << 10;
    for (const std::string_view line_end : {"\r\n", "\r", "\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(line_end)));
        std::string input;
        // The long records carry the keys 12 down to 7 as their lengths grow, and `resize` pads
        // them with 'r' to the exact length. The short record after each one shows whether
        // scanning resumes at the right byte.
        for (std::size_t length = buffer - 3; length <= buffer + 2; ++length) {
            std::string record = std::to_string(buffer + 9 - length) + ",";
            record.resize(length, 'r');
            input += record;
            input += line_end;
            input += std::to_string(length % 7) + ",short";
            input += line_end;
        }
        // Bytes 2 to 4 are ",sh" in all the short records and ",rr" in the long ones numbered 7 to
        // 9, so the second job also compares the order of ties.
        for (const Job& job : {csv(1), text(-2, 3)}) EXPECT_EQ(sorted(job, input), reference_output(job, input));
    }
}

TEST(SortJob, YieldsAfterScanOrderingExchangesRecordsAndLongRecordBlocks) {
    TempDir dir;
    // One exchange; the last record takes four 64 KiB blocks.
    write_file(dir / "in.txt", "b\r\na\r\n" + std::string(200000, 'z') + "\r\n");
    std::string events;
    EngineHooks hooks;
    hooks.yield = [&] { events += 'Y'; };
    // Indexing "SOW" relies on the enum values being 0 for scan, 1 for order and 2 for write.
    // Reordering `Phase` would change the letters.
    hooks.phase_finished = [&](Phase phase) { events += "SOW"[static_cast<int>(phase)]; };
    run(csv(1), dir / "in.txt", (dir / "out.txt").u16string(), hooks);
    // 64 KiB scanned (once, after z); scan ends, yield; one exchange; ordering ends, yield;
    // records a and b; 3 blocks and the end of z; the write ends.
    EXPECT_EQ(events, "Y" "SY" "Y" "OY" "YY" "YYYY" "W");
}

TEST(SortJob, ReportsProgressOfEachPhase) {
    TempDir dir;
    std::string input;
    // 7919 and 5000 have no common factor, so the numbers 0 to 4999 each appear once in scattered
    // order. There are no ties, and the ordering has real work to report.
    for (int i = 0; i < 5000; ++i) input += std::to_string((i * 7919) % 5000) + "\r\n";
    write_file(dir / "in.txt", input);
    struct Call {
        Phase phase;
        std::uint64_t done, total;
    };
    std::vector<Call> calls;
    EngineHooks hooks;
    hooks.progress = [&](Phase phase, std::uint64_t done, std::uint64_t total) {
        calls.push_back({phase, done, total});
    };
    run(csv(1), dir / "in.txt", (dir / "out.txt").u16string(), hooks);
    // The scan counts bytes, while ordering and writing count records.
    const std::pair<Phase, std::uint64_t> phases[] = {
        {Phase::scan, input.size()}, {Phase::order, 5000}, {Phase::write, 5000}};
    std::size_t at = 0;
    // `at` runs on through all three phases, so the calls must come in one unbroken block per
    // phase. Each block starts at 0, never goes back and ends at its total. The bounds on the
    // count keep reports regular without one for every record.
    for (const auto& [phase, total] : phases) {
        ASSERT_LT(at, calls.size());
        EXPECT_EQ(calls[at].phase, phase);
        EXPECT_EQ(calls[at].done, 0u);
        std::size_t count = 0;
        std::uint64_t done = 0;
        for (; at < calls.size() && calls[at].phase == phase; ++at, ++count) {
            EXPECT_EQ(calls[at].total, total);
            EXPECT_GE(calls[at].done, done);
            done = calls[at].done;
        }
        EXPECT_EQ(done, total);
        EXPECT_GT(count, 20u);
        EXPECT_LE(count, 103u);
    }
    // A call left over here would mean a phase was reported again or out of turn.
    EXPECT_EQ(at, calls.size());
}

// A type of the test's own, so catching it shows that what the hook threw reached the caller
// rather than an error raised by the engine.
struct Cancel {};

TEST(SortJob, CancelAtAnyYieldLeavesEveryFileAsItWas) {
    // Seven yields: after the scan, one exchange, after the ordering, four records.
    const std::string input = "c,1\r\na,2\r\nb,3\r\na,4\r\n";
    {
        TempDir dir;
        write_file(dir / "in.txt", input);
        int yields = 0;
        EngineHooks counting;
        counting.yield = [&] { ++yields; };
        run(csv(1), dir / "in.txt", (dir / "out.txt").u16string(), counting);
        // The loop below relies on this number: with fewer yields a late `cancel_at` would never
        // throw, and with more the last ones would go untested.
        ASSERT_EQ(yields, 7);
    }
    for (int cancel_at = 0; cancel_at < 7; ++cancel_at) {
        for (const bool in_place : {false, true}) {
            SCOPED_TRACE(testing::Message() << "yield " << cancel_at << (in_place ? " in place" : ""));
            TempDir dir;
            // Declared after `dir`, so it is destroyed before the directory object.
            CurrentDir cwd(dir.path());
            write_file(dir / "in.txt", input);
            write_file(dir / "out.txt", "old");
            int yields = 0;
            EngineHooks hooks;
            hooks.yield = [&] {
                // The old value is compared, so `cancel_at` 0 throws at the very first yield.
                if (yields++ == cancel_at) throw Cancel{};
            };
            // An empty output name makes the job write over its input. That is the harder case,
            // since the original must survive a cancel during the writing of records.
            EXPECT_THROW(run(csv(1), dir / "in.txt", in_place ? u"" : (dir / "out.txt").u16string(), hooks),
                         Cancel);
            EXPECT_EQ(read_file(dir / "in.txt"), input);
            EXPECT_EQ(read_file(dir / "out.txt"), "old");
            // The exact listing also catches a temporary file left behind after the exception.
            EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"in.txt", "out.txt"}));
        }
    }
}

}  // namespace

// The scan alone, in the lists of the program's own manner: entry 0 stays, one key and one
// offset per record, a last line without its line end included.
TEST(ReadKeys, OneKeyAndOffsetPerRecord) {
    TempDir dir;
    write_file(dir / "in.csv", "ab\r\n\x82\xa0\r\n\r\nx");
    std::vector<std::u16string> keys{u""};
    std::vector<std::int64_t> offsets{0};
    // The returned count leaves out entry 0, so it is one less than the size of either list.
    const std::int32_t count = dravik::fnc_readkeys(keys, offsets, (dir / "in.csv").u16string(),
                                                    u"CSV", {0, 1, 0, 0}, {});
    EXPECT_EQ(count, 4);
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 0, 4, 8, 10}));
    // Each key ends in three U+0000 units, here with only the first part filled. The lengths are
    // passed explicitly because building a string from the literal alone would stop at the first
    // of them.
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"", std::u16string(u"ab\0\0\0", 5),
                                                 std::u16string(u"あ\0\0\0", 4),
                                                 std::u16string(3, u'\0'),
                                                 std::u16string(u"x\0\0\0", 4)}));
    // A file that cannot be found is reported by exception, not by a count of 0.
    EXPECT_THROW(dravik::fnc_readkeys(keys, offsets, (dir / "missing.csv").u16string(), u"CSV",
                                      {}, {}),
                 dravik::SortError);
}
