// Jobs that keep equal keys in file order and that remove duplicates, against a model: the
// records ordered by a stable sort of their keys, and of each run of equal keys only the first;
// on random files with many equal keys, small ones and ones large enough for every thread
// count; with the counts of unreadable values and removed records the job reports.

#include "engine_test_support.hpp"

#include <dravik/engine/sample.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace dravik;
using namespace dravik::testing;

// Values with many equal keys among them: texts equal under folds or natural order, numbers and
// dates equal as values, unreadable ones, blank ones.
constexpr std::string_view field_values[] = {
    "a",   "A",   "b",   "a1", "a01",  "a10", "\x82\x60",  // Ａ
    "1",   "01",  "1.0", "2",  "-1",   "x",   "y",  "",   "  ",
    "\x83\x4A", "\x82\xA9", "\xB6", "\x83\x4B",  // カ か ｶ ガ
    "2024/4/1", "R6.4.1", "2024/13/1",
};

struct Model {
    std::string output;
    std::uint64_t removed = 0;
    PartCounts unreadable{};
};

// What the job should write: the records before `first_sorted_record` as they are, then the
// others stably ordered by the keys the key builder gives them, and with `unique` only the
// first of equal keys (unreadable values told apart by their texts). The counts are those of
// the records sorted: a header's name is no value.
Model model_of(const std::vector<std::string>& records, const SortRequest& request) {
    const Unreadable unreadable = request.unique ? Unreadable::by_text : Unreadable::all_equal;
    KeyBuilder head_builder(request.type, request.keys, request.encoding, unreadable);
    KeyBuilder builder(request.type, request.keys, request.encoding, unreadable);
    const std::size_t kept = std::min(records.size(), static_cast<std::size_t>(request.first_sorted_record - 1));
    std::vector<std::u16string> keys;
    for (const std::string& record : records)
        keys.emplace_back((keys.size() < kept ? head_builder : builder).build(record));
    Model model;
    model.unreadable = builder.unreadable();
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (request.unique && i > kept && keys[order[i]] == keys[order[i - 1]]) {
            ++model.removed;
            continue;
        }
        model.output += records[order[i]] + "\r\n";
    }
    return model;
}

class Files {
public:
    explicit Files(std::uint32_t seed) : random_(seed) {}

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // Records of three fields from field_values and a fourth that tells them apart.
    std::vector<std::string> records(std::size_t count) {
        std::vector<std::string> result;
        for (std::size_t r = 0; r < count; ++r) {
            std::string record;
            for (int f = 0; f < 3; ++f)
                record += std::string(field_values[pick(0, std::size(field_values) - 1)]) + ",";
            result.push_back(record + "#" + std::to_string(r) + std::string(static_cast<std::size_t>(pick(0, 12)), '.'));
        }
        return result;
    }

    SortRequest settings(bool stable, bool unique) {
        SortRequest request;
        request.type = FileType::csv;
        request.first_sorted_record = pick(1, 3);
        request.stable = stable;
        request.unique = unique;
        for (std::size_t k = 0; k < key_part_count; ++k) {
            KeyPart& part = request.keys[k];
            part.position = k == 2 && pick(0, 1) == 0 ? 0 : pick(1, 3);
            part.descending = pick(0, 1) == 1;
            part.type = static_cast<KeyType>(pick(0, 4));
            part.folds = static_cast<std::uint8_t>(pick(0, 7));
        }
        return request;
    }

private:
    std::mt19937 random_;
};

// The job sorts in.txt in `dir` into out.txt there.
void in_folder(const TempDir& dir, SortRequest& request) {
    request.input_file = (dir / "in.txt").u16string();
    request.output_file = (dir / "out.txt").u16string();
}

SortRequest csv_job(const TempDir& dir) {
    SortRequest request;
    request.type = FileType::csv;
    in_folder(dir, request);
    return request;
}

std::string joined(const std::vector<std::string>& records) {
    std::string bytes;
    for (const std::string& record : records) bytes += record + "\r\n";
    return bytes;
}

constexpr struct {
    bool stable;
    bool unique;
} settings_cases[] = {{true, false}, {false, true}, {true, true}};

// Many small files and settings: the job's output and counts, and the preview's order of the
// same records.
TEST(StableAndUnique, SmallFilesAgainstTheModel) {
    Files files(23);
    TempDir dir;
    for (int round = 0; round < 150; ++round) {
        const auto [stable, unique] = settings_cases[round % 3];
        const std::vector<std::string> records = files.records(static_cast<std::size_t>(files.pick(0, 40)));
        SortRequest request = files.settings(stable, unique);
        SCOPED_TRACE(::testing::Message() << "round " << round << (stable ? " stable" : "")
                                          << (unique ? " unique" : ""));
        const Model model = model_of(records, request);
        write_file(dir / "in.txt", joined(records));
        in_folder(dir, request);
        const SortResult result = run_sort(request);
        ASSERT_EQ(read_file(dir / "out.txt"), model.output);
        EXPECT_EQ(result.removed, model.removed);
        EXPECT_EQ(result.unreadable, model.unreadable);

        const std::vector<std::string_view> views(records.begin(), records.end());
        PartCounts sample_unreadable{};
        std::string sample;
        for (const std::size_t i : sample_order(views, request, &sample_unreadable)) sample += records[i] + "\r\n";
        EXPECT_EQ(sample, model.output);
        EXPECT_EQ(sample_unreadable, model.unreadable);
    }
}

// Files large enough that the job uses its workers, at every thread count.
TEST(StableAndUnique, LargeFilesOnEveryThreadCount) {
    Files files(29);
    TempDir dir;
    const std::vector<std::string> records = files.records(50000);
    const std::string input = joined(records);
    ASSERT_GT(input.size(), std::size_t{1} << 20);  // the size from which a job uses workers
    write_file(dir / "in.txt", input);
    for (const auto& [stable, unique] : settings_cases) {
        SortRequest request = files.settings(stable, unique);
        const Model model = model_of(records, request);
        in_folder(dir, request);
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(::testing::Message() << (stable ? "stable" : "") << (unique ? " unique" : "") << ", "
                                              << threads << " threads");
            request.threads = threads;
            const SortResult result = run_sort(request);
            const std::string output = read_file(dir / "out.txt");
            ASSERT_EQ(output.size(), model.output.size());
            ASSERT_TRUE(output == model.output);
            EXPECT_EQ(result.removed, model.removed);
            EXPECT_EQ(result.unreadable, model.unreadable);
        }
    }
}

// Keys that share long beginnings, many of them equal: the ordering looks past such beginnings
// in the ranges that share them, and duplicates are still found across every range, on every
// route.
TEST(StableAndUnique, DuplicatesWithLongCommonBeginnings) {
    Files files(37);
    TempDir dir;
    std::vector<std::string> records;
    for (std::size_t r = 0; r < 30000; ++r) {
        std::string key = "product-code-of-a-long-common-beginning-" + std::to_string(files.pick(0, 40));
        if (files.pick(0, 3) == 0) key += "-and-a-longer-tail-" + std::to_string(files.pick(0, 3));
        records.push_back(key + ",#" + std::to_string(r));
    }
    const std::string input = joined(records);
    ASSERT_GT(input.size(), std::size_t{1} << 20);  // the size from which a job uses workers
    write_file(dir / "in.txt", input);
    for (const auto& [stable, unique] : settings_cases) {
        SortRequest request = csv_job(dir);
        request.keys[0] = {1, 0};
        request.stable = stable;
        request.unique = unique;
        const Model model = model_of(records, request);
        const struct {
            unsigned threads;
            std::uint64_t memory;  // 0: the machine's budget, in memory
        } routes[] = {{1, 0}, {4, 0}, {1, std::uint64_t{256} << 10}, {3, std::uint64_t{256} << 10}};
        for (const auto& [threads, memory] : routes) {
            SCOPED_TRACE(::testing::Message() << (stable ? "stable" : "") << (unique ? " unique" : "") << ", "
                                              << threads << " threads, memory " << memory);
            request.threads = threads;
            request.memory = memory;
            const SortResult result = run_sort(request);
            EXPECT_EQ(result.removed, model.removed);
            EXPECT_TRUE(read_file(dir / "out.txt") == model.output);
        }
        const std::vector<std::string_view> views(records.begin(), records.begin() + 2000);
        const std::vector<std::string> few(records.begin(), records.begin() + 2000);
        std::string sample;
        for (const std::size_t i : sample_order(views, request)) sample += few[i] + "\r\n";
        EXPECT_TRUE(sample == model_of(few, request).output) << "the preview's order";
    }
}

// What the counts hold, and which unreadable values are duplicates of one another.
TEST(StableAndUnique, UnreadableValuesAreDuplicatesOnlyWithEqualTexts) {
    TempDir dir;
    // Amounts in field 1; "ａｂｃ" (full-width) equals "abc" once folded by width. The values
    // come first, then the unreadable ones in the order of their texts.
    const std::string input =
        "abc,1\r\n5,2\r\nabc,3\r\n\x82\x81\x82\x82\x82\x83,4\r\nxyz,5\r\n,6\r\n  ,7\r\n,8\r\n5,9\r\n05,10\r\n";
    struct Case {
        const char* what;
        std::uint8_t folds;
        std::string_view output;
        std::uint64_t removed;
    };
    const Case cases[] = {
        {"unfolded", 0, "5,2\r\n,6\r\n  ,7\r\nabc,1\r\nxyz,5\r\n\x82\x81\x82\x82\x82\x83,4\r\n", 4},
        {"width folded", fold_width, "5,2\r\n,6\r\n  ,7\r\nabc,1\r\nxyz,5\r\n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "in.txt", input);
        SortRequest request = csv_job(dir);
        request.keys[0] = {1, 0, false, KeyType::number, c.folds};
        request.unique = true;
        const SortResult result = run_sort(request);
        EXPECT_EQ(read_file(dir / "out.txt"), c.output);
        EXPECT_EQ(result.removed, c.removed);
        // abc, abc, ａｂｃ, xyz; not the empty and blank ones.
        EXPECT_EQ(result.unreadable, (PartCounts{4, 0, 0}));
    }
}

TEST(StableAndUnique, EqualKeysInFileOrderWithTheHeaderOnTop) {
    TempDir dir;
    // Keys equal in field 1 come out in the quicksort's own order without `stable`.
    write_file(dir / "in.txt", "head\r\nb,1\r\na,2\r\nb,3\r\na,4\r\nb,5\r\n");
    SortRequest request = csv_job(dir);
    request.first_sorted_record = 2;
    request.keys[0] = {1, 0};
    run_sort(request);
    EXPECT_EQ(read_file(dir / "out.txt"), "head\r\na,4\r\na,2\r\nb,5\r\nb,1\r\nb,3\r\n");
    request.stable = true;
    run_sort(request);
    EXPECT_EQ(read_file(dir / "out.txt"), "head\r\na,2\r\na,4\r\nb,1\r\nb,3\r\nb,5\r\n");
    request.keys[0].descending = true;
    run_sort(request);
    EXPECT_EQ(read_file(dir / "out.txt"), "head\r\nb,1\r\nb,3\r\nb,5\r\na,2\r\na,4\r\n");
    request.stable = false;
    request.unique = true;
    const SortResult result = run_sort(request);
    EXPECT_EQ(read_file(dir / "out.txt"), "head\r\nb,1\r\na,2\r\n");
    EXPECT_EQ(result.removed, 3u);
}

// The scan's counts reach the hook once, after the scan and before its end is announced.
TEST(StableAndUnique, TheScannedHookGetsTheCountsAfterTheScan) {
    TempDir dir;
    write_file(dir / "in.txt", "x,2024/2/30\r\n1,2024/2/29\r\n1e3,\r\n");
    SortRequest request = csv_job(dir);
    request.keys[0] = {1, 0, false, KeyType::number};
    request.keys[1] = {2, 0, false, KeyType::date};
    std::vector<std::string> calls;
    EngineHooks hooks;
    hooks.scanned = [&](const PartCounts& counts) {
        calls.push_back("scanned " + std::to_string(counts[0]) + " " + std::to_string(counts[1]) + " " +
                        std::to_string(counts[2]));
    };
    hooks.phase_finished = [&](Phase phase) { calls.push_back("finished " + std::to_string(static_cast<int>(phase))); };
    const SortResult result = run_sort(request, hooks);
    EXPECT_EQ(calls, (std::vector<std::string>{"scanned 2 1 0", "finished 0", "finished 1", "finished 2"}));
    EXPECT_EQ(result.unreadable, (PartCounts{2, 1, 0}));
}

// The counts leave out the records above those sorted, in the job, the check and the preview's
// order alike.
TEST(StableAndUnique, TheCountsLeaveOutTheHeaderLines) {
    TempDir dir;
    const std::string input = "\x8B\xE0\x8A\x7A,\x93\xFA\x95\x74\r\nx,2024/2/30\r\n1,2024/2/29\r\n";  // 金額,日付
    const std::vector<std::string_view> records{"\x8B\xE0\x8A\x7A,\x93\xFA\x95\x74", "x,2024/2/30", "1,2024/2/29"};
    write_file(dir / "in.txt", input);
    const struct {
        std::int64_t first_sorted_record;
        PartCounts unreadable;
    } cases[] = {{1, {2, 2, 0}}, {2, {1, 1, 0}}, {3, {0, 0, 0}}, {4, {0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_sorted_record);
        SortRequest request = csv_job(dir);
        request.first_sorted_record = c.first_sorted_record;
        request.keys[0] = {1, 0, false, KeyType::number};
        request.keys[1] = {2, 0, false, KeyType::date};
        EXPECT_EQ(run_sort(request).unreadable, c.unreadable);
        EXPECT_EQ(check_order(request).unreadable, c.unreadable);
        PartCounts sample_unreadable{};
        sample_order(records, request, &sample_unreadable);
        EXPECT_EQ(sample_unreadable, c.unreadable);
    }
}

struct CheckCase {
    const char* what;
    KeyType type;
    std::string_view input;
    bool unique;
    std::int64_t first_sorted_record;
    std::uint64_t out_of_order;
};

TEST(CheckOrder, NamesTheFirstRecordOutOfOrder) {
    const CheckCase cases[] = {
        {"sorted", KeyType::text, "a\r\nb\r\nb\r\nc\r\n", false, 1, 0},
        {"sorted with equal keys, unique", KeyType::text, "a\r\nb\r\nb\r\nc\r\n", true, 1, 3},
        {"unsorted", KeyType::text, "a\r\nc\r\nb\r\na\r\n", false, 1, 3},
        {"a header above is not checked", KeyType::text, "z\r\na\r\nb\r\n", false, 2, 0},
        {"lines are counted from the file's first", KeyType::text, "z\r\nb\r\na\r\n", false, 2, 3},
        {"an empty file", KeyType::text, "", true, 1, 0},
        {"one record", KeyType::text, "x\r\n", true, 1, 0},
        {"natural order", KeyType::natural, "a9\r\na10\r\nb1\r\n", false, 1, 0},
        {"unreadable amounts are equal", KeyType::number, "1,p\r\ny,q\r\nx,r\r\n", false, 1, 0},
        {"unreadable amounts with other texts are no duplicates", KeyType::number, "1,p\r\nx,q\r\ny,r\r\n", true, 1, 0},
        {"the same unreadable amount twice is one", KeyType::number, "1,p\r\nx,q\r\nx,r\r\n", true, 1, 3},
    };
    TempDir dir;
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "in.txt", c.input);
        SortRequest request = csv_job(dir);
        request.first_sorted_record = c.first_sorted_record;
        request.keys[0] = {1, 0, false, c.type};
        request.unique = c.unique;
        const CheckResult result = check_order(request);
        EXPECT_EQ(result.out_of_order, c.out_of_order);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
        EXPECT_EQ(read_file(dir / "in.txt"), c.input);
    }
}

// A file a job sorted passes the check, with `unique` too; its counts are the job's.
TEST(CheckOrder, PassesWhatAJobSorted) {
    Files files(31);
    TempDir dir;
    for (int round = 0; round < 40; ++round) {
        const std::vector<std::string> records = files.records(static_cast<std::size_t>(files.pick(0, 30)));
        SortRequest request = files.settings(round % 2 == 0, round % 3 == 0);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        write_file(dir / "in.txt", joined(records));
        in_folder(dir, request);
        run_sort(request);
        request.input_file = request.output_file;
        const CheckResult result = check_order(request);
        EXPECT_EQ(result.out_of_order, 0u);
        std::vector<std::string> written;
        const std::string output = read_file(dir / "out.txt");
        RecordScanner scanner(output);
        for (std::string_view record; scanner.next(record);) written.emplace_back(record);
        EXPECT_EQ(result.unreadable, model_of(written, request).unreadable);
    }
}

}  // namespace
