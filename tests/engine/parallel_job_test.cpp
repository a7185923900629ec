// Whole sort jobs on several threads: the same bytes for every thread count, and a cancel in
// any phase while the workers run.

#include "engine_test_support.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <random>
#include <string>

namespace {

using namespace dravik::testing;
using dravik::EngineHooks;
using dravik::FileType;
using dravik::Phase;
using dravik::SortRequest;

// Large enough for the job to use its workers: records with few distinct keys, every kind of
// line end, empty lines, and a last line without its line end.
std::string many_records(std::uint32_t seed, std::size_t count = 90000) {
    std::mt19937 random(seed);
    static constexpr const char* ends[] = {"\r\n", "\r", "\n"};
    std::string input;
    for (std::size_t r = 0; r < count; ++r) {
        if (random() % 500 == 0) {
            input += "\r\n";
            continue;
        }
        input += std::to_string(random() % 50) + "," + std::to_string(random() % 7) + ",abc" +
                 std::to_string(r) + ends[random() % 3];
    }
    return input + "9,9,last";
}

SortRequest request(FileType type, std::int64_t position, std::int64_t length, bool descending,
                    std::int64_t first_sorted_record) {
    SortRequest job;
    job.type = type;
    job.first_sorted_record = first_sorted_record;
    job.keys[0] = {position, length, descending};
    job.keys[1] = {type == FileType::csv ? 2 : 3, type == FileType::csv ? 0 : 1, !descending};
    return job;
}

struct JobCase {
    const char* what;
    SortRequest job;
};

TEST(ParallelJob, EveryThreadCountWritesTheSameBytes) {
    const JobCase cases[] = {
        {"CSV", request(FileType::csv, 1, 0, false, 1)},
        {"CSV with a header, descending first part", request(FileType::csv, 1, 0, true, 2)},
        {"TEXT", request(FileType::text, 1, 2, false, 1)},
        {"TEXT with two header lines, descending", request(FileType::text, 2, 3, true, 3)},
        {"no type", request(FileType::none, 0, 0, false, 1)},
    };
    const std::string input = many_records(5);
    ASSERT_GT(input.size(), std::size_t{1} << 20);  // the size from which a job uses workers
    for (const auto& c : cases) {
        for (const bool in_place : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (in_place ? ", in place" : ""));
            std::string expected;
            for (const unsigned threads : {1u, 2u, 3u, 8u, 33u}) {
                SCOPED_TRACE(testing::Message() << threads << " threads");
                TempDir dir;
                CurrentDir cwd(dir.path());
                write_file(dir / "in.txt", input);
                SortRequest job = c.job;
                job.input_file = (dir / "in.txt").u16string();
                job.output_file = in_place ? u"" : (dir / "out.txt").u16string();
                job.threads = threads;
                dravik::run_sort(job);
                const std::string output = read_file(dir / (in_place ? "in.txt" : "out.txt"));
                if (in_place) EXPECT_EQ(read_file(dir / "DRAVIK.TMP"), output);
                if (threads == 1) expected = output;
                ASSERT_EQ(output.size(), expected.size());
                ASSERT_TRUE(output == expected);
            }
        }
    }
}

struct Cancel {};

TEST(ParallelJob, CancelInEveryPhaseStopsTheWorkersAndLeavesEveryFileAsItWas) {
    const std::string input = many_records(11);
    for (const Phase phase : {Phase::order, Phase::write}) {
        // The first yield of a phase comes as its first workers start, the second one later.
        for (const int yield_in_phase : {1, 2}) {
            for (const bool in_place : {false, true}) {
                SCOPED_TRACE(testing::Message() << "phase " << static_cast<int>(phase) << ", yield "
                                                << yield_in_phase << (in_place ? ", in place" : ""));
                TempDir dir;
                CurrentDir cwd(dir.path());
                write_file(dir / "in.txt", input);
                write_file(dir / "out.txt", "old");
                bool running = false;   // `phase` has begun and not ended
                bool finished = false;  // `phase` has ended
                int yields = 0;
                EngineHooks hooks;
                hooks.progress = [&](Phase now, std::uint64_t, std::uint64_t) {
                    if (now == phase && !finished) running = true;
                };
                hooks.phase_finished = [&](Phase now) {
                    if (now == phase) finished = true;
                };
                hooks.yield = [&] {
                    if (running && !finished && ++yields == yield_in_phase) throw Cancel{};
                };
                SortRequest job = request(FileType::csv, 1, 0, false, 1);
                job.input_file = (dir / "in.txt").u16string();
                job.output_file = in_place ? u"" : (dir / "out.txt").u16string();
                job.threads = 4;
                EXPECT_THROW(dravik::run_sort(job, hooks), Cancel);
                EXPECT_EQ(yields, yield_in_phase);
                EXPECT_FALSE(finished);
                EXPECT_TRUE(read_file(dir / "in.txt") == input);
                EXPECT_EQ(read_file(dir / "out.txt"), "old");
                EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"in.txt", "out.txt"}));
            }
        }
    }
}

}  // namespace
