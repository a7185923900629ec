// Whole sort jobs on several threads: the same bytes for every thread count, and a cancel in
// any phase while the workers run.

#include "engine_test_support.hpp"

#include <gtest/gtest.h>

#include "parallel.hpp"
#include "platform.hpp"
#include "sort_job.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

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
    bool in_place = false;
    bool mark = false;  // the input begins with the UTF-8 byte order mark
};

SortRequest utf8(SortRequest job) {
    job.encoding = dravik::Encoding::utf8;
    return job;
}

// The output for each thread count against the output of one thread.
TEST(ParallelJob, EveryThreadCountWritesTheSameBytes) {
    const JobCase cases[] = {
        {"CSV", request(FileType::csv, 1, 0, false, 1)},
        {"CSV with a header, descending first part, in place", request(FileType::csv, 1, 0, true, 2), true},
        {"TEXT", request(FileType::text, 1, 2, false, 1)},
        {"TEXT with two header lines, descending, in place", request(FileType::text, 2, 3, true, 3), true},
        {"no type", request(FileType::none, 0, 0, false, 1)},
        {"UTF-8 with its byte order mark, in place", utf8(request(FileType::csv, 1, 0, false, 1)), true, true},
    };
    const std::string records = many_records(5);
    ASSERT_GT(records.size(), std::size_t{1} << 20);  // the size from which a job uses workers
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = (c.mark ? "\xEF\xBB\xBF" : "") + records;
        std::string expected;
        for (const unsigned threads : {1u, 2u, 3u, 8u, 33u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            TempDir dir;
            CurrentDir cwd(dir.path());
            write_file(dir / "in.txt", input);
            SortRequest job = c.job;
            job.input_file = (dir / "in.txt").u16string();
            job.output_file = c.in_place ? u"" : (dir / "out.txt").u16string();
            job.threads = threads;
            dravik::detail::run_sort_as_if(job, threads);
            const std::string output = read_file(dir / (c.in_place ? "in.txt" : "out.txt"));
            if (c.in_place) {
                EXPECT_TRUE(read_file(dir / "DRAVIK.TMP") == output);
            }
            if (threads == 1) expected = output;
            ASSERT_EQ(output.size(), expected.size());
            ASSERT_TRUE(output == expected);
        }
    }
}

// The scan splits the file among its workers at record starts, each split looked for from an
// even share of the bytes: with 13 workers on a file of 13 * share bytes, from byte w * share.
// One file puts a different line end on each of those bytes.
TEST(ParallelJob, ChunksSplitAtRecordStartsWhateverLineEndIsThere) {
    struct SplitCase {
        const char* what;
        std::string_view pattern;
        std::size_t at;  // the pattern's byte on the split
    };
    const SplitCase cases[] = {
        {"the CR of a CR LF", "a,1\r\nb,2\r\n", 3},
        {"the LF of a CR LF", "a,1\r\nb,2\r\n", 4},
        {"the record after a CR LF", "a,1\r\nb,2\r\n", 5},
        {"a lone CR", "a,1\rb,2\r\n", 3},
        {"the record after a lone CR", "a,1\rb,2\r\n", 4},
        {"a lone LF", "a,1\nb,2\n", 3},
        {"the record after a lone LF", "a,1\nb,2\n", 4},
        {"a CR before a CR LF", "a,1\r\r\nb\r\n", 3},
        {"the CR of a CR LF after a CR", "a,1\r\r\nb\r\n", 4},
        {"the LF of a CR LF after a CR", "a,1\r\r\nb\r\n", 5},
        {"an LF before a CR", "a,1\n\rb\r\n", 3},
        {"a CR after an LF", "a,1\n\rb\r\n", 4},
    };
    constexpr unsigned threads = std::size(cases) + 1;
    constexpr std::size_t share = std::size_t{90} << 10;
    std::mt19937 random(17);
    std::string input;
    // Records up to byte `end`, the last one taking what is left, with its CR LF.
    const auto fill_to = [&](std::size_t end) {
        while (input.size() + 40 < end) input += std::to_string(random() % 1000) + ",f\r\n";
        input += "z" + std::string(end - input.size() - 3, 'p') + "\r\n";
    };
    for (std::size_t w = 1; w < threads; ++w) {
        const SplitCase& c = cases[w - 1];
        fill_to(w * share - c.at);
        input += c.pattern;
    }
    fill_to(threads * share);
    ASSERT_GT(input.size(), std::size_t{1} << 20);  // the size from which a job uses workers
    for (std::size_t w = 1; w < threads; ++w)
        ASSERT_EQ(input[w * share], cases[w - 1].pattern[cases[w - 1].at]) << cases[w - 1].what;

    std::string outputs[2];
    for (const unsigned count : {1u, threads}) {
        TempDir dir;
        write_file(dir / "in.txt", input);
        SortRequest job = request(FileType::csv, 1, 0, false, 1);
        job.input_file = (dir / "in.txt").u16string();
        job.output_file = (dir / "out.txt").u16string();
        job.threads = count;
        dravik::detail::run_sort_as_if(job, count);
        outputs[count == 1 ? 0 : 1] = read_file(dir / "out.txt");
    }
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    EXPECT_TRUE(outputs[0] == outputs[1]);
}

TEST(ParallelJob, ThreadsAreAsManyAsAreUseful) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    struct Case {
        unsigned requested;
        std::uint64_t bytes;
        unsigned processors;
        unsigned used;
    };
    const Case cases[] = {
        {0, 64 * mib, 8, 8},             // one per processor
        {3, 64 * mib, 8, 3},             // as asked
        {2147483647, 64 * mib, 8, 8},    // no more than the processors
        {100000, 64 * mib, 1, 1},
        {0, mib - 1, 8, 1},              // a small file on the calling thread alone
        {16, 2 * mib, 64, 16},           // no more than one per 64 KiB
        {0, 2 * mib, 64, 32},
        {2147483647, mib, 2147483647u, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dravik::detail::useful_threads(c.requested, c.bytes, c.processors), c.used)
            << c.requested << " asked, " << c.bytes << " bytes, " << c.processors << " processors";
}

#ifndef _WIN32
// However many threads are asked for, a job uses no more than there are processors, with the
// same output: within a limit of address space that a thread (or an array entry) for each one
// asked for would break at once.
TEST(ParallelJob, UsesNoMoreThreadsThanProcessorsWhateverIsAsked) {
    TempDir dir;
    write_file(dir / "in.txt", many_records(7));
    SortRequest job = request(FileType::csv, 1, 0, false, 1);
    job.input_file = (dir / "in.txt").u16string();
    job.output_file = (dir / "one.txt").u16string();
    job.threads = 1;
    dravik::run_sort(job);
    const std::string expected = read_file(dir / "one.txt");
    const unsigned processors = dravik::platform::processor_count();
    for (const unsigned asked : {processors + 1, 100000u, 2147483647u}) {
        SCOPED_TRACE(testing::Message() << asked << " threads asked for");
        const ChildEnd child = run_in_child([&] {
            if (!limit_address_space(std::uint64_t{3} << 30)) return 5;
            std::size_t most_threads = 0;
            EngineHooks hooks;
            // The calling thread yields while the workers run.
            hooks.yield = [&] {
                const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
                most_threads = std::max<std::size_t>(
                    most_threads, static_cast<std::size_t>(std::distance(begin(tasks), end(tasks))));
            };
            job.output_file = (dir / "many.txt").u16string();
            job.threads = asked;
            dravik::run_sort(job, hooks);
            if (read_file(dir / "many.txt") != expected) return 3;
            return most_threads <= processors + 1 ? 0 : 4;
        });
        if (child.exit_code == 5) GTEST_SKIP() << "no limit of address space under a sanitizer";
        EXPECT_EQ(child.exit_code, 0) << "1: the job failed, 3: other output, 4: more threads than processors";
    }
}
#endif

struct Cancel {};

TEST(ParallelJob, CancelInEveryPhaseStopsTheWorkersAndLeavesEveryFileAsItWas) {
    const std::string input = many_records(11);
    for (const Phase phase : {Phase::scan, Phase::order, Phase::write}) {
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
                EXPECT_THROW(dravik::detail::run_sort_as_if(job, 4, hooks), Cancel);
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

namespace {

// A worker with nothing to do waits for work or for the run to stop; a stop, whether a worker
// failed or the yield cancelled the run, wakes it at once instead of at its next look.
TEST(ParallelWorkers, AStopWakesAWorkerThatWaitsForWork) {
    using dravik::detail::WorkShare;
    const struct {
        const char* name;
        bool cancel_by_yield;
    } cases[] = {{"a worker fails", false}, {"the yield cancels", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::condition_variable more;
        std::atomic<bool> waiting{false};
        dravik::EngineHooks hooks;
        hooks.yield = [&] {
            if (c.cancel_by_yield && waiting) throw std::runtime_error("cancelled");
        };
        auto finished = std::make_shared<std::promise<std::string>>();
        std::future<std::string> outcome = finished->get_future();
        // On a thread of its own, so that a run that never ends fails the test instead of
        // holding it.
        std::thread([&, finished] {
            try {
                dravik::detail::run_workers(2, hooks, nullptr, 0, [&](unsigned w, WorkShare& share) {
                    if (w == 0) {
                        std::unique_lock lock(mutex);
                        waiting = true;
                        share.wait(lock, more, [] { return false; });
                    } else if (!c.cancel_by_yield) {
                        while (!waiting) std::this_thread::yield();
                        throw std::runtime_error("failed");
                    }
                }, {&mutex, &more});
                finished->set_value("ended");
            } catch (const std::exception& error) {
                finished->set_value(error.what());
            }
        }).detach();
        ASSERT_TRUE(outcome.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
            << "the run has not ended: the waiting worker was not woken";
        EXPECT_EQ(outcome.get(), c.cancel_by_yield ? "cancelled" : "failed");
    }
}

// The last report of the write comes when every record is written; the flush and the renames
// are left then, and take a while on a large file: the job still yields, and a cancel then
// leaves every file as it was.
TEST(ParallelJob, ACancelAfterTheLastRecordIsWrittenLeavesEveryFileAsItWas) {
    const std::string input = many_records(12);
    for (const unsigned threads : {1u, 4u}) {
        for (const bool in_place : {false, true}) {
            SCOPED_TRACE(testing::Message() << threads << " threads" << (in_place ? ", in place" : ""));
            TempDir dir;
            CurrentDir cwd(dir.path());
            write_file(dir / "in.txt", input);
            write_file(dir / "out.txt", "old");
            bool written = false;
            EngineHooks hooks;
            hooks.progress = [&](Phase phase, std::uint64_t done, std::uint64_t total) {
                if (phase == Phase::write && done == total) written = true;
            };
            hooks.yield = [&] {
                if (written) throw Cancel{};
            };
            SortRequest job = request(FileType::csv, 1, 0, false, 1);
            job.input_file = (dir / "in.txt").u16string();
            job.output_file = in_place ? u"" : (dir / "out.txt").u16string();
            job.threads = threads;
            EXPECT_THROW(dravik::run_sort(job, hooks), Cancel);
            EXPECT_TRUE(read_file(dir / "in.txt") == input);
            EXPECT_TRUE(read_file(dir / "out.txt") == "old") << "the output unchanged";
            EXPECT_EQ(names_once_settled(dir.path(), {"in.txt", "out.txt"}), (std::set<std::string>{"in.txt", "out.txt"}));
        }
    }
}

// A large job on one thread orders its keys as the sequential job does; keys already in order
// are hardly ever exchanged, and the job yields while it compares them all the same.
TEST(ParallelJob, ALargeJobOnOneThreadYieldsWhileItOrdersKeysAlreadyInOrder) {
    std::string input;
    for (int r = 0; r < 120000; ++r) input += std::to_string(1000000 + r) + ",sorted\r\n";
    ASSERT_GT(input.size(), std::size_t{1} << 20);
    TempDir dir;
    write_file(dir / "in.txt", input);
    bool ordering = false;
    int yields = 0;
    EngineHooks hooks;
    hooks.progress = [&](Phase phase, std::uint64_t, std::uint64_t) { ordering = phase == Phase::order; };
    hooks.phase_finished = [&](Phase) { ordering = false; };
    hooks.yield = [&] { yields += ordering; };
    SortRequest job = request(FileType::csv, 1, 0, false, 1);
    job.input_file = (dir / "in.txt").u16string();
    job.output_file = (dir / "out.txt").u16string();
    job.threads = 1;
    dravik::run_sort(job, hooks);
    EXPECT_TRUE(read_file(dir / "out.txt") == input);
    EXPECT_GE(yields, 1);
}

}  // namespace

namespace {

// However long the input takes to come in (Windows reads it into memory rather than mapping
// it), the job yields from its start: the window can show its progress and take a cancel. The
// first yield comes well before the time it takes to read the file once.
TEST(ParallelJob, AJobOnALargeInputYieldsFromItsStart) {
    using Clock = std::chrono::steady_clock;
    std::string block;
    for (int r = 0; block.size() < (std::size_t{1} << 20); ++r)
        block += std::to_string((r * 7919) % 100000) + ",a record of some length to be read\r\n";
    std::string input;
    for (int copy = 0; copy < 24; ++copy) input += block;
    TempDir dir;
    write_file(dir / "in.txt", input);
    // Read in one call into new memory, as a program reads a whole file at its fastest.
    Clock::duration reading = Clock::duration::max();
    for (int turn = 0; turn < 2; ++turn) {
        const Clock::time_point before = Clock::now();
        const auto copy = std::make_unique_for_overwrite<char[]>(input.size());
        std::FILE* file = std::fopen((dir / "in.txt").string().c_str(), "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fread(copy.get(), 1, input.size(), file), input.size());
        std::fclose(file);
        reading = std::min(reading, Clock::now() - before);
    }
    // The first yield stops the job: the earliest of three, so that a moment of a busy machine
    // does not count.
    Clock::duration first_yield = Clock::duration::max();
    for (int turn = 0; turn < 3; ++turn) {
        Clock::time_point start;
        EngineHooks hooks;
        hooks.yield = [&] {
            first_yield = std::min(first_yield, Clock::now() - start);
            throw Cancel{};
        };
        SortRequest job = request(FileType::csv, 1, 0, false, 1);
        job.input_file = (dir / "in.txt").u16string();
        job.output_file = (dir / "out.txt").u16string();
        job.threads = 4;
        start = Clock::now();
        EXPECT_THROW(dravik::run_sort(job, hooks), Cancel);
    }
    EXPECT_LT(first_yield, reading / 3)
        << "the first yield after " << std::chrono::duration<double>(first_yield).count()
        << " s; reading the file takes " << std::chrono::duration<double>(reading).count() << " s";
}

}  // namespace
