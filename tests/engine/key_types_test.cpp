/*
 * Checks the units that append_number_key and append_date_key add to a key. Equal values must give
 * identical units, different values must sort by value or in reverse, and a text that is no value
 * must give the single marker U+FFFF, which sorts last in both directions. The tests reach the
 * functions through key_of, and part_order compares the results as they would stand inside a whole
 * key. Random decimals are also checked against a separate comparison of their digit strings.
 */
#include "key_types.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using dravik::detail::append_date_key;
using dravik::detail::append_number_key;
using dravik::testing::utf8;

enum class Order { ascending, descending };
constexpr Order both_orders[] = {Order::ascending, Order::descending};

using AppendKey = bool (*)(std::u16string_view, bool, std::u16string&);

// The key's units; the function tells a value from the marker of none.
std::u16string key_of(AppendKey append, std::u16string_view text, Order order) {
    std::u16string key = u"x";  // the part is appended after what the key already holds
    const bool value = append(text, order == Order::descending, key);
    EXPECT_EQ(key[0], u'x');
    // The result and the units must agree: false goes with the lone marker U+FFFF and true with
    // anything else, so no value may have that marker as its whole key.
    EXPECT_EQ(value, key != u"x\uFFFF") << utf8(text);
    return key.substr(1);
}

std::u16string number_key(std::u16string_view text, Order order = Order::ascending) {
    return key_of(append_number_key, text, order);
}
std::u16string date_key(std::u16string_view text, Order order = Order::ascending) {
    return key_of(append_date_key, text, order);
}

// compare promises only the sign of its result, so it is cut down to -1, 0 or 1 before it is
// checked.
int sign_of(int value) { return (value > 0) - (value < 0); }

// Order of two keys as parts of whole keys, where U+0000 and further parts follow: the parts
// decide when the order stays the same whatever follows them. Distinct keys must also not be
// prefixes of one another, so that the separator never decides.
int part_order(const std::u16string& a, const std::u16string& b) {
    if (a == b) return 0;
    EXPECT_FALSE(a.starts_with(b) || b.starts_with(a)) << utf8(a) << " / " << utf8(b);
    // Each key is followed by its separator and then by the highest or the lowest unit. The
    // comparison runs twice with these endings swapped; if the sign changed, the order would hang
    // on what follows the parts instead of on the parts.
    const std::u16string high = std::u16string(1, u'\0') + u'\uFFFF';
    const std::u16string low(2, u'\0');
    const int order = sign_of((a + high).compare(b + low));
    EXPECT_EQ(order, sign_of((a + low).compare(b + high))) << utf8(a) << " / " << utf8(b);
    return order;
}

// Each text of `ascending` orders strictly before the next; reversed in descending order.
void expect_strictly_ascending(AppendKey append, const std::vector<std::u16string>& ascending) {
    // Comparing neighbours is enough, as the order of units is transitive, and it keeps the lists
    // of very long numbers cheap.
    for (const Order order : both_orders)
        for (std::size_t i = 0; i + 1 < ascending.size(); ++i)
            ASSERT_EQ(part_order(key_of(append, ascending[i], order),
                                 key_of(append, ascending[i + 1], order)),
                      order == Order::ascending ? -1 : 1)
                << utf8(ascending[i]) << " / " << utf8(ascending[i + 1]);
}

struct NumberCase {
    std::u16string_view text;
    std::u16string_view value;  // the same value in plain digits
};

TEST(NumberKey, ReadsTheAcceptedFormsAsTheirValue) {
    // The yen sign may stand on either side of the minus, brackets and triangles mean negative,
    // and commas need not group by three: "1,2,3" is 123. For "(¥1,000円)" the brackets, yen marks
    // and comma go and -1000 is left. Zeros that do not change the value must not change the key,
    // and "-0" must equal "0".
    static const NumberCase cases[] = {
        {u"1,234", u"1234"},          {u"－500", u"-500"},      {u"△1,200", u"-1200"},
        {u"▲7", u"-7"},               {u"１２", u"12"},          {u"12円", u"12"},
        {u"\\100", u"100"},           {u"￥2,500円", u"2500"},  {u" 42 ", u"42"},
        {u"　7　", u"7"},              {u"(¥1,000円)", u"-1000"}, {u"（500）", u"-500"},
        {u"¥-3,000", u"-3000"},       {u"-¥3,000", u"-3000"},   {u"0.25", u"0.25"},
        {u"1.50", u"1.5"},            {u"-0", u"0"},            {u"1,2,3", u"123"},
        {u"+5", u"5"},                {u"−5", u"-5"},           {u"¥+5", u"5"},
        {u"\t-0.000\t", u"0"},        {u"007", u"7"},           {u"1.0", u"1"},
        {u"(0)", u"0"},               {u"＼１，０００", u"1000"}, {u"0.0250", u"0.025"},
        {u"(12.5)", u"-12.5"},
    };
    for (const Order order : both_orders)
        for (const NumberCase& c : cases) {
            EXPECT_EQ(number_key(c.text, order), number_key(c.value, order)) << utf8(c.text);
            // Two markers would also be equal, so the line above proves nothing without this one.
            EXPECT_NE(number_key(c.text, order), u"\uFFFF") << utf8(c.text);
        }
}

// Many of these lie one step from an accepted form. A decimal point needs digits on both sides, a
// comma must stand between integer digits, brackets allow no sign inside, and 円 belongs within the
// brackets. "ー5" begins with the katakana long-vowel mark, while "−5" with the minus sign U+2212
// is accepted.
const std::u16string_view not_numbers[] = {
    u"",      u"   ",  u".5",   u"5.",  u"1e3",  u"&H10", u"12abc", u"ー5",   u"¥ 3",
    u"1,,2",  u",5",   u"--5",  u"(-5)", u"(+5)", u"(5",   u"5)",    u"1,",    u"1.2.3",
    u"1.2,3", u"円",   u"5円円", u"¥¥5", u"5¥",   u"- 5",  u"+-5",   u"-5-",   u"１ ２",
    u"0x10",  u"½",    u"٣",    u"5%",  u"-",    u"¥",    u"()",    u"(5)円", u"\u00005",
};

TEST(NumberKey, TextsThatAreNoNumberGetTheMarkerInBothOrders) {
    for (const Order order : both_orders)
        for (const std::u16string_view text : not_numbers)
            EXPECT_EQ(number_key(text, order), u"\uFFFF") << utf8(text);
}

// Values in ascending order; neighbours in one group are equal.
const std::vector<std::vector<std::u16string_view>> ordered_numbers = {
    {u"-100000000000000000000000000000000000000000"},
    {u"-1000", u"(1,000)", u"△1000.000"},
    {u"-999.9999"},
    {u"-10"},
    {u"-9.5"},
    {u"-9"},
    {u"-1.25"},
    {u"-1.2"},
    {u"-0.5"},
    {u"-0.0001"},
    {u"0", u"-0", u"0.000", u"+0"},
    {u"0.00000001"},
    {u"0.1"},
    {u"0.10001"},
    {u"0.2"},
    {u"1", u"1.0", u"1.00000", u"001"},
    {u"1.0000001"},
    {u"1.25"},
    {u"2"},
    {u"9"},
    {u"9.99999999"},
    {u"10"},
    {u"12345"},
    {u"12345.6"},
    {u"12346"},
    {u"99999999999999999999"},
    {u"100000000000000000000"},
};

TEST(NumberKey, OrdersByValueAndReversesOnlyTheValues) {
    for (const Order order : both_orders) {
        const int direction = order == Order::ascending ? 1 : -1;
        for (std::size_t i = 0; i < ordered_numbers.size(); ++i)
            for (std::size_t j = 0; j < ordered_numbers.size(); ++j)
                for (const std::u16string_view a : ordered_numbers[i])
                    for (const std::u16string_view b : ordered_numbers[j]) {
                        // For "9" against "10" this gives -1 ascending and 1 descending; two texts
                        // of one group must give 0 in both.
                        const int expected = i == j ? 0 : (i < j ? -direction : direction);
                        EXPECT_EQ(part_order(number_key(a, order), number_key(b, order)), expected)
                            << utf8(a) << " / " << utf8(b);
                    }
        // After every value, in both orders, and all equal.
        for (const auto& group : ordered_numbers)
            for (const std::u16string_view text : not_numbers)
                EXPECT_EQ(part_order(number_key(group[0], order), number_key(text, order)), -1)
                    << utf8(group[0]) << " / " << utf8(text);
    }
}

// Exponents far beyond what one unit holds, up to where the exponent takes two units beyond
// its first: tens of thousands of digits before or after the decimal point.
TEST(NumberKey, OrdersVeryLongNumbers) {
    const auto digits = [](std::size_t count, char16_t digit) {
        return std::u16string(count, digit);
    };
    // Among negative numbers the longer one comes first. "9" with 16383 more nines has 16384
    // digits and its neighbour has 16385, so only the digit count decides there. In the small
    // fractions one zero less outweighs the last digit: 19999 zeros and a 1 come after 20000 zeros
    // and a 2.
    const std::vector<std::u16string> ascending = {
        u"-1" + digits(100000, u'0'),
        u"-1" + digits(70000, u'0'),
        u"-9" + digits(20000, u'9'),
        u"-1" + digits(20000, u'0'),
        u"-0." + digits(20000, u'0') + u"1",
        u"-0." + digits(70000, u'0') + u"1",
        u"-0." + digits(100000, u'0') + u"1",
        u"0." + digits(100000, u'0') + u"1",
        u"0." + digits(70000, u'0') + u"1",
        u"0." + digits(20000, u'0') + u"1",
        u"0." + digits(20000, u'0') + u"2",
        u"0." + digits(19999, u'0') + u"1",
        u"1." + digits(30000, u'0') + u"1",
        u"9" + digits(16383, u'9'),
        u"1" + digits(16384, u'0'),
        u"1" + digits(20000, u'0'),
        u"1" + digits(20000, u'0') + u".5",
        u"9" + digits(20000, u'9'),
        u"1" + digits(70000, u'0'),
        u"1" + digits(100000, u'0'),
    };
    expect_strictly_ascending(append_number_key, ascending);
    // Zeros after the point and before the first digit must vanish however long the number between
    // them is.
    EXPECT_EQ(number_key(u"1" + digits(20000, u'0') + u".000"),
              number_key(u"0001" + digits(20000, u'0')));
}

// Exact decimal order of plain decimal strings ("-" and digits with an optional fraction),
// by digit strings: the reference the keys are checked against.
struct Decimal {
    bool negative;
    std::string integer;   // without leading zeros
    std::string fraction;  // without trailing zeros
};

// Splits "-007.50" into a minus, "7" and "5". Both zero strippings are needed by
// compare_magnitudes, which relies on lengths and on plain string order.
Decimal decimal_of(const std::string& text) {
    Decimal d{text[0] == '-', {}, {}};
    const std::string body = d.negative ? text.substr(1) : text;
    const std::size_t point = body.find('.');
    d.integer = body.substr(0, point);
    d.fraction = point == std::string::npos ? "" : body.substr(point + 1);
    // An integer part of zeros alone has no first other digit, so it is erased completely: "0"
    // becomes an empty string.
    d.integer.erase(0, d.integer.find_first_not_of('0') == std::string::npos
                           ? d.integer.size()
                           : d.integer.find_first_not_of('0'));
    while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.pop_back();
    // Zero loses its sign, or "-0" would come out below "0".
    if (d.integer.empty() && d.fraction.empty()) d.negative = false;
    return d;
}

int compare_magnitudes(const Decimal& a, const Decimal& b) {
    // Without leading zeros, more digits mean a larger number; at equal length string order is
    // numeric order.
    if (a.integer.size() != b.integer.size()) return a.integer.size() < b.integer.size() ? -1 : 1;
    if (const int c = a.integer.compare(b.integer)) return sign_of(c);
    // Fractions compare from the left whatever their length: "25" is below "3", and "2" is below
    // "25" as its prefix.
    return sign_of(a.fraction.compare(b.fraction));
}

int compare_decimals(const std::string& x, const std::string& y) {
    const Decimal a = decimal_of(x);
    const Decimal b = decimal_of(y);
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    const int magnitude = compare_magnitudes(a, b);
    return a.negative ? -magnitude : magnitude;
}

TEST(NumberKey, RandomDecimalsOrderAsTheirExactValues) {
    std::mt19937_64 random(12);  // the engine's sequence is fixed; no distributions
    const auto below = [&](std::uint64_t bound) { return random() % bound; };
    const auto random_decimal = [&] {
        std::string text = below(3) == 0 ? "-" : "";
        // Few distinct digits and lengths, so that equal values and shared prefixes are common.
        const std::size_t integer = 1 + below(below(8) == 0 ? 30 : 6);
        for (std::size_t i = 0; i < integer; ++i) text += static_cast<char>('0' + below(below(2) ? 2 : 10));
        if (below(2)) {
            text += '.';
            const std::size_t fraction = 1 + below(below(8) == 0 ? 30 : 6);
            for (std::size_t i = 0; i < fraction; ++i) text += static_cast<char>('0' + below(below(2) ? 2 : 10));
        }
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string a = random_decimal();
        const std::string b = random_decimal();
        // Widening char by char is enough, since the texts hold only digits, a point and a minus.
        const std::u16string a16(a.begin(), a.end());
        const std::u16string b16(b.begin(), b.end());
        const int expected = compare_decimals(a, b);
        ASSERT_EQ(part_order(number_key(a16), number_key(b16)), expected) << a << " / " << b;
        ASSERT_EQ(part_order(number_key(a16, Order::descending), number_key(b16, Order::descending)),
                  -expected)
            << a << " / " << b;
    }
}

// ---- dates ----

struct DateCase {
    std::u16string_view text;
    std::u16string_view same_as;  // the same moment as Y/M/D [H:MM:SS]
};

TEST(DateKey, ReadsTheAcceptedFormsAndEras) {
    // An era year counts its first year as 1, also written 元: 令和6年 is 2018 + 6 = 2024 and 昭和 20 is
    // 1925 + 20 = 1945. Eras may share a day or a year, so ㍾45年7月30日 and T1.7.30 give the same
    // key. Spaces are taken between the pieces of the 年月日 form, which may also run straight into a
    // time.
    static const DateCase cases[] = {
        {u"2024-04-01", u"2024/4/1"},
        {u"2024.4.01", u"2024/4/1"},
        {u"20240401", u"2024/4/1"},
        {u"2024年4月1日", u"2024/4/1"},
        {u"2024 年 4 月 1 日", u"2024/4/1"},
        {u"　２０２４／０４／０１　", u"2024/4/1"},
        {u"令和6年4月1日", u"2024/4/1"},
        {u"令和 6年 4月 1日", u"2024/4/1"},
        {u"R6.4.1", u"2024/4/1"},
        {u"r6/4/1", u"2024/4/1"},
        {u"Ｒ６．４．１", u"2024/4/1"},
        {u"㋿6-4-1", u"2024/4/1"},
        {u"R06.04.01", u"2024/4/1"},
        {u"令和元年5月1日", u"2019/5/1"},
        {u"㋿元年5月1日", u"2019/5/1"},
        {u"平成31年4月30日", u"2019/4/30"},
        {u"H元.1.8", u"1989/1/8"},
        {u"h1.1.8", u"1989/1/8"},
        {u"㍻ 2年 1月 1日", u"1990/1/1"},
        {u"昭和64年1月7日", u"1989/1/7"},
        {u"S1.12.25", u"1926/12/25"},
        {u"s64/1/7", u"1989/1/7"},
        {u"㍼20年8月15日", u"1945/8/15"},
        {u"大正15年12月24日", u"1926/12/24"},
        {u"T1.7.30", u"1912/7/30"},
        {u"t2/1/1", u"1913/1/1"},
        {u"㍽元年8月1日", u"1912/8/1"},
        {u"明治1年1月1日", u"1868/1/1"},
        {u"M45.7.29", u"1912/7/29"},
        {u"m1-9-8", u"1868/9/8"},
        {u"㍾45年7月30日", u"1912/7/30"},
        {u"R99.12.31", u"2117/12/31"},
        {u"2024/2/29", u"2024/2/29"},
        {u"2000/2/29", u"2000/2/29"},
        {u"0001/1/1", u"0001/1/1"},
        {u"99991231", u"9999/12/31"},
        {u"2024/4/1 9:05", u"2024/4/1 9:05:00"},
        {u"2024/4/1\t09:05:00", u"2024/4/1 9:05:00"},
        {u"2024/4/1　２３：５９：５９", u"2024/4/1 23:59:59"},
        {u"2024年4月1日9:30", u"2024/4/1 9:30:00"},
        {u"2024/4/01 9:30", u"2024/4/1 9:30:00"},
        {u"令和6年4月1日 0:00", u"2024/4/1"},
        {u"20240401 12:00", u"2024/4/1 12:00:00"},
    };
    for (const Order order : both_orders)
        for (const DateCase& c : cases) {
            EXPECT_EQ(date_key(c.text, order), date_key(c.same_as, order)) << utf8(c.text);
            EXPECT_NE(date_key(c.text, order), u"\uFFFF") << utf8(c.text);
        }
}

// Separators must match, and spaces around them are refused. After a numeric day a time needs a
// space: "2024/4/19:00" could mean the 19th or 9:00 on the 1st. Minutes and seconds take two
// digits, era years run from 1 to 99, and the day must exist, so "2023/2/29" fails where
// "2024/2/29" passes.
const std::u16string_view not_dates[] = {
    u"",
    u"2024/4-1",
    u"24年4月1日",
    u"R0.1.1",
    u"R00.1.1",
    u"2023/2/29",
    u"1900/2/29",
    u"2024/13/1",
    u"2024/0/1",
    u"2024/4/0",
    u"2024/4/31",
    u"20240431",
    u"0000/1/1",
    u"2024/04/01 25:00",
    u"2024/4/1 24:00",
    u"2024/4/1 9:60",
    u"2024/4/1 9:05:60",
    u"2024/4/1 9:5",
    u"2024/4/1 9",
    u"2024/4/1 9:05:",
    u"2024/4/19:00",
    u"2024/4/019:00",
    u"2024040109:00",
    u"2024/4/1T9:00",
    u"2024/004/1",
    u"02024/4/1",
    u"2024/4/1/",
    u"2024/4",
    u"2024 /4/1",
    u"R6 .4.1",
    u"R 6.4.1",
    u"R100.1.1",
    u"R6年4/1",
    u"2024年4月1",
    u"2024年4月1日日",
    u"令和",
    u"X6.4.1",
    u"RR6.4.1",
    u"令6.4.1",
    u"2024.4/1",
    u"202441",
    u"2024041",
    u"令和6年4月1日 9:00 x",
};

TEST(DateKey, RefusesTextsThatAreNoDate) {
    for (const Order order : both_orders)
        for (const std::u16string_view text : not_dates)
            EXPECT_EQ(date_key(text, order), u"\uFFFF") << utf8(text);
}

// Consecutive days across month, year and leap-day boundaries.
TEST(DateKey, OrdersByDayAndReversesOnlyTheValues) {
    std::vector<std::u16string> ascending = {u"0001/1/1", u"1868/1/1"};
    // The pairs of years give three New Year crossings, and the set covers ordinary years, leap
    // years, 1900 without a leap day and 2000 with one.
    for (const int year : {1899, 1900, 1999, 2000, 2023, 2024}) {
        // 1900 divides by 100 but not by 400 and gets 28 days; 2000 divides by 400 and gets 29.
        const int february = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 29 : 28;
        const int days[] = {31, february, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= days[month - 1]; ++day) {
                const std::string text = std::to_string(year) + "/" + std::to_string(month) + "/" +
                                         std::to_string(day);
                ascending.emplace_back(text.begin(), text.end());
            }
    }
    ascending.emplace_back(u"9999/12/31");
    expect_strictly_ascending(append_date_key, ascending);
    // The list is strictly ordered, so its two ends give the highest key of the list in one
    // direction or the other. A marker that sorts after both ends therefore sorts after the days
    // between them too.
    for (const Order order : both_orders)
        for (const std::u16string& value : {ascending.front(), ascending.back()})
            for (const std::u16string_view text : not_dates)
                EXPECT_EQ(part_order(date_key(value, order), date_key(text, order)), -1)
                    << utf8(value) << " / " << utf8(text);
}

// A date without a time is the start of its day.
TEST(DateKey, OrdersTimesWithinTheDay) {
    // 18:12:15 is second 65535 of the day and 18:12:16 is second 65536, one more than a single
    // 16-bit unit can hold, so the order must survive that step. The second of the two is written
    // with an era, which must not matter. The last second of a day must also stay before the plain
    // date of the next.
    expect_strictly_ascending(append_date_key,
                              {u"2024/4/1", u"2024/4/1 0:00:01", u"2024/4/1 0:01", u"2024/4/1 9:05",
                               u"2024/4/1 12:00:00", u"2024/4/1 18:12:15", u"R6.4.1 18:12:16",
                               u"2024/4/1 23:59:59", u"2024/4/2", u"2024/4/2 0:00:01"});
}

}  // namespace
