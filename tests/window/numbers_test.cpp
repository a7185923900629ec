/*
 * Checks the number functions against fixed results: reading the number at the start of a UTF-16
 * text, rounding halves to even, turning a double into an integer within bounds, and writing a
 * double as plain decimals. The table tests walk their rows with EXPECT_EQ, so a failing row does
 * not hide the later ones, and the streamed text or value names the row. The tests share no state
 * and can run in any order.
 */
#include <dravik/window/numbers.hpp>

#include <test_support.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using dravik::testing::utf8;

struct ReadCase {
    std::u16string text;
    double expected;
};

// Blanks, tabs and line feeds are skipped even between digits, so " 1 2 " gives 12. An exponent
// counts only with digits behind it: "1e+" stays 1.
TEST(ReadNumber, ReadsTheLongestNumericStart) {
    const ReadCase cases[] = {
        {u"", 0},
        {u"abc", 0},
        {u"12", 12},
        {u"0012", 12},
        {u"-3", -3},
        {u"+4", 4},
        {u"1.50", 1.5},
        {u".5", 0.5},
        {u"5.", 5},
        {u"-.25", -0.25},
        {u"2.5abc", 2.5},
        {u"12abc34", 12},
        {u" 1 2 ", 12},
        {u"\t-\n7", -7},
        {u"1 . 5", 1.5},
        {u"1e3", 1000},
        {u"1E-2", 0.01},
        {u"2d2", 200},
        {u"2D+1", 20},
        {u"1e", 1},
        {u"1e+", 1},
        {u"1.2.3", 1.2},
        {u"--1", 0},
        {u"-", 0},
        {u".", 0},
        {u"&H1F", 31},
        {u"&hff", 255},
        {u"&H", 0},
        {u"&HG", 0},
        {u"& H 10", 16},
        {u"&O17", 15},
        {u"&o78", 7},
        {u"&X1", 0},
        {u"\u3000" u"1", 0},  // an ideographic space is no blank
        {u"1e-400", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dravik::read_number(c.text), c.expected) << '"' << utf8(c.text) << '"';
}

TEST(ReadNumber, AHugeNumberReadsAsInfinity) {
    EXPECT_EQ(dravik::read_number(u"1e400"), std::numeric_limits<double>::infinity());
    // This exponent does not fit in 32 bits; it must still end at infinity with the sign kept.
    EXPECT_EQ(dravik::read_number(u"-9e99999999999"), -std::numeric_limits<double>::infinity());
}

// 1e300 lies beyond every built-in integer type, so rounding cannot go through one. A result of
// -0.0 for -0.4 passes too, as it equals 0.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    const std::pair<double, double> cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2},
        {2.4, 2}, {2.6, 3}, {-2.6, -3}, {7, 7},    {-0.4, 0}, {1e300, 1e300},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(dravik::round_half_even(value), expected) << value;
}

TEST(ToInteger, RefusesWhatFallsOutsideTheRange) {
    EXPECT_EQ(dravik::to_integer(2.5, -10, 10), 2);
    EXPECT_EQ(dravik::to_integer(10.4, -10, 10), 10);
    EXPECT_EQ(dravik::to_integer(10.5, -10, 10), 10);  // rounds to 10 first
    EXPECT_EQ(dravik::to_integer(10.6, -10, 10), std::nullopt);
    EXPECT_EQ(dravik::to_integer(-11, -10, 10), std::nullopt);
    // NaN compares false with both bounds, so a plain "below or above" test would not refuse it.
    EXPECT_EQ(dravik::to_integer(std::nan(""), -10, 10), std::nullopt);
    EXPECT_EQ(dravik::to_integer(std::numeric_limits<double>::infinity(), -10, 10), std::nullopt);
}

TEST(FormatNumber, WritesPlainDecimals) {
    const std::pair<double, std::u16string> cases[] = {
        {0, u"0"},
        {-0.0, u"0"},
        {12, u"12"},
        {-3, u"-3"},
        {1.5, u"1.5"},
        {-0.25, u"-0.25"},
        {0.001, u"0.001"},
        {1e20, u"100000000000000000000"},
        {1.5e-7, u"0.00000015"},
        {123456.789, u"123456.789"},
        {0.1 + 0.2, u"0.3"},
        {2147483648.0, u"2147483648"},
    };
    // 0.1 + 0.2 is 0.30000000000000004 as a double, so "0.3" needs rounding to fewer than 17
    // significant digits.
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(utf8(dravik::format_number(value)), utf8(expected)) << value;
}

}  // namespace
