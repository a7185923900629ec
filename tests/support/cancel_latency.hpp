#pragma once
// What the cancel-latency harnesses of both windows share (scripts/cancel-latency.sh runs them):
// a large sort is started from the real window again and again, and each time "中止" is pressed
// at another moment, spread over the phases, the last one when the write reports its last
// record; the harness notes how long the job took to stop after the press, the longest time the
// window went without taking its events, and whether every file stayed as it was.

#include <dravik/window/progress.hpp>
#include <dravik/window/sort_command.hpp>

#include "test_support.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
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
            run_sort(request, noted);
        };
    }

    // The phase and percent last reported, as "書出し 93 %"; safe from another thread.
    std::string where() const {
        return utf8(phase_name(phase_.load())) + " " + std::to_string(percent_.load()) + " %";
    }

    Clock::time_point start, stopped;
    std::optional<Clock::time_point> written;
    std::atomic<bool> running{false};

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
    Clock::duration longest_pause{};       // without the window taking its events
    bool files_kept = false;
};

inline void report(const std::vector<Outcome>& outcomes, const char* window, unsigned processors) {
    Clock::duration slowest{}, longest_pause{};
    bool all_kept = true;
    std::printf("%s, %u processors:\n", window, processors);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const Outcome& o = outcomes[i];
        if (o.after) {
            std::printf("  press %2zu in %-16s stopped after %7.1f ms, longest pause %6.1f ms, files %s\n", i + 1,
                        o.where.c_str(), milliseconds(*o.after), milliseconds(o.longest_pause),
                        o.files_kept ? "unchanged" : "CHANGED");
            slowest = std::max(slowest, *o.after);
        } else {
            std::printf("  press %2zu: the job ended before it\n", i + 1);
        }
        longest_pause = std::max(longest_pause, o.longest_pause);
        all_kept = all_kept && (o.files_kept || !o.after);
    }
    std::printf("  slowest cancel %.1f ms, longest pause %.1f ms, %s\n", milliseconds(slowest),
                milliseconds(longest_pause), all_kept ? "every file unchanged" : "A FILE CHANGED");
}

}  // namespace dravik::testing::latency
