#include <dravik/engine_parts.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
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
