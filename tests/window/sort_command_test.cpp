/*
 * Checks how the window's fields become a sort request. plan_sort takes the fields by reference,
 * may write defaults into them, collects messages and gives a request or none. A table of cases
 * holds the fields before, the changes expected in them, the messages and the job's numbers; one
 * test runs it and builds each expected request from the changed fields, so a default output name
 * has to show up in both. Further tests cover the folder part of a path, where the default output
 * goes, and the settings that pass into the request beside the table.
 */
#include <dravik/window/sort_command.hpp>

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>

#include <print_fields.hpp>
#include <test_support.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace dravik {

// GoogleTest finds this overload through SortRequest's namespace, so it stands in dravik and not
// in the unnamed namespace below.
void PrintTo(const SortRequest& request, std::ostream* out) {
    using testing::utf8;
    *out << "{type " << static_cast<int>(request.type) << " \"" << utf8(request.input_file)
         << "\" \"" << utf8(request.output_file) << "\" from " << request.first_sorted_record
         << ", keys";
    for (const KeyPart& part : request.keys)
        *out << " (" << part.position << ", " << part.length << (part.descending ? ", down" : "")
             << ')';
    *out << '}';
}

}  // namespace dravik

namespace {

using dravik::Fields;
using dravik::KeyNumbers;
using dravik::SortRequest;
using dravik::testing::utf8;

const std::u16string no_input = u"読込むファイルを指定してください。";
const std::u16string defaulted = u"書き出しファイル名が空白だったのでデフォルトファイル名を設定しました。";
// Asks for key lengths: 0 makes the whole record the key, which one row alone may do. The CR LF
// inside is compared too.
const std::u16string length_needed =
    u"ソートキーの長さを指定して下さい。\r\n0を指定するとレコード全体がキーになりますが、指定できるのは1項目だけです。";
const std::u16string negative_length = u"ソートキーの長さには0以上の数値を指定して下さい。";
const std::u16string too_large = u"ソートキーの数値が大きすぎます。";

// The test's folder, written with this system's separator, which the default output name
// follows.
const std::u16string data = std::u16string(1, dravik::native_separator()) + u"data" +
                            dravik::native_separator();

// A window as it starts, with an input and an output named.
Fields named(std::int16_t type = dravik::type_csv_index) {
    // The rows keep their start-up values, which read as starts 1, 2 and 3 with zero lengths. A
    // case that changes only the files therefore expects KeyNumbers{0, 1, 2, 3}.
    Fields fields;
    fields.input_file = data + u"in.csv";
    fields.output_file = data + u"out.csv";
    fields.type_index = type;
    return fields;
}

Fields with_rows(Fields fields, std::array<std::u16string, 3> ichi,
                 std::array<std::u16string, 3> len) {
    fields.key_start = std::move(ichi);
    fields.key_length = std::move(len);
    return fields;
}

// The request as the engine's entry point makes it from signed starts and lengths.
SortRequest job_for(const Fields& fields, KeyNumbers ichi, KeyNumbers len, std::int32_t startrec = 1) {
    // key_parts splits each signed start into a position and an order: -5 becomes position 5,
    // descending. Members of the request that are not given here keep their defaults.
    return {dravik::file_type(fields.type_text()), fields.input_file, fields.output_file, startrec,
            dravik::key_parts({ichi, len})};
}

struct PlanCase {
    const char* name;
    Fields before;
    std::function<void(Fields&)> expected_changes;  // what the command writes into the fields
    std::vector<std::u16string> messages;
    std::optional<KeyNumbers> ichi;  // the job's numbers; nothing when the command refuses
    // Slot 0 is zero throughout the table; the window's three rows sit in slots 1 to 3, for starts
    // and lengths alike.
    KeyNumbers len{};
    std::int32_t startrec = 1;
};

const auto unchanged = [](Fields&) {};
constexpr auto TEXT = dravik::type_text_index;

std::vector<PlanCase> plan_cases() {
    std::vector<PlanCase> cases;
    {
        Fields f;
        cases.push_back({"input not named", f, unchanged, {no_input}, std::nullopt});
    }
    {
        Fields f = named();
        f.input_file = u" ";
        cases.push_back({"blanks count as an input name", f, unchanged, {}, KeyNumbers{0, 1, 2, 3}});
    }
    {
        Fields f = named();
        f.output_file.clear();
        cases.push_back({"default output beside the input", f,
                         [](Fields& e) { e.output_file = data + u"tmp.txt"; }, {defaulted},
                         KeyNumbers{0, 1, 2, 3}});
    }
    {
        Fields f = named();
        f.input_file = u"in.csv";
        f.output_file.clear();
        cases.push_back({"default output without a folder", f,
                         [](Fields& e) { e.output_file = u"tmp.txt"; }, {defaulted},
                         KeyNumbers{0, 1, 2, 3}});
    }
    {
        Fields f = named();
        f.input_file = data;
        f.output_file.clear();
        cases.push_back({"input ending in a separator", f,
                         [](Fields& e) { e.output_file = data + u"tmp.txt"; }, {defaulted},
                         KeyNumbers{0, 1, 2, 3}});
    }
    // An empty first start with a length becomes 1, and each further one is the start before it
    // plus the length before it: 1 + 5 = 6, then 6 + 3 = 9. The results are written back into the
    // fields as text.
    cases.push_back({"TEXT positions filled from the lengths",
                     with_rows(named(TEXT), {u"", u"", u""}, {u"5", u"3", u"2"}),
                     [](Fields& e) { e.key_start = {u"1", u"6", u"9"}; }, {}, KeyNumbers{0, 1, 6, 9},
                     KeyNumbers{0, 5, 3, 2}});
    cases.push_back({"TEXT with the start-up rows", named(TEXT), unchanged, {length_needed},
                     std::nullopt});
    {
        Fields f = named(TEXT);
        f.output_file.clear();
        // Row one has a length, so its empty start becomes 1 before the TEXT rule sees that rows
        // two and three both lack a length. The refusal takes back neither this start nor the
        // default output name.
        f.key_start = {u"", u"2", u"3"};
        f.key_length = {u"4", u"", u""};
        cases.push_back({"defaults stay when the TEXT rule refuses", f,
                         [](Fields& e) {
                             e.output_file = data + u"tmp.txt";
                             e.key_start[0] = u"1";
                         },
                         {defaulted, length_needed}, std::nullopt});
    }
    cases.push_back({"TEXT with one whole-record key",
                     with_rows(named(TEXT), {u"1", u"", u""}, {u"", u"", u""}), unchanged, {},
                     KeyNumbers{0, 1, 0, 0}});
    // "0" and "x" both count as no length, so two used rows lack one, and TEXT allows that for a
    // single row.
    cases.push_back({"TEXT counts a zero or non-numeric length as none",
                     with_rows(named(TEXT), {u"1", u"4", u""}, {u"0", u"x", u""}), unchanged,
                     {length_needed}, std::nullopt});
    cases.push_back({"CSV has no whole-record rule", named(), unchanged, {},
                     KeyNumbers{0, 1, 2, 3}});
    // Row two has no length and gets no start. Row three has length 4 but no start before it to
    // count from, so it stays empty and its number is 0.
    cases.push_back({"an empty row stops the filling",
                     with_rows(named(), {u"1", u"", u""}, {u"2", u"", u"4"}), unchanged, {},
                     KeyNumbers{0, 1, 0, 0}, KeyNumbers{0, 2, 0, 4}});
    // An empty length adds 0, so row two starts at 5 + 0 = 5. Just one used row lacks a length,
    // and the TEXT rule lets both keys pass.
    cases.push_back({"a row without a length passes its start on",
                     with_rows(named(TEXT), {u"5", u"", u""}, {u"", u"3", u""}),
                     [](Fields& e) { e.key_start[1] = u"5"; }, {}, KeyNumbers{0, 5, 5, 0},
                     KeyNumbers{0, 0, 3, 0}});
    cases.push_back({"hidden CSV lengths still count in the filling",
                     with_rows(named(), {u"1", u"", u""}, {u"4", u"1", u""}),
                     [](Fields& e) { e.key_start[1] = u"5"; }, {}, KeyNumbers{0, 1, 5, 0},
                     KeyNumbers{0, 4, 1, 0}});
    // The sum is taken before rounding: 1.5 + 2 = 3.5 goes into the field, and the job then gets 2
    // for 1.5 and 4 for 3.5. Rounding first would put 4 into the field.
    cases.push_back({"fractions are written and rounded half to even",
                     with_rows(named(), {u"1.5", u"", u""}, {u"2", u"1", u""}),
                     [](Fields& e) { e.key_start[1] = u"3.5"; }, {}, KeyNumbers{0, 2, 4, 0},
                     KeyNumbers{0, 2, 1, 0}});
    cases.push_back({"2.5, 3.5 and a text without a number",
                     with_rows(named(), {u"2.5", u"3.5", u"abc"}, {u"", u"", u""}), unchanged, {},
                     KeyNumbers{0, 2, 4, 0}});
    {
        Fields f = named();
        // The first record to sort is header + 1: 1 gives record 2 here, and 2 gives record 3 in
        // the next case.
        f.header = 1;
        cases.push_back({"header ticked", f, unchanged, {}, KeyNumbers{0, 1, 2, 3}, {}, 2});
    }
    {
        Fields f = named();
        f.header = 2;
        cases.push_back({"header greyed", f, unchanged, {}, KeyNumbers{0, 1, 2, 3}, {}, 3});
    }
    {
        Fields f = with_rows(named(), {u"5", u"2", u"3"}, {u"", u"", u""});
        f.key_order = {1, 0, 1};
        cases.push_back({"descending rows are negated", f, unchanged, {}, KeyNumbers{0, -5, 2, -3}});
    }
    cases.push_back({"TEXT refuses a negative length",
                     with_rows(named(TEXT), {u"1", u"3", u""}, {u"2", u"-1", u""}), unchanged,
                     {negative_length}, std::nullopt});
    cases.push_back({"CSV passes a negative length on",
                     with_rows(named(), {u"1", u"", u""}, {u"-1", u"", u""}),
                     unchanged, {}, KeyNumbers{0, 1, 0, 0},
                     KeyNumbers{0, -1, 0, 0}});
    cases.push_back({"the largest 32-bit numbers fit",
                     with_rows(named(), {u"2147483647", u"-2147483648", u""},
                               {u"2147483647", u"", u""}),
                     unchanged, {}, KeyNumbers{0, 2147483647, -2147483648, 0},
                     KeyNumbers{0, 2147483647, 0, 0}});
    cases.push_back({"a position beyond 32 bits",
                     with_rows(named(), {u"2147483648", u"", u""}, {u"", u"", u""}), unchanged,
                     {too_large}, std::nullopt});
    cases.push_back({"a hidden CSV length beyond 32 bits",
                     with_rows(named(), {u"1", u"", u""}, {u"1e10", u"", u""}),
                     unchanged, {too_large}, std::nullopt});
    // -3e9 is both negative and out of range. The range is checked first, so the message is
    // too_large and not negative_length.
    cases.push_back({"a TEXT length beyond 32 bits",
                     with_rows(named(TEXT), {u"1", u"", u""}, {u"-3e9", u"", u""}),
                     unchanged, {too_large}, std::nullopt});
    cases.push_back({"a filled position beyond every number",
                     with_rows(named(), {u"1e308", u"", u""}, {u"1e308", u"", u""}), unchanged,
                     {too_large}, std::nullopt});
    {
        Fields f = named();
        f.type_index = -1;
        cases.push_back({"no type selected", f, unchanged, {}, KeyNumbers{0, 1, 2, 3}});
    }
    return cases;
}

// The fields are compared as a whole with a copy that got just the expected changes, so a stray
// write fails a case as well as a missing one. The texts are turned to UTF-8 for readable
// failures.
TEST(PlanSort, FollowsTheCommandsSteps) {
    for (auto& c : plan_cases()) {
        SCOPED_TRACE(c.name);
        Fields fields = c.before;
        Fields expected_fields = c.before;
        c.expected_changes(expected_fields);

        const auto plan = dravik::plan_sort(fields);

        std::vector<std::string> messages, expected_messages;
        for (const auto& m : plan.messages) messages.push_back(utf8(m));
        for (const auto& m : c.messages) expected_messages.push_back(utf8(m));
        EXPECT_EQ(messages, expected_messages);
        EXPECT_EQ(fields, expected_fields);
        if (c.ichi) {
            // An ASSERT, because the next line reads the request. It leaves the whole test, so the
            // cases after a failing one do not run.
            ASSERT_TRUE(plan.request.has_value());
            EXPECT_EQ(*plan.request, job_for(expected_fields, *c.ichi, c.len, c.startrec));
        } else {
            EXPECT_FALSE(plan.request.has_value());
        }
    }
}

TEST(Dirname, StopsAtTheLastSeparatorGiven) {
    // The separator is an argument, so paths of both systems are checked on either one. The other
    // system's separator is an ordinary character: "/data/in.csv" split at a backslash has no
    // folder. The result keeps its separator, which lets a file name be appended directly. In
    // Shift_JIS the second byte of 表 equals a backslash; the search goes by UTF-16 units, so the
    // last row still stops before that character.
    const std::tuple<std::u16string, char16_t, std::u16string> cases[] = {
        {u"C:\\data\\in.csv", u'\\', u"C:\\data\\"},
        {u"C:\\data\\", u'\\', u"C:\\data\\"},
        {u"in.csv", u'\\', u""},
        {u"", u'\\', u""},
        {u"/data/in.csv", u'\\', u""},
        {u"/data/in.csv", u'/', u"/data/"},
        {u"C:\\data\\in.csv", u'/', u""},
        {u"/", u'/', u"/"},
        {u"データ\\表.csv", u'\\', u"データ\\"},
    };
    for (const auto& [path, separator, expected] : cases)
        EXPECT_EQ(utf8(dravik::fnc_dirname(path, separator)), utf8(expected)) << utf8(path);
}

TEST(Dirname, FoldersEndInTheSystemsSeparator) {
#ifdef _WIN32
    EXPECT_EQ(dravik::native_separator(), u'\\');
#else
    EXPECT_EQ(dravik::native_separator(), u'/');
#endif
}

}  // namespace

namespace {

// The settings under the details switch go into the request as they stand; values the lists do
// not offer compare as unfolded text.
TEST(PlanSort, KeyTypesFoldsAndEncodingGoIntoTheRequest) {
    Fields fields = named();
    fields.key_type = {dravik::key_type_number, dravik::key_type_date, 7};
    // The folds are bits that can be combined. 64 is none of those known, and 7 above is no key
    // type, so row three comes out as text with folds 0.
    fields.key_fold = {dravik::fold_width, dravik::fold_kana | dravik::fold_case, 64};
    fields.encoding = dravik::encoding_utf8;
    const dravik::SortPlan plan = dravik::plan_sort(fields);
    ASSERT_TRUE(plan.request.has_value());
    const auto& keys = plan.request->keys;
    EXPECT_EQ(keys[0].type, dravik::KeyType::number);
    EXPECT_EQ(keys[1].type, dravik::KeyType::date);
    EXPECT_EQ(keys[2].type, dravik::KeyType::text);
    EXPECT_EQ(keys[0].folds, dravik::fold_width);
    EXPECT_EQ(keys[1].folds, dravik::fold_kana | dravik::fold_case);
    EXPECT_EQ(keys[2].folds, 0);
    EXPECT_EQ(plan.request->encoding, dravik::Encoding::utf8);
    // The assignment inside the call puts the fields back to a fresh window, and the key types set
    // below build on that.
    EXPECT_EQ(dravik::plan_sort(fields = named()).request->encoding, dravik::Encoding::shift_jis);
    fields.key_type = {dravik::key_type_natural, dravik::key_type_kana, dravik::key_type_text};
    const auto request = dravik::plan_sort(fields).request;
    EXPECT_EQ(request->keys[0].type, dravik::KeyType::natural);
    EXPECT_EQ(request->keys[1].type, dravik::KeyType::kana);
}

// The job's two boxes, each on its own.
TEST(PlanSort, TheBoxesForEqualKeysGoIntoTheRequest) {
    for (const std::int16_t stable : {0, 1}) {
        for (const std::int16_t unique : {0, 1}) {
            Fields fields = named();
            fields.stable = stable;
            fields.unique = unique;
            const auto request = dravik::plan_sort(fields).request;
            ASSERT_TRUE(request.has_value());
            // Each member is compared with its own box alone; the pairs 1, 0 and 0, 1 would show
            // the two being mixed up.
            EXPECT_EQ(request->stable, stable == 1);
            EXPECT_EQ(request->unique, unique == 1);
        }
    }
}

}  // namespace
