// Jobs over their memory budget, sorted through scratch files: the same bytes as in memory for
// every budget and thread count, the passes reported, a cancel in every pass, the route rule.
// Tiny budgets stand for files larger than memory, so the files stay small.

#include "adversary.hpp"
#include "bounded_sort.hpp"
#include "engine_test_support.hpp"
#include "sort_job.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace dravik::testing;
using dravik::EngineHooks;
using dravik::Encoding;
using dravik::FileType;
using dravik::KeyPart;
using dravik::KeyType;
using dravik::Phase;
using dravik::SortRequest;

// The jobs run as on a machine of this many processors, so that the threads they ask for are
// theirs on any machine.
constexpr unsigned machine_processors = 8;

// What one job wrote and reported.
struct Outcome {
    std::string output;
    std::string scratch_copy;  // "DRAVIK.TMP" of an in-place job
    unsigned passes = 0;       // the ordering's passes, 0 for a job in memory
    std::vector<Phase> phases;  // in the order they finished
    dravik::SortResult result;
};

// Runs `job` on `input` in a fresh folder, with `memory` (0: the budget of the machine).
Outcome run_job(SortRequest job, std::string_view input, bool in_place, std::uint64_t memory,
                unsigned threads) {
    TempDir dir;
    CurrentDir cwd(dir.path());
    write_file(dir / "in.txt", input);
    job.input_file = (dir / "in.txt").u16string();
    job.output_file = in_place ? u"" : (dir / "out.txt").u16string();
    job.memory = memory;
    job.threads = threads;
    Outcome outcome;
    EngineHooks hooks;
    unsigned last_pass = 0;
    hooks.pass_started = [&](Phase phase, unsigned pass, unsigned passes) {
        EXPECT_EQ(phase, Phase::order);
        EXPECT_EQ(pass, last_pass + 1);
        EXPECT_GE(passes, pass);
        last_pass = pass;
    };
    hooks.phase_finished = [&](Phase phase) { outcome.phases.push_back(phase); };
    outcome.result = dravik::detail::run_sort_as_if(job, machine_processors, hooks);
    outcome.passes = last_pass;
    outcome.output = read_file(dir / (in_place ? "in.txt" : "out.txt"));
    if (in_place) outcome.scratch_copy = read_file(dir / "DRAVIK.TMP");
    // Nothing of the job's own is left beside its files.
    std::set<std::string> expected{"in.txt"};
    if (!in_place) expected.insert("out.txt");
    if (in_place) expected.insert("DRAVIK.TMP");
    EXPECT_EQ(listing(dir.path()), expected);
    return outcome;
}

// Seeded records whose keys differ, tie, share long beginnings and hold every kind of character
// the keys read: kanji, kana of both widths, full-width digits, numbers with signs and commas,
// dates, quotes, empty fields; every kind of line end, and a last line without one.
std::string random_records(std::uint32_t seed, std::size_t count, bool utf8 = false) {
    static const char* const sjis_words[] = {"\x8E\x52\x93\x63", "\xB1\xB2\xB3", "\x82\xB3\x82\xC6",
                                             "\x83\x54\x83\x67", "\x82\x50\x82\x51", "tanaka", "Tanaka",
                                             "", "\"a,b\"", " x ", "\x81\xA2\x31,200", "2024/4/1"};
    static const char* const utf8_words[] = {"\xE5\xB1\xB1\xE7\x94\xB0", "\xEF\xBD\xB1\xEF\xBD\xB2",
                                             "\xE3\x81\x95\xE3\x81\xA8", "tanaka", "Tanaka", "",
                                             "\"a,b\"", "\xF0\x9F\x98\x80", "2024-04-01"};
    static const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
    std::mt19937 random(seed);
    const auto word = [&] {
        return utf8 ? utf8_words[random() % std::size(utf8_words)]
                    : sjis_words[random() % std::size(sjis_words)];
    };
    std::string input;
    for (std::size_t r = 0; r < count; ++r) {
        input += std::to_string(static_cast<int>(random() % 200) - 50) + ',' + word() + word() + ',' +
                 "2020/" + std::to_string(1 + random() % 12) + '/' + std::to_string(1 + random() % 28) +
                 ',' + std::string(random() % 3 == 0 ? 40 : random() % 8, 'p') + word() +
                 std::to_string(r % 7);
        if (r + 1 < count) input += ends[random() % std::size(ends)];
    }
    return input;
}

SortRequest request(FileType type, std::int64_t first_sorted_record,
                    std::initializer_list<KeyPart> keys) {
    SortRequest job;
    job.type = type;
    job.first_sorted_record = first_sorted_record;
    std::size_t k = 0;
    for (const KeyPart& part : keys) job.keys[k++] = part;
    return job;
}

SortRequest utf8_keys(SortRequest job) {
    job.encoding = Encoding::utf8;
    return job;
}

struct JobCase {
    const char* what;
    SortRequest job;
    std::string input;
    bool in_place = false;
};

// The cases over `records` random records each (more where records longer than any budget are
// added).
std::vector<JobCase> job_cases(std::size_t records) {
    const KeyPart number{1, 0, false, KeyType::number};
    const KeyPart date_descending{3, 0, true, KeyType::date};
    const KeyPart folded{2, 0, false, KeyType::text,
                         dravik::fold_width | dravik::fold_kana | dravik::fold_case};
    const std::string many = random_records(1, records);
    // Records longer than any budget below, which stay in the input; one longer than the scan's
    // piece of the input; keys that hold whole records and share long beginnings.
    std::string long_records = random_records(2, records / 5);
    for (int r = 0; r < 6; ++r)
        long_records += "\r\n" + std::string(std::size_t{20000} + static_cast<std::size_t>(r % 3), 'k') +
                        std::to_string(r % 2);
    long_records +=
        "\r\n" + std::string(std::size_t{600} << 10, 'k') + "\r\n" + random_records(3, records / 15);
    // Keys in the first fields of records longer than the piece and than the MiB read first of
    // such a record: read no further than them.
    for (int r = 0; r < 2; ++r)
        long_records += "\r\n" + std::to_string(r % 2) + ",\"q,\"" + std::to_string(3 - r) + "," +
                        std::string((std::size_t{1100} << 10) + r, 'k');
    std::string equal_keys;
    for (std::size_t r = 0; r < records / 2; ++r) equal_keys += "same," + std::to_string(r) + "\r\n";
    return {
        {"CSV, two keys: text and number", request(FileType::csv, 1, {{2}, number}), many},
        {"CSV with a header, descending date, folded text",
         request(FileType::csv, 2, {date_descending, folded}), many},
        {"TEXT byte ranges, descending, two header lines",
         request(FileType::text, 3, {{4, 3, true}, {1, 2}}), many},
        {"UTF-8 keys with the byte order mark, in place",
         utf8_keys(request(FileType::csv, 1, {{2}, {1}})),
         "\xEF\xBB\xBF" + random_records(4, records, true), true},
        {"many equal keys", request(FileType::csv, 1, {{4, 0, false, KeyType::text}}), many},
        {"all keys equal", request(FileType::csv, 1, {{1}}), equal_keys},
        {"no key at all", request(FileType::none, 1, {}), many},
        {"long records and whole-record keys", request(FileType::text, 1, {{1, 0}}), long_records},
        {"long records, keys in their first fields", request(FileType::csv, 1, {{2}, {1}}), long_records},
        {"long records, descending keys, in place", request(FileType::text, 2, {{1, 0, true}}),
         long_records, true},
    };
}

// Every job over a budget of a few KiB (ranges of a few records in memory, the records of the
// long-record cases in the input) and of 64 KiB, and on fewer records over a budget of 1 byte
// (every range of two records or more is partitioned through the files, down to ranges of 2 and
// 3 at every level), on 1 and 3 threads, against the same job in memory.
TEST(BoundedSort, SameBytesAsInMemoryForEveryBudgetAndThreadCount) {
    const struct {
        std::size_t records;
        std::vector<std::uint64_t> budgets;
    } sizes[] = {{600, {4000, 64 << 10}}, {100, {1}}};
    for (const auto& size : sizes) {
        for (const JobCase& c : job_cases(size.records)) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << size.records << " records");
            const Outcome in_memory = run_job(c.job, c.input, c.in_place, 0, 1);
            ASSERT_EQ(in_memory.passes, 0u);
            for (const std::uint64_t memory : size.budgets) {
                for (const unsigned threads : {1u, 3u}) {
                    SCOPED_TRACE(testing::Message() << memory << " bytes, " << threads << " threads");
                    const Outcome bounded = run_job(c.job, c.input, c.in_place, memory, threads);
                    ASSERT_EQ(bounded.output.size(), in_memory.output.size());
                    ASSERT_TRUE(bounded.output == in_memory.output);
                    if (c.in_place) {
                        EXPECT_TRUE(bounded.scratch_copy == bounded.output);
                    }
                    EXPECT_EQ(bounded.phases, (std::vector<Phase>{Phase::scan, Phase::order, Phase::write}));
                    if (memory < 64 << 10) {
                        EXPECT_GT(bounded.passes, 1u);
                    }
                }
            }
        }
    }
}

// A pass with fewer ranges than threads partitions a range on two threads, each side claiming
// blocks of positions from its end and exchanging its stops with the other: claims of one
// position or a few, stops sent one by one or in batches, a side that may hold back one item
// or many before it waits for the other; in each, the bytes of the job in memory.
TEST(BoundedSort, PartitionsOnTwoThreadsGiveTheSameBytes) {
    const dravik::detail::BoundedJob::TwoThreads settings[] = {
        {0, 1, 1, 1}, {0, 3, 100, 300}, {0, 50, 4096, std::size_t{1} << 20},
    };
    for (const JobCase& c : job_cases(300)) {
        SCOPED_TRACE(c.what);
        const Outcome in_memory = run_job(c.job, c.input, c.in_place, 0, 1);
        for (const auto& two_threads : settings) {
            SCOPED_TRACE(testing::Message() << "claims of " << two_threads.claim_block << ", batches of "
                                            << two_threads.batch << ", holding " << two_threads.held_limit);
            TempDir dir;
            CurrentDir cwd(dir.path());
            write_file(dir / "in.txt", c.input);
            SortRequest job = c.job;
            job.input_file = (dir / "in.txt").u16string();
            job.output_file = c.in_place ? u"" : (dir / "out.txt").u16string();
            job.memory = 3000;
            job.threads = 4;
            auto bounded = dravik::detail::bounded_job(job, dir / "in.txt", machine_processors);
            ASSERT_TRUE(bounded);
            bounded->two_threads = two_threads;
            dravik::detail::sort_bounded(*bounded, job, {});
            bounded.reset();
            ASSERT_TRUE(read_file(dir / (c.in_place ? "in.txt" : "out.txt")) == in_memory.output);
        }
    }
}

// Over a budget of 2 MiB an item holds records and keys of up to 128 KiB each: the largest items,
// records of 128 KiB with keys of 64 Ki units, pass through every buffer of the scan and the
// passes.
TEST(BoundedSort, TheLargestItemsPassThroughEveryBuffer) {
    std::mt19937 random(12);
    std::string input;
    for (int r = 0; r < 40; ++r) {
        std::string record(std::size_t{128} << 10, ' ');
        for (char& c : record) c = static_cast<char>('a' + random() % 3);
        input += record + "\r\n";
    }
    const SortRequest job = request(FileType::text, 1, {{1, 65532}});
    const Outcome in_memory = run_job(job, input, false, 0, 1);
    for (const unsigned threads : {1u, 2u}) {
        const Outcome bounded = run_job(job, input, false, std::uint64_t{2} << 20, threads);
        EXPECT_GT(bounded.passes, 0u);
        EXPECT_TRUE(bounded.output == in_memory.output) << threads << " threads";
    }
}

// The order of equal keys is the ordering's own, on every route; here with every range of two or
// more records partitioned through the files.
TEST(BoundedSort, EqualKeysComeOutInTheOrderingsOwnOrder) {
    struct OrderCase {
        std::string_view keys;  // one character per record
        std::string_view order;  // the records' numbers in output order
    };
    const OrderCase cases[] = {
        {"aa", "21"}, {"aaa", "321"}, {"aaaa", "3412"}, {"aaaaa", "45312"}, {"cabac", "24351"},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string input;
        std::string expected;
        for (std::size_t r = 0; r < c.keys.size(); ++r)
            input += std::string(1, c.keys[r]) + std::to_string(r + 1) + "\r\n";
        for (const char record : c.order) {
            const std::size_t r = static_cast<std::size_t>(record - '1');
            expected += std::string(1, c.keys[r]) + record + "\r\n";
        }
        const Outcome bounded = run_job(request(FileType::text, 1, {{1, 1}}), input, false, 1, 1);
        EXPECT_EQ(bounded.output, expected);
        EXPECT_GT(bounded.passes, 0u);
    }
}

// Equal keys in file order and duplicates removed: the bytes and counts of the same job in
// memory, over a budget of a few ranges in memory and of 1 byte (every range partitioned, the
// first ones on two threads at once, the later ones on one); also for unreadable amounts,
// duplicates only of the same text.
TEST(BoundedSort, FileOrderAndDuplicatesAsInMemory) {
    std::vector<JobCase> cases = job_cases(60);
    cases.push_back({"unreadable amounts", request(FileType::csv, 1, {{2, 0, false, KeyType::number}}),
                     random_records(5, 60)});
    const struct {
        bool stable;
        bool unique;
    } settings[] = {{true, false}, {false, true}, {true, true}};
    constexpr std::string_view every_setting[] = {"many equal keys", "all keys equal", "unreadable amounts"};
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const JobCase& c = cases[k];
        // Every setting where many keys are equal, one in turn elsewhere; the long records take
        // their time, so one case of them suffices.
        const bool all_settings = std::find(std::begin(every_setting), std::end(every_setting),
                                            std::string_view(c.what)) != std::end(every_setting);
        if (c.input.size() > (std::size_t{100} << 10) && c.job.type != FileType::text) continue;
        for (std::size_t s = 0; s < std::size(settings); ++s) {
            if (!all_settings && s != k % std::size(settings)) continue;
            const auto [stable, unique] = settings[s];
            SCOPED_TRACE(testing::Message() << c.what << (stable ? ", stable" : "") << (unique ? ", unique" : ""));
            SortRequest job = c.job;
            job.stable = stable;
            job.unique = unique;
            const Outcome in_memory = run_job(job, c.input, c.in_place, 0, 1);
            const struct {
                std::uint64_t memory;
                unsigned threads;
            } routes[] = {{4000, 3}, {1, 4}};
            for (const auto& [memory, threads] : routes) {
                SCOPED_TRACE(testing::Message() << memory << " bytes, " << threads << " threads");
                const Outcome bounded = run_job(job, c.input, c.in_place, memory, threads);
                if (memory == 1) {
                    EXPECT_GT(bounded.passes, 0u);
                }
                ASSERT_TRUE(bounded.output == in_memory.output);
                EXPECT_EQ(bounded.result, in_memory.result);
                if (c.in_place) {
                    EXPECT_TRUE(bounded.scratch_copy == bounded.output);
                }
            }
        }
    }
}

// A header longer than a chunk of the scan, or than the whole file; the counts of unreadable
// amounts leave out its records as in memory.
TEST(BoundedSort, HeadersOfAnyLength) {
    const std::string input = random_records(9, 400);
    for (const std::int64_t first : {0, 1, 2, 150, 399, 400, 401, 1000}) {
        SCOPED_TRACE(first);
        const SortRequest job = request(FileType::csv, first, {{2}, {3, 0, false, KeyType::number}});
        const Outcome in_memory = run_job(job, input, false, 0, 1);
        for (const unsigned threads : {1u, 4u}) {
            const Outcome bounded = run_job(job, input, false, 1000, threads);
            EXPECT_TRUE(bounded.output == in_memory.output);
            EXPECT_EQ(bounded.result, in_memory.result) << threads << " threads";
        }
    }
}

// Empty inputs and inputs of one record come out as in memory.
TEST(BoundedSort, InputsOfNoOrOneRecord) {
    for (const std::string input : {"", "\r\n", "x", "b,1\r\n", "\xEF\xBB\xBF", "\xEF\xBB\xBFz\n"}) {
        SCOPED_TRACE(input);
        const SortRequest job = request(FileType::csv, 1, {{1}});
        EXPECT_EQ(run_job(job, input, false, 1, 2).output, run_job(job, input, false, 0, 1).output);
    }
}

struct Cancel {};

// The events of a job: each yield and progress report, numbered, with the pass it came in (0
// for the scan, 1.. the ordering's passes, then one for the write).
class Passes {
public:
    EngineHooks hooks(std::function<void(unsigned pass)> on_yield = {}) {
        EngineHooks hooks;
        hooks.pass_started = [this](Phase, unsigned pass, unsigned) { pass_ = pass; };
        hooks.phase_finished = [this](Phase phase) {
            if (phase == Phase::order) ++pass_;
        };
        hooks.yield = [this, on_yield] {
            yields_.push_back(pass_);
            if (on_yield) on_yield(pass_);
        };
        return hooks;
    }
    // How many yields each pass had.
    std::vector<unsigned> yields_per_pass() const {
        std::vector<unsigned> counts;
        for (const unsigned pass : yields_) {
            if (counts.size() <= pass) counts.resize(pass + 1);
            ++counts[pass];
        }
        return counts;
    }

private:
    unsigned pass_ = 0;
    std::vector<unsigned> yields_;
};

#ifdef __linux__
// The job's files that are still open: scratch files without a name show here only.
std::size_t open_files() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}
#endif

// A cancel at a yield of every pass, on one thread (the yields of the job itself) and on three
// (the yields of the calling thread while the workers run): every file as it was, nothing
// left beside them, no scratch file still open.
TEST(BoundedSort, CancelInEveryPassLeavesEveryFileAsItWas) {
    const std::string input = random_records(5, 700);
    const SortRequest base = request(FileType::csv, 1, {{2}, {1}});
    for (const unsigned threads : {1u, 3u}) {
        std::vector<unsigned> yields;
        {
            Passes passes;
            TempDir dir;
            write_file(dir / "in.txt", input);
            SortRequest job = base;
            job.input_file = (dir / "in.txt").u16string();
            job.output_file = (dir / "out.txt").u16string();
            job.memory = 3000;
            job.threads = threads;
            dravik::detail::run_sort_as_if(job, machine_processors, passes.hooks());
            yields = passes.yields_per_pass();
            ASSERT_GE(yields.size(), 4u) << "the scan, two passes of the ordering at least, the write";
        }
        for (unsigned pass = 0; pass < yields.size(); ++pass) {
            if (yields[pass] == 0) continue;
            // The yields of one thread come at the same points every time: one half way through
            // the pass; those of the calling thread while workers run, at the start of each
            // pass and then by the clock: the first. In place every other pass.
            const unsigned at = threads == 1 ? (yields[pass] + 1) / 2 : 1;
            const bool in_place = pass % 2 == 1;
            SCOPED_TRACE(testing::Message() << threads << " threads, pass " << pass << ", yield " << at
                                            << (in_place ? ", in place" : ""));
            TempDir dir;
            CurrentDir cwd(dir.path());
            write_file(dir / "in.txt", input);
            write_file(dir / "out.txt", "old");
#ifdef __linux__
            const std::size_t files_before = open_files();
#endif
            unsigned seen = 0;
            Passes passes;
            SortRequest job = base;
            job.input_file = (dir / "in.txt").u16string();
            job.output_file = in_place ? u"" : (dir / "out.txt").u16string();
            job.memory = 3000;
            job.threads = threads;
            EXPECT_THROW(dravik::detail::run_sort_as_if(job, machine_processors, passes.hooks([&](unsigned now) {
                             if (now == pass && ++seen == at) throw Cancel{};
                         })),
                         Cancel);
            EXPECT_TRUE(read_file(dir / "in.txt") == input);
            EXPECT_EQ(read_file(dir / "out.txt"), "old");
            EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"in.txt", "out.txt"}));
#ifdef __linux__
            EXPECT_EQ(open_files(), files_before);
#endif
        }
    }
}

// Keys arranged against the ordering (bench/adversary.hpp) would make every pass split off two
// records of a range too large for memory, a pass for every two records. A range that the
// passes take deeper than the guard allows is sorted through runs that fit in memory, merged,
// and finished so when its keys all differ; with equal keys among them, the passes go on. Both
// give the bytes of the job in memory, in few passes when the keys differ.
TEST(BoundedSort, KeysArrangedAgainstTheOrderingTakeFewPasses) {
    // Records of keys arranged against the ordering; with `equal`, every hundredth key is made
    // the same as the one below it in value.
    const auto arranged = [](std::uint32_t count, bool equal) {
        std::string input;
        const std::vector<std::uint32_t> keys = dravik::bench::Adversary::keys(count);
        for (std::uint32_t r = 0; r < count; ++r) {
            const std::uint32_t value = equal && keys[r] % 100 == 1 ? keys[r] - 1 : keys[r];
            input += std::to_string(1000000 + value) + ",record " + std::to_string(r) + "\r\n";
        }
        return input;
    };
    const SortRequest job = request(FileType::csv, 1, {{1}});
    // Equal keys leave the passes as they are: fewer records, so that they stay quick.
    for (const bool equal : {false, true}) {
        SCOPED_TRACE(equal ? "some keys equal" : "distinct keys");
        const std::string input = arranged(equal ? 600 : 3000, equal);
        const Outcome in_memory = run_job(job, input, false, 0, 1);
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            const Outcome bounded = run_job(job, input, false, 8000, threads);
            ASSERT_TRUE(bounded.output == in_memory.output);
            // Twice log2 of the records, unguarded some 1500.
            if (!equal) {
                EXPECT_LE(bounded.passes, 30u);
            }
        }
    }
}

// The same with equal keys in file order and duplicates removed: the guard orders such a range
// too (ties make its keys differ), and the duplicates within it and at its ends still go.
TEST(BoundedSort, KeysArrangedAgainstTheOrderingWithDuplicatesRemoved) {
    // Pairs of equal keys, arranged near enough against the ordering.
    const std::vector<std::uint32_t> keys = dravik::bench::Adversary::keys(3000);
    std::string input;
    for (std::uint32_t r = 0; r < keys.size(); ++r)
        input += std::to_string(1000000 + keys[r] / 2) + ",record " + std::to_string(r) + "\r\n";
    SortRequest job = request(FileType::csv, 1, {{1}});
    for (const bool stable : {false, true}) {
        SCOPED_TRACE(stable ? "stable and unique" : "unique");
        job.stable = stable;
        job.unique = true;
        const Outcome in_memory = run_job(job, input, false, 0, 1);
        EXPECT_EQ(in_memory.result.removed, 1500u);
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            const Outcome bounded = run_job(job, input, false, 8000, threads);
            EXPECT_TRUE(bounded.output == in_memory.output);
            EXPECT_EQ(bounded.result.removed, in_memory.result.removed);
            EXPECT_LE(bounded.passes, 30u);
        }
    }
}

// The route: in memory while the input, its entries and keys fit the budget, else through the
// scratch files; the default budget is half of what the system can give, at least 64 MiB.
TEST(BoundedSort, RouteFollowsTheBudget) {
    TempDir dir;
    std::string input;
    for (int r = 0; r < 1000; ++r) input += "abcdefgh" + std::to_string(r % 10) + "\r\n";  // 11 bytes
    write_file(dir / "in.txt", input);
    SortRequest job = request(FileType::text, 1, {{1, 0}});
    job.input_file = (dir / "in.txt").u16string();
    // In memory: the input, an entry of 24 bytes and a key of 12 units (8 tail units, 16 bytes)
    // per record: 11,000 + 40,000 bytes, with 5% more for the entries.
    const std::uint64_t in_memory = 11000 + 42000;
    const struct {
        std::uint64_t memory;
        bool bounded;
    } cases[] = {
        {in_memory + 1000, false}, {in_memory - 1000, true}, {11000 * 64, false}, {11000 * 64 - 64, false},
        {12000, true}, {1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memory);
        job.memory = c.memory;
        EXPECT_EQ(dravik::detail::bounded_job(job, dir / "in.txt", 1).has_value(), c.bounded);
    }
    EXPECT_GE(dravik::detail::memory_budget(0), std::uint64_t{64} << 20);
    EXPECT_EQ(dravik::detail::memory_budget(12345), 12345u);
}

}  // namespace
