#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/sort.hpp>
#include <dravik/engine/parts.hpp>

#include "adversary.hpp"
#include "parallel_quicksort.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

struct Ordered {
    std::vector<std::int64_t> records;  // record numbers in their new order, from entry 1
    int yields = 0;
};

// Orders keys[0..] as entries 1.. from `low` to the last one; record i's offset is i.
Ordered order(const std::vector<std::u16string>& keys, std::int64_t low = 1) {
    std::vector<std::u16string> key_list{u"unused"};
    std::vector<std::int64_t> offset_list{0};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        key_list.push_back(keys[i]);
        offset_list.push_back(static_cast<std::int64_t>(i + 1));
    }
    Ordered result;
    dravik::prc_quicksort(key_list, offset_list, low, static_cast<std::int64_t>(keys.size()),
                          [&] { ++result.yields; });
    EXPECT_EQ(key_list[0], u"unused");
    EXPECT_EQ(offset_list[0], 0);
    result.records.assign(offset_list.begin() + 1, offset_list.end());
    return result;
}

struct OrderCase {
    std::vector<std::u16string> keys;
    std::int64_t low;
    std::vector<std::int64_t> records;
    int exchanges;
};

TEST(Quicksort, EqualKeysAndHeaderRanges) {
    const OrderCase cases[] = {
        {{u"k", u"k"}, 1, {2, 1}, 1},
        {{u"k", u"k", u"k"}, 1, {3, 2, 1}, 1},
        {{u"k", u"k", u"k", u"k"}, 1, {3, 4, 1, 2}, 4},
        {{u"k", u"k", u"k", u"k", u"k"}, 1, {4, 5, 3, 1, 2}, 4},
        {{u"c", u"a", u"b", u"a", u"c"}, 1, {2, 4, 3, 5, 1}, 3},
        {{u"h", u"b", u"a"}, 2, {1, 3, 2}, 1},
        {{u"h"}, 2, {1}, 0},
        {{}, 1, {}, 0},
        {{u"a", u"b", u"c"}, 1, {1, 2, 3}, 0},
        {{u"b", u"a"}, 1, {2, 1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.records));
        const Ordered result = order(c.keys, c.low);
        EXPECT_EQ(result.records, c.records);
        EXPECT_EQ(result.yields, c.exchanges);
    }
}

TEST(Quicksort, BinaryOrderOfCodeUnits) {
    const std::vector<std::u16string> keys{u"a", u"B", u"０", u"漢", u"ab", std::u16string(u"a\0", 2), u"ｱ"};
    // B < a < a\0 < ab < 漢 < ０ (U+FF10) < ｱ (U+FF71)
    EXPECT_EQ(order(keys).records, (std::vector<std::int64_t>{2, 1, 6, 5, 4, 3, 7}));
}

TEST(Quicksort, RandomKeysComeOutSortedWithTheirOffsets) {
    std::mt19937 random(99);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::u16string> keys(random() % 60);
        for (auto& key : keys) key = std::u16string(random() % 4, static_cast<char16_t>(u'a' + random() % 3));
        const Ordered result = order(keys);
        for (std::size_t i = 1; i < result.records.size(); ++i)
            ASSERT_LE(keys[static_cast<std::size_t>(result.records[i - 1] - 1)],
                      keys[static_cast<std::size_t>(result.records[i] - 1)]);
        std::vector<std::int64_t> sorted = result.records;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], static_cast<std::int64_t>(i + 1));
    }
}

TEST(Quicksort, LeavesEntriesOutsideTheRange) {
    std::vector<std::u16string> keys{u"", u"z", u"c", u"b", u"a", u"y"};
    std::vector<std::int64_t> offsets{0, 1, 2, 3, 4, 5};
    dravik::prc_quicksort(keys, offsets, 2, 4);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"", u"z", u"a", u"b", u"c", u"y"}));
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 1, 4, 3, 2, 5}));
}

TEST(Quicksort, RefusesARangeOutsideTheLists) {
    std::vector<std::u16string> keys{u"", u"a"};
    std::vector<std::int64_t> offsets{0, 1};
    EXPECT_THROW(dravik::prc_quicksort(keys, offsets, 1, 2), std::out_of_range);
}

}  // namespace

// The ordering written out step by step as the program defines it (both sides by recursion,
// left before right), against whole sort jobs on keys with many duplicates: the records must
// come out in the same order, with one yield per exchange.
namespace literal {

void quicksort(std::vector<std::u16string>& keys, std::vector<std::size_t>& records, std::int64_t low,
               std::int64_t high, std::uint64_t& exchanges) {
    if (low >= high) return;
    const auto at = [](std::int64_t i) { return static_cast<std::size_t>(i); };
    const std::u16string pivot = keys[at((low + high) / 2)];
    std::int64_t i = low;
    std::int64_t j = high;
    for (;;) {
        while (keys[at(i)] < pivot) ++i;
        while (keys[at(j)] > pivot) --j;
        if (i >= j) break;
        std::swap(keys[at(i)], keys[at(j)]);
        std::swap(records[at(i)], records[at(j)]);
        ++i;
        --j;
        ++exchanges;
    }
    if (low < i - 1) quicksort(keys, records, low, i - 1, exchanges);
    if (j + 1 < high) quicksort(keys, records, j + 1, high, exchanges);
}

}  // namespace literal

TEST(Quicksort, SortJobsOrderAsTheStepsSay) {
    dravik::testing::TempDir dir;
    std::mt19937 random(42);
    for (const std::size_t count : {2u, 7u, 1000u, 10007u}) {
        for (const unsigned distinct : {1u, 3u, 60u}) {
            for (const std::int32_t startrec : {1, 2}) {
                SCOPED_TRACE(testing::Message() << count << " records, " << distinct
                                                << " keys, from record " << startrec);
                std::vector<std::u16string> keys{u""};
                std::vector<std::size_t> records{0};
                std::vector<std::string> lines{""};
                std::string input;
                for (std::size_t r = 1; r <= count; ++r) {
                    const std::string key = std::to_string(random() % distinct);
                    lines.push_back(key + "," + std::to_string(r));
                    input += lines.back() + "\r\n";
                    keys.push_back(std::u16string(key.begin(), key.end()) + std::u16string(3, u'\0'));
                    records.push_back(r);
                }
                std::uint64_t exchanges = 0;
                literal::quicksort(keys, records, startrec, static_cast<std::int64_t>(count), exchanges);
                std::string expected;
                for (std::size_t k = 1; k <= count; ++k) expected += lines[records[k]] + "\r\n";

                dravik::testing::write_file(dir / "in.csv", input);
                std::uint64_t yields = 0;
                dravik::EngineHooks hooks;
                hooks.yield = [&] { ++yields; };
                dravik::prc_sort(u"CSV", (dir / "in.csv").u16string(), (dir / "out.csv").u16string(),
                                 startrec, {0, 1, 0, 0}, {0, 0, 0, 0}, hooks);
                EXPECT_EQ(dravik::testing::read_file(dir / "out.csv"), expected);
                // One per 64 KiB scanned, after the scan and the ordering, one per exchange, one
                // per record written.
                EXPECT_EQ(yields, input.size() / 65536 + 2 + exchanges + count);
            }
        }
    }
}

namespace {

// Keys and record numbers as the ordering's list, for the ordering on several threads.
class KeyRecordList {
public:
    KeyRecordList(std::vector<std::u16string>& keys, std::vector<std::size_t>& records)
        : keys_(keys), records_(records) {}
    std::u16string pivot_at(std::int64_t i) const { return keys_[at(i)]; }
    int compare(std::int64_t i, const std::u16string& pivot) const { return keys_[at(i)].compare(pivot); }
    int compare_entries(std::int64_t i, std::int64_t j) const { return keys_[at(i)].compare(keys_[at(j)]); }
    void exchange(std::int64_t i, std::int64_t j) {
        keys_[at(i)].swap(keys_[at(j)]);
        std::swap(records_[at(i)], records_[at(j)]);
    }
    void prefetch(std::int64_t) const noexcept {}

private:
    static std::size_t at(std::int64_t i) { return static_cast<std::size_t>(i); }
    std::vector<std::u16string>& keys_;
    std::vector<std::size_t>& records_;
};

std::u16string number_key(std::uint64_t value) {
    std::string digits = std::to_string(value);
    digits.insert(0, 8 - std::min<std::size_t>(digits.size(), 8), '0');
    return std::u16string(digits.begin(), digits.end());
}

TEST(ParallelQuicksort, OrdersEntryForEntryAsOneThreadDoes) {
    std::mt19937 random(7);
    for (const std::size_t count : {0u, 1u, 2u, 5u, 300u, 5000u}) {
        // 0: keys arranged against the ordering, which the steps order slowly.
        for (const unsigned distinct : {1u, 2u, 40u, 100000u, 0u}) {
            if (distinct == 0 && count > 300) continue;
            std::vector<std::u16string> keys{u""};
            const std::vector<std::uint32_t> arranged =
                dravik::bench::Adversary::keys(distinct == 0 ? static_cast<std::uint32_t>(count) : 0);
            for (std::size_t r = 1; r <= count; ++r)
                keys.push_back(number_key(distinct == 0 ? arranged[r - 1] : random() % distinct));
            std::vector<std::size_t> records(count + 1);
            for (std::size_t r = 0; r <= count; ++r) records[r] = r;
            for (const std::int64_t low : {1, 3}) {
                std::vector<std::u16string> expected_keys = keys;
                std::vector<std::size_t> expected = records;
                std::uint64_t exchanges = 0;
                literal::quicksort(expected_keys, expected, low, static_cast<std::int64_t>(count), exchanges);
                // 8 and 20 workers are more than the small inputs' records.
                for (const unsigned threads : {1u, 2u, 3u, 8u, 20u}) {
                    for (const std::int64_t task_entries : {1, 64}) {
                        SCOPED_TRACE(testing::Message() << count << " records, " << distinct << " keys, from "
                                                        << low << ", " << threads << " threads, tasks above "
                                                        << task_entries);
                        std::vector<std::u16string> parallel_keys = keys;
                        std::vector<std::size_t> parallel = records;
                        KeyRecordList list(parallel_keys, parallel);
                        std::uint64_t last_done = 0;
                        dravik::EngineHooks hooks;
                        hooks.progress = [&](dravik::Phase, std::uint64_t done, std::uint64_t) {
                            EXPECT_GE(done, last_done);
                            last_done = done;
                        };
                        dravik::detail::PhaseProgress progress(hooks, dravik::Phase::order, count);
                        dravik::detail::parallel_quicksort(list, low, static_cast<std::int64_t>(count), threads,
                                                           task_entries, hooks, &progress);
                        ASSERT_EQ(parallel, expected);
                    }
                }
            }
        }
    }
}

TEST(ParallelQuicksort, ACancelStopsEveryWorker) {
    std::vector<std::u16string> keys{u""};
    std::mt19937 random(3);
    for (int r = 0; r < 200000; ++r) keys.push_back(std::u16string(1, static_cast<char16_t>(u'a' + random() % 20)));
    std::vector<std::size_t> records(keys.size());
    KeyRecordList list(keys, records);
    struct Cancel {};
    int yields = 0;
    dravik::EngineHooks hooks;
    // The first yield comes while the workers are still busy with 200000 entries.
    hooks.yield = [&] {
        ++yields;
        throw Cancel{};
    };
    EXPECT_THROW(dravik::detail::parallel_quicksort(list, 1, static_cast<std::int64_t>(keys.size()) - 1, 4, 1,
                                                    hooks, nullptr),
                 Cancel);
    EXPECT_EQ(yields, 1);
}

// Small numbers as keys, each entry knowing its first place, with every exchange and
// comparison counted.
struct Entry {
    std::uint32_t key;
    std::uint32_t place;
    bool operator==(const Entry&) const = default;
};

class CountingList {
public:
    explicit CountingList(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    std::uint32_t pivot_at(std::int64_t i) const { return entries_[at(i)].key; }
    int compare(std::int64_t i, std::uint32_t pivot) {
        ++comparisons;
        return entries_[at(i)].key < pivot ? -1 : (entries_[at(i)].key > pivot ? 1 : 0);
    }
    int compare_entries(std::int64_t i, std::int64_t j) { return compare(i, entries_[at(j)].key); }
    void exchange(std::int64_t i, std::int64_t j) {
        std::swap(entries_[at(i)], entries_[at(j)]);
        exchanges.insert({i, j});
    }
    void prefetch(std::int64_t) const noexcept {}

    const std::vector<Entry>& entries() const noexcept { return entries_; }

    std::uint64_t comparisons = 0;
    std::set<std::pair<std::int64_t, std::int64_t>> exchanges;

private:
    static std::size_t at(std::int64_t i) { return static_cast<std::size_t>(i); }
    std::vector<Entry> entries_;
};

// Entry 0 unused, entries 1.. with `keys` in order.
std::vector<Entry> entries_of(const std::vector<std::uint32_t>& keys) {
    std::vector<Entry> entries{{0, 0}};
    for (std::size_t r = 0; r < keys.size(); ++r)
        entries.push_back({keys[r], static_cast<std::uint32_t>(r + 1)});
    return entries;
}

std::vector<std::uint32_t> random_keys(std::mt19937& random, std::size_t count, std::uint32_t distinct) {
    std::vector<std::uint32_t> keys(count);
    for (std::uint32_t& key : keys) key = static_cast<std::uint32_t>(random() % distinct);
    return keys;
}

// Shared partitions of `ranges` with chunks and pieces of the given sizes, their steps run one
// after the other: each chunk and each piece only touches what is its own, so their order does
// not change the outcome (the pieces go last to first). Returns each range's {i, j}.
std::vector<std::pair<std::int64_t, std::int64_t>> shared_partitions(
    CountingList& list, const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges,
    std::int64_t chunk_entries, std::uint64_t piece_exchanges) {
    dravik::detail::SharedPartitions<CountingList> together(chunk_entries, piece_exchanges);
    std::vector<dravik::detail::PendingRange> pending;
    for (const auto& [low, high] : ranges) pending.push_back({low, high, dravik::detail::DepthBudget(1)});
    dravik::detail::WorkShare share;
    const std::uint64_t chunks = together.begin(list, pending);
    for (std::uint64_t c = 0; c < chunks; ++c) together.classify(list, c, share);
    for (std::uint64_t piece = together.count(); piece-- > 0;) together.exchange(list, piece, share);
    std::vector<std::pair<std::int64_t, std::int64_t>> ends;
    for (std::size_t k = 0; k < ranges.size(); ++k) ends.push_back(together.ends(k));
    return ends;
}

TEST(ParallelQuicksort, SharedPartitionsMakeTheExchangesOfOnePartitionEach) {
    std::mt19937 random(31);
    auto none = [] {};
    for (const std::int64_t count : {2, 3, 63, 64, 65, 200, 1000, 4099}) {
        for (const std::uint32_t distinct : {1u, 2u, 3u, 50u, 1000000u}) {
            const std::vector<Entry> entries =
                entries_of(random_keys(random, static_cast<std::size_t>(count), distinct));
            // The whole list; a range inside it; two ranges side by side, one entry apart.
            const std::int64_t quarter = count / 4;
            const std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> rounds{
                {{1, count}}, {{1 + quarter, count - quarter}}, {{1, 2 * quarter}, {2 * quarter + 2, count}}};
            for (const auto& ranges : rounds) {
                for (const auto& [chunk_entries, piece_exchanges] :
                     {std::pair<std::int64_t, std::uint64_t>{64, 1}, {128, 3}, {192, 1000}, {1 << 16, 1 << 16}}) {
                    SCOPED_TRACE(testing::Message() << count << " entries, " << distinct << " keys, "
                                                    << ranges.size() << " ranges from " << ranges[0].first
                                                    << ", chunks of " << chunk_entries << ", pieces of "
                                                    << piece_exchanges);
                    if (std::any_of(ranges.begin(), ranges.end(), [](const auto& r) { return r.first >= r.second; }))
                        continue;
                    CountingList one(entries);
                    std::vector<std::pair<std::int64_t, std::int64_t>> expected;
                    for (const auto& [low, high] : ranges) expected.push_back(dravik::detail::partition(one, low, high, none));
                    CountingList shared(entries);
                    EXPECT_EQ(shared_partitions(shared, ranges, chunk_entries, piece_exchanges), expected);
                    EXPECT_EQ(shared.exchanges, one.exchanges);
                    ASSERT_TRUE(shared.entries() == one.entries());
                }
            }
        }
    }
}

// Every entry's key, from entry 1 on, in order.
std::vector<std::uint32_t> keys_in_order(const CountingList& list) {
    std::vector<std::uint32_t> keys;
    for (std::size_t i = 1; i < list.entries().size(); ++i) keys.push_back(list.entries()[i].key);
    return keys;
}

TEST(Quicksort, KeysArrangedAgainstTheOrderingCostLittleMoreThanRandomOnes) {
    // Unguarded, 5000 such keys take 6,267,492 comparisons, 73 times as many as in random order.
    const std::vector<std::uint32_t> arranged = dravik::bench::Adversary::keys(5000);
    std::vector<std::uint32_t> shuffled = arranged;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    auto none = [] {};
    auto settled = [](std::int64_t) {};
    CountingList against(entries_of(arranged));
    dravik::detail::quicksort(against, 1, 5000, none, settled);
    CountingList random(entries_of(shuffled));
    dravik::detail::quicksort(random, 1, 5000, none, settled);
    std::vector<std::uint32_t> sorted = arranged;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys_in_order(against), sorted);
    EXPECT_EQ(keys_in_order(random), sorted);
    EXPECT_LE(against.comparisons, 3 * random.comparisons);
}

// With a budget spent after two partitions, every range is checked early and often: one whose
// keys all differ comes out sorted, and where keys are equal the guard's checks find them and
// the result is the one of the partitions alone.
TEST(Quicksort, ChecksOfTheGuardLeaveTheOrderOfEqualKeys) {
    std::mt19937 random(8);
    auto none = [] {};
    auto settled = [](std::int64_t) {};
    for (const std::size_t count : {100u, 1000u, 5000u}) {
        for (const std::uint32_t distinct : {1u, 2u, 30u, 1000u, 0u}) {
            SCOPED_TRACE(testing::Message() << count << " entries, " << distinct << " keys");
            std::vector<std::uint32_t> keys(count);
            if (distinct == 0) {
                std::iota(keys.begin(), keys.end(), 0u);
                std::shuffle(keys.begin(), keys.end(), random);
            } else {
                keys = random_keys(random, count, distinct);
            }
            const auto high = static_cast<std::int64_t>(count);
            // Literally quicksort: a budget it never spends.
            CountingList plain(entries_of(keys));
            dravik::detail::quicksort(plain, 1, high, none, settled, dravik::detail::DepthBudget(high << 32));
            CountingList checked(entries_of(keys));
            dravik::detail::quicksort(checked, 1, high, none, settled, dravik::detail::DepthBudget(1));
            ASSERT_TRUE(checked.entries() == plain.entries());
        }
    }
}

// A CSV job on field 1 of `lines` (from entry 1 on, ASCII, each longer than a megabyte
// together so that the job uses its workers) on each thread count: the bytes the steps of the
// ordering give.
void expect_the_steps_order(const std::vector<std::string>& lines, std::initializer_list<unsigned> thread_counts) {
    dravik::testing::TempDir dir;
    std::vector<std::u16string> keys{u""};
    std::vector<std::size_t> records{0};
    std::string input;
    for (std::size_t r = 1; r < lines.size(); ++r) {
        const std::string key = lines[r].substr(0, lines[r].find(','));
        keys.push_back(std::u16string(key.begin(), key.end()) + std::u16string(3, u'\0'));
        records.push_back(r);
        input += lines[r] + "\r\n";
    }
    ASSERT_GT(input.size(), std::size_t{1} << 20);
    std::uint64_t exchanges = 0;
    literal::quicksort(keys, records, 1, static_cast<std::int64_t>(lines.size()) - 1, exchanges);
    std::string expected;
    for (std::size_t k = 1; k < lines.size(); ++k) expected += lines[records[k]] + "\r\n";
    dravik::testing::write_file(dir / "in.csv", input);
    for (const unsigned threads : thread_counts) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        dravik::SortRequest job;
        job.type = dravik::FileType::csv;
        job.input_file = (dir / "in.csv").u16string();
        job.output_file = (dir / "out.csv").u16string();
        job.keys[0] = {1, 0, false};
        job.threads = threads;
        dravik::run_sort(job);
        EXPECT_TRUE(dravik::testing::read_file(dir / "out.csv") == expected);
    }
}

// Keys that share long beginnings, many of them equal: the ordering looks past a beginning
// that all keys of a range share, and equal keys must still come out in the order the steps
// give them.
TEST(Quicksort, SortJobsOnKeysWithLongSharedBeginningsOrderAsTheStepsSay) {
    std::mt19937 random(12);
    static const std::string beginnings[] = {std::string(40, 'k'), std::string(39, 'k') + "j",
                                             std::string(12, 'k'), ""};
    std::vector<std::string> lines{""};
    for (std::size_t r = 1; r <= 24000; ++r) {
        // Mostly one beginning, with endings of one to three characters from a few.
        const std::string& beginning = beginnings[random() % 8 < 5 ? 0 : random() % 4];
        lines.push_back(beginning + std::string(1 + random() % 3, static_cast<char>('a' + random() % 3)) +
                        ",record " + std::to_string(r));
    }
    expect_the_steps_order(lines, {1u, 3u});
}

// A whole sort job on keys arranged against the ordering writes the bytes the steps of the
// ordering give.
TEST(Quicksort, SortJobsOnKeysArrangedAgainstTheOrderingWriteTheSameBytes) {
    constexpr std::uint32_t count = 2000;
    const std::vector<std::uint32_t> arranged = dravik::bench::Adversary::keys(count);
    std::vector<std::string> lines{""};
    // Long records, for the job to use its workers.
    const std::string padding(540, 'p');
    for (std::uint32_t r = 1; r <= count; ++r) {
        const std::u16string key = number_key(arranged[r - 1]);
        lines.push_back(std::string(key.begin(), key.end()) + "," + padding + std::to_string(r));
    }
    expect_the_steps_order(lines, {1u, 2u, 8u});
}

}  // namespace
