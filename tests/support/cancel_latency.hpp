#pragma once
// What the cancel-latency harnesses of both windows share (scripts/cancel-latency.sh runs them):
// a large sort is started from the real window again and again, and each time "中止" is pressed
// at another moment, spread over the phases, the last one when the write reports its last
// record; the harness notes how long the job took to stop after the press, the longest time the
// window went without taking its events, and whether every file stayed as it was.

#include <dravik/window/progress.hpp>
#include <dravik/window/sort_command.hpp>

#include "test_support.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dravik::testing::latency {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
inline double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A run of the job as the window's runner sees it: when it started, where it is, when the
// write reported its last record and when the job stopped. The window closes its progress
// window once the job has stopped (at once; under Wine without a window manager it waits two
// seconds for an answer that does not come), so the times end there.
class Observer {
public:
    // The engine's own job, noted; `last_record` runs when the write reports its last record.
    SortRunner runner(std::function<void()> last_record = {}) {
        return [this, last_record = std::move(last_record)](const SortRequest& request, const EngineHooks& hooks) {
            struct Stopping {
                Observer& observer;
                ~Stopping() {
                    observer.stopped = Clock::now();
                    observer.running = false;
                }
            } stopping{*this};
            start = Clock::now();
            running = true;
            completed = false;
            written.reset();
            phase_ = Phase::scan;
            percent_ = 0;
            EngineHooks noted = hooks;
            noted.progress = [&](Phase phase, std::uint64_t done, std::uint64_t total) {
                phase_ = phase;
                percent_ = total == 0 ? 100 : static_cast<int>(done * 100 / total);
                hooks.progress(phase, done, total);
                if (phase == Phase::write && done == total && !written) {
                    written = Clock::now();
                    if (last_record) last_record();
                }
            };
            const SortResult result = run_sort(request, noted);
            completed = true;
            return result;
        };
    }

    // The phase and percent last reported, as "書出し 93 %"; safe from another thread.
    std::string where() const {
        return utf8(phase_name(phase_.load())) + " " + std::to_string(percent_.load()) + " %";
    }

    Clock::time_point start, stopped;
    std::optional<Clock::time_point> written;
    std::atomic<bool> running{false};
    bool completed = false;  // not cancelled

private:
    std::atomic<Phase> phase_{Phase::scan};
    std::atomic<int> percent_{0};
};

// The names, sizes and modification times of a folder's files: a replaced file, or a
// temporary one left behind, changes them.
using Listing = std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>>;
inline Listing listing(const std::filesystem::path& folder) {
    Listing files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = {entry.file_size(), entry.last_write_time()};
    return files;
}

// When to press, from the start of the job: `count - 1` moments spread evenly from the progress
// window's appearance to nine tenths of a job that took `length` without a cancel (a run may be
// quicker than that one); the last press comes with the write's last record (nothing here).
inline std::vector<std::optional<Clock::duration>> press_moments(Clock::duration length, int count) {
    const Clock::duration first = SortProgress::show_after + std::chrono::milliseconds(50);
    const Clock::duration span = std::max(length * 9 / 10 - first, Clock::duration{});
    std::vector<std::optional<Clock::duration>> moments;
    for (int i = 0; i + 1 < count; ++i) moments.push_back(first + span * (2 * i + 1) / (2 * (count - 1)));
    moments.push_back(std::nullopt);
    return moments;
}

// One press and what came of it.
struct Outcome {
    std::string where;                     // the phase when it was pressed
    std::optional<Clock::duration> after;  // from the press to the job's end; none: not pressed
    // The job ended as done: pressed once only the renames were left, too late for a cancel.
    bool completed = false;
    Clock::duration longest_pause{};       // without the window taking its events
    bool files_kept = false;
};

inline void report(const std::vector<Outcome>& outcomes, const char* window, unsigned processors) {
    Clock::duration slowest{}, longest_pause{};
    bool all_kept = true;
    std::printf("%s, %u processors:\n", window, processors);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const Outcome& o = outcomes[i];
        longest_pause = std::max(longest_pause, o.longest_pause);
        if (!o.after) {
            std::printf("  press %2zu: the job ended before it\n", i + 1);
        } else if (o.completed) {
            std::printf("  press %2zu in %-16s too late: the job completed %.1f ms after it, longest pause %6.1f ms\n",
                        i + 1, o.where.c_str(), milliseconds(*o.after), milliseconds(o.longest_pause));
        } else {
            std::printf("  press %2zu in %-16s stopped after %7.1f ms, longest pause %6.1f ms, files %s\n", i + 1,
                        o.where.c_str(), milliseconds(*o.after), milliseconds(o.longest_pause),
                        o.files_kept ? "unchanged" : "CHANGED");
            slowest = std::max(slowest, *o.after);
            all_kept = all_kept && o.files_kept;
        }
    }
    std::printf("  slowest cancel %.1f ms, longest pause %.1f ms, %s\n", milliseconds(slowest),
                milliseconds(longest_pause), all_kept ? "every file unchanged" : "A FILE CHANGED");
}

// The harness's arguments: INPUT [in-place] [presses=N].
struct Arguments {
    std::filesystem::path input;
    std::filesystem::path output;  // "sorted.csv" beside the input, or the input itself
    int presses = 10;
};

inline std::optional<Arguments> parse_arguments(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    Arguments arguments;
    arguments.input = std::filesystem::absolute(argv[1]);
    arguments.output = arguments.input.parent_path() / "sorted.csv";
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "in-place") arguments.output = arguments.input;
        else if (argument.starts_with("presses=")) arguments.presses = std::max(1, std::atoi(argument.c_str() + 8));
        else return std::nullopt;
    }
    return arguments;
}

// What the harness needs from a window whose fields name the input and the output, sorting by
// the fourth field.
struct Window {
    std::function<void(SortRunner)> set_runner;
    // Presses the sort button; returns once the window is usable again.
    std::function<void()> sort;
    // Escape in the progress window as the user presses it, from any thread: it waits in the
    // queue until the window takes its events. False when the progress window is not up (when
    // that is known at once).
    std::function<bool()> press;
    // Starts or stops a timer of the window's thread that calls tick() every 5 ms: it ticks
    // only while the thread takes its events.
    std::function<void(bool)> timer;
};

class Harness {
public:
    Harness(Window window, Arguments arguments) : window_(std::move(window)), arguments_(std::move(arguments)) {}

    void tick() {
        if (!observer_.running) return;
        const Clock::time_point now = Clock::now();
        longest_pause_ = std::max(longest_pause_, now - last_tick_);
        last_tick_ = now;
    }
    // The press of a window that learns only on its own thread that no progress window was up.
    void press_missed() { missed_ = true; }

    // Times one job, then runs one per press; prints what came of each.
    void run(const char* window_name, unsigned processors) {
        window_.set_runner(observer_.runner());
        const Clock::time_point timed = Clock::now();
        window_.sort();
        const Clock::duration length = observer_.stopped - timed;
        std::printf("one job without a cancel: %.2f s\n", seconds(length));
        const std::filesystem::path folder = arguments_.input.parent_path();
        std::vector<Outcome> outcomes;
        for (const auto& moment : press_moments(length, arguments_.presses)) {
            const Listing before = listing(folder);
            pressed_.reset();
            missed_ = false;
            std::mutex mutex;
            std::condition_variable ended;
            bool done = false;
            std::thread presser;
            const Clock::time_point clicked = Clock::now();
            if (moment) {
                presser = std::thread([&, at = clicked + *moment] {
                    std::unique_lock lock(mutex);
                    if (!ended.wait_until(lock, at, [&] { return done; })) press();
                });
                window_.set_runner(observer_.runner());
            } else {
                window_.set_runner(observer_.runner([this] { press(); }));
            }
            last_tick_ = clicked;
            longest_pause_ = {};
            window_.timer(true);
            window_.sort();
            window_.timer(false);
            {
                std::lock_guard lock(mutex);
                done = true;
            }
            ended.notify_all();
            if (presser.joinable()) presser.join();
            Outcome outcome;
            outcome.where = pressed_in_;
            if (pressed_ && !missed_) outcome.after = observer_.stopped - *pressed_;
            outcome.completed = observer_.completed;
            outcome.longest_pause = std::max(longest_pause_, observer_.stopped - last_tick_);
            std::set<std::string> names;
            for (const auto& [name, state] : before) names.insert(name);
            names_once_settled(folder, names);
            outcome.files_kept = listing(folder) == before;
            outcomes.push_back(outcome);
        }
        report(outcomes, window_name, processors);
    }

private:
    // A press while the job runs, noted with where the job was.
    void press() {
        std::lock_guard lock(noted_);
        if (!observer_.running || !window_.press()) return;
        pressed_ = Clock::now();
        pressed_in_ = observer_.where();
    }

    Window window_;
    Arguments arguments_;
    Observer observer_;
    std::mutex noted_;
    std::optional<Clock::time_point> pressed_;
    std::string pressed_in_;
    bool missed_ = false;
    Clock::time_point last_tick_;
    Clock::duration longest_pause_{};
};

}  // namespace dravik::testing::latency
