/*
 * Turns the field values into a job or a refusal. plan_sort goes through the checks in a fixed
 * order and returns at the first one that fails, with the reason as the last message and no job.
 * The order matters: start positions are filled in before the rows without a length are counted,
 * and the numbers are narrowed to 32 bits before their signs are checked. A default output name is
 * reported but does not stop the plan.
 */
#include <dravik/sort_command.hpp>

#include <dravik/numbers.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dravik {
namespace {

constexpr std::u16string_view no_input_message = u"読込むファイルを指定してください。";
constexpr std::u16string_view default_output_message =
    u"書き出しファイル名が空白だったのでデフォルトファイル名を設定しました。";
constexpr std::u16string_view length_needed_message =
    u"ソートキーの長さを指定して下さい。\r\n"
    u"0を指定するとレコード全体がキーになりますが、指定できるのは1項目だけです。";
constexpr std::u16string_view negative_length_message =
    u"ソートキーの長さには0以上の数値を指定して下さい。";
constexpr std::u16string_view too_large_message = u"ソートキーの数値が大きすぎます。";
constexpr std::u16string_view default_output_name = u"tmp.txt";

// A value that does not fit comes back as nullopt, which plan_sort reports as too large, so no key
// is cut short silently.
std::optional<std::int32_t> to_int32(double value) {
    const auto integer = to_integer(value, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
    if (!integer) return std::nullopt;
    return static_cast<std::int32_t>(*integer);
}

// Gives rows without a start position the end of the row above (the first row starts at 1),
// down to the first row that is wholly empty. Returns false when a sum is too large to write.
bool fill_start_positions(Fields& fields) {
    for (int row = 0; row < key_rows; ++row) {
        auto& ichi = fields.ichi[static_cast<std::size_t>(row)];
        const auto& len = fields.len[static_cast<std::size_t>(row)];
        // A wholly empty row ends the filling, so a row below it stays without a start even when
        // it has a length.
        if (ichi.empty() && len.empty()) return true;
        if (!ichi.empty()) continue;
        if (row == 0) {
            ichi = u"1";
            continue;
        }
        const auto above = static_cast<std::size_t>(row - 1);
        // Start 1 and length 10 give 11 for the next row; with length 5 there, the row after gets
        // 16, because a filled-in start is read back like a typed one.
        const double start = read_number(fields.ichi[above]) + read_number(fields.len[above]);
        if (!std::isfinite(start)) return false;
        ichi = format_number(start);
    }
    return true;
}

// Counts rows that have a start but a length that reads as 0. It relies on fill_start_positions
// having run: a start filled in there counts too.
int rows_without_length(const Fields& fields) {
    int count = 0;
    for (std::size_t row = 0; row < key_rows; ++row)
        if (!fields.ichi[row].empty() && read_number(fields.len[row]) == 0) ++count;
    return count;
}

}  // namespace

SortPlan plan_sort(Fields& fields) {
    SortPlan plan;
    if (fields.ReadFile.empty()) {
        plan.messages.emplace_back(no_input_message);
        return plan;
    }
    if (fields.WriteFile.empty()) {
        // The default goes beside the input: "/data/in.csv" gives "/data/tmp.txt", and a bare
        // "in.csv" gives just "tmp.txt".
        fields.WriteFile = fnc_dirname(fields.ReadFile, native_separator());
        fields.WriteFile += default_output_name;
        plan.messages.emplace_back(default_output_message);
        plan.default_output = true;
    }
    if (!fill_start_positions(fields)) {
        plan.messages.emplace_back(too_large_message);
        return plan;
    }
    const bool text_type = fields.type_text() == type_items[type_text_index];
    if (text_type && rows_without_length(fields) > 1) {
        plan.messages.emplace_back(length_needed_message);
        return plan;
    }

    SortJob job;
    job.type = fields.type_text();
    job.readfile = fields.ReadFile;
    job.writefile = fields.WriteFile;
    // There is nothing above record 1 to keep in place.
    job.startrec = std::max<std::int32_t>(1, std::int32_t{fields.hyoudai} + 1);
    for (std::size_t row = 0; row < key_rows; ++row) {
        double position = read_number(fields.ichi[row]);
        // The order list flips the sign instead of setting it: a typed -5 with a nonzero order
        // becomes 5, and a typed 5 becomes -5.
        if (fields.sort[row] != 0) position = -position;
        const auto ichi = to_int32(position);
        const auto len = to_int32(read_number(fields.len[row]));
        if (!ichi || !len) {
            plan.messages.emplace_back(too_large_message);
            return plan;
        }
        // Rows count from 0 but the job's keys from 1, so element 0 is unused; the length check
        // below skips it for that reason.
        job.ichi[row + 1] = *ichi;
        job.len[row + 1] = *len;
    }
    // Lengths play no part in a "CSV" key, so only "TEXT" refuses a negative one.
    if (text_type && std::any_of(job.len.begin() + 1, job.len.end(),
                                 [](std::int32_t len) { return len < 0; })) {
        plan.messages.emplace_back(negative_length_message);
        return plan;
    }
    plan.job = std::move(job);
    return plan;
}

std::u16string fnc_dirname(std::u16string_view path, char16_t separator) {
    const std::size_t last = path.rfind(separator);
    if (last == std::u16string_view::npos) return {};
    // Keeping the separator lets the caller append a file name directly.
    return std::u16string(path.substr(0, last + 1));
}

char16_t native_separator() {
#ifdef _WIN32
    return u'\\';
#else
    return u'/';
#endif
}

std::u16string help_text() {
    return u"(1)機能説明\r\n"
           u"   CSVやTXTファイルを並べ替えます。\r\n"
           u"   CSVファイルのカンマやタブ、ダブルクオテーションは自動判定します。\r\n"
           u"\r\n"
           u"(2)コマンドラインから起動できます。\r\n"
           u"   dravik.exe /run aaa.ptn\r\n"
           u"   コマンドラインから使うのなら、GNU系のソートをお勧めします。\r\n";
}

std::u16string version_text(int major, int minor, int revision) {
    // Pads 0 to 9 only, so 1, 2, 3 read "Version 1.02.03".
    const auto two_digits = [](int number) {
        std::u16string text = format_number(number);
        if (number >= 0 && number < 10) text.insert(text.begin(), u'0');
        return text;
    };
    return u"Version " + format_number(major) + u"." + two_digits(minor) + u"." +
           two_digits(revision);
}

}  // namespace dravik
