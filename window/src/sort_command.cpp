#include <dravik/window/sort_command.hpp>

#include <dravik/engine/parts.hpp>

#include <dravik/window/messages.hpp>
#include <dravik/window/numbers.hpp>
#include <dravik/window/progress.hpp>
#include <dravik/window/yield_pace.hpp>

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
constexpr std::u16string_view no_duplicates_message = u"重複するレコードはありませんでした。";

// Gives rows without a start position the end of the row above (the first row starts at 1),
// down to the first row that is wholly empty. Returns false when a sum is too large to write.
bool fill_start_positions(Fields& fields) {
    for (std::size_t row = 0; row < key_rows; ++row) {
        std::u16string& start = fields.key_start[row];
        if (start.empty() && fields.key_length[row].empty()) return true;
        if (!start.empty()) continue;
        const double value = row == 0 ? 1.0
                                      : read_number(fields.key_start[row - 1]) +
                                            read_number(fields.key_length[row - 1]);
        if (!std::isfinite(value)) return false;
        start = format_number(value);
    }
    return true;
}

int rows_without_length(const Fields& fields) {
    int count = 0;
    for (std::size_t row = 0; row < key_rows; ++row)
        if (!fields.key_start[row].empty() && read_number(fields.key_length[row]) == 0) ++count;
    return count;
}

// The job of settings that passed the checks of their form; lengths play no part in a "CSV"
// key, so only "TEXT" refuses a negative one.
SortPlan request_plan(const SortSettings& settings, SortPlan plan = {}) {
    const bool text_type = settings.type == FileType::text;
    if (text_type && std::any_of(settings.keys.begin(), settings.keys.end(),
                                 [](const KeyPart& part) { return part.length < 0; })) {
        plan.messages.emplace_back(negative_length_message);
        return plan;
    }
    SortRequest request;
    request.type = settings.type;
    request.input_file = settings.input_file;
    request.output_file = settings.output_file;
    request.first_sorted_record = settings.first_record;
    request.keys = settings.keys;
    request.encoding = settings.encoding;
    request.stable = settings.stable;
    request.unique = settings.unique;
    request.threads = settings.job.threads;
    request.memory = settings.job.memory;
    request.scratch_folder = settings.job.scratch_folder;
    plan.request = std::move(request);
    return plan;
}

}  // namespace

SortPlan plan_sort(Fields& fields, const JobOptions& job) {
    SortPlan plan;
    if (fields.input_file.empty()) {
        plan.messages.emplace_back(no_input_message);
        return plan;
    }
    if (fields.output_file.empty()) {
        fields.output_file = fnc_dirname(fields.input_file, native_separator());
        fields.output_file += default_output_name;
        plan.messages.emplace_back(default_output_message);
        plan.default_output = true;
    }
    if (!fill_start_positions(fields)) {
        plan.messages.emplace_back(too_large_message);
        return plan;
    }
    // Counted on the texts: a start that is given but reads as 0 counts too.
    if (fields.type_text() == type_items[type_text_index] && rows_without_length(fields) > 1) {
        plan.messages.emplace_back(length_needed_message);
        return plan;
    }
    std::optional<SortSettings> settings = sort_settings(fields);
    if (!settings) {
        plan.messages.emplace_back(too_large_message);
        return plan;
    }
    settings->job = job;
    return request_plan(*settings, std::move(plan));
}

SortPlan plan_sort(const SortSettings& settings) {
    const auto without_length = std::count_if(
        settings.keys.begin(), settings.keys.end(),
        [](const KeyPart& part) { return part.position != 0 && part.length == 0; });
    if (settings.type == FileType::text && without_length > 1) {
        SortPlan plan;
        plan.messages.emplace_back(length_needed_message);
        return plan;
    }
    return request_plan(settings);
}

namespace {

// Thrown from the yield when the window is asked to close during a sort, or "中止" is pressed;
// the engine removes what it created and lets it pass.
struct SortCancelled {};

}  // namespace

bool run_sort_command(SortCommandWindow& window, Services& services, const SortRunner& runner) {
    Fields fields = window.read_fields();
    const SortPlan plan = plan_sort(fields);
    auto message = plan.messages.begin();
    if (plan.default_output) {
        window.show_output_file(fields.output_file);
        services.message(*message++);
    }
    window.write_fields(fields);
    for (; message != plan.messages.end(); ++message) services.message(*message);
    if (!plan.request) return false;

    services.busy_pointer(true);
    window.set_busy(true);
    EngineHooks hooks;
    SortProgress progress;
    YieldPace pace;
    const auto show_progress = [&](YieldPace::Clock::time_point now) {
        if (const auto view = progress.update(now)) services.show_progress(view->phase, view->percent);
    };
    // The end of the scan and of the ordering is announced with the system beep; the window
    // takes its events on the yield that follows.
    hooks.phase_finished = [&](Phase phase) {
        if (phase != Phase::write) services.beep();
        pace.phase_ended();
    };
    hooks.progress = [&](Phase phase, std::uint64_t done, std::uint64_t total) {
        progress.report(phase, done, total);
        show_progress(services.now());
        // What comes next may yield at another rate. Once every record is written only the
        // flush and the renames are left: the window takes its events at once, so that a
        // cancel of the write's last moments still takes before the result is in place.
        if (phase == Phase::write && done == total)
            pace.phase_ended();
        else
            pace.restart();
    };
    hooks.pass_started = [&](Phase phase, unsigned pass, unsigned passes) {
        progress.pass_started(phase, pass, passes);
        show_progress(services.now());
        pace.restart();
    };
    hooks.yield = [&] {
        if (pace.clock_due()) {
            const auto now = services.now();
            show_progress(now);
            if (pace.events_due(now)) services.yield();
        }
        if (window.close_requested() || (progress.shown() && services.cancel_requested()))
            throw SortCancelled{};
    };
    // The job's age counts from here.
    show_progress(services.now());
    std::optional<std::u16string> failure;
    std::optional<SortResult> result;
    try {
        result = runner(*plan.request, hooks);
    } catch (const SortCancelled&) {
        // The window is closing, or the user stopped the job; the engine has removed what it
        // created.
    } catch (const std::exception& error) {
        failure = failure_message(error);
    }
    if (progress.shown()) services.hide_progress();
    window.set_busy(false);
    services.busy_pointer(false);
    if (window.close_requested()) return true;
    if (failure) services.message(*failure);
    if (result && plan.request->unique) services.message(removed_records_message(result->removed), true);
    return false;
}

std::u16string removed_records_message(std::uint64_t removed) {
    if (removed == 0) return std::u16string(no_duplicates_message);
    return u"重複するレコードを" + grouped_digits(removed) + u"件除きました。";
}

std::vector<std::u16string> unreadable_values_texts(const KeyParts& parts, const PartCounts& counts) {
    std::vector<std::u16string> texts;
    for (std::size_t k = 0; k < key_part_count; ++k) {
        const KeyType type = parts[k].type;
        if (counts[k] == 0 || (type != KeyType::number && type != KeyType::date)) continue;
        texts.push_back(u"@" + grouped_digits(k + 1) + (type == KeyType::number ? u": 数値" : u": 日付") +
                        u"として読めない値 " + grouped_digits(counts[k]) + u"件");
    }
    return texts;
}

std::u16string fnc_dirname(std::u16string_view path, char16_t separator) {
    const std::size_t last = path.rfind(separator);
    if (last == std::u16string_view::npos) return {};
    return std::u16string(path.substr(0, last + 1));
}

char16_t native_separator() {
#ifdef _WIN32
    return u'\\';
#else
    return u'/';
#endif
}

}  // namespace dravik
