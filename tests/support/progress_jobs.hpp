#pragma once
// The jobs with which the windows' tests check their progress window, the same for every
// window: what each window adds is how it presses Escape and how it ticks its timer.

#include <dravik/engine/sort.hpp>
#include <dravik/window/sort_command.hpp>

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace dravik::testing {

using ProgressClock = std::chrono::steady_clock;

// Within the promised 100 ms, with room for a loaded machine.
inline constexpr auto promised_response = std::chrono::milliseconds(150);

// A job whose calling thread yields every 4 ms, as that of a job on several threads does while
// they work, for at most three seconds; 700 ms into it, Escape is pressed. A window's timer
// calls tick() every few milliseconds: the ticks come only while the window takes its events.
class LiveWindowJob {
public:
    // `shown()` says whether the progress window is up, `press()` presses Escape in it.
    SortRunner runner(std::function<bool()> shown, std::function<void()> press) {
        return [this, shown = std::move(shown), press = std::move(press)](const SortRequest&, const EngineHooks& hooks) {
            using namespace std::chrono_literals;
            // When the job stops the window closes the progress window (where Wine has no
            // window manager to answer, it waits two seconds for one): the times end here.
            struct Stopped {
                LiveWindowJob& job;
                ~Stopped() {
                    job.stopped_at_ = ProgressClock::now();
                    job.running_ = false;
                }
            } stopped{*this};
            start_ = last_tick_ = ProgressClock::now();
            running_ = true;
            for (auto now = start_; now - start_ < 3s; now = ProgressClock::now()) {
                hooks.progress(Phase::order, static_cast<std::uint64_t>((now - start_) / 1ms), 3000);
                hooks.yield();
                if (shown_at_ == ProgressClock::time_point{} && shown()) shown_at_ = ProgressClock::now();
                if (pressed_at_ == ProgressClock::time_point{} && now - start_ >= 700ms) {
                    press();
                    pressed_at_ = ProgressClock::now();
                }
                std::this_thread::sleep_for(4ms);
            }
            return SortResult{};
        };
    }

    void tick() {
        const auto now = ProgressClock::now();
        if (running_) longest_pause_ = std::max(longest_pause_, now - last_tick_);
        last_tick_ = now;
    }

    // After the sort command: the progress window came up after half a second, the press
    // stopped the job at once, and the window took its events all the while.
    void expect_live() const {
        using namespace std::chrono_literals;
        ASSERT_NE(pressed_at_, ProgressClock::time_point{});
        EXPECT_LT(shown_at_ - start_, 500ms + promised_response) << "the progress window comes up after half a second";
        EXPECT_LT(stopped_at_ - pressed_at_, promised_response) << "the cancel takes at once";
        EXPECT_LT(std::max(longest_pause_, stopped_at_ - last_tick_), promised_response)
            << "the window repaints all the time";
    }

private:
    ProgressClock::time_point start_, shown_at_, pressed_at_, stopped_at_, last_tick_;
    ProgressClock::duration longest_pause_{};
    bool running_ = false;
};

// The engine's own job on four threads, whose scan is made to last beyond half a second (its
// first yield yields on for 600 ms); Escape comes with the write's last report, when only the
// flush and the renames are left. The files of a folder, with an existing output and
// "DRAVIK.TMP", which the current folder holds while the job runs.
class LateCancelJob {
public:
    LateCancelJob() : in_dir_(dir_.path()) {
        for (int i = 0; i < 150000; ++i) input_ += std::to_string((i * 7919) % 150000) + ",record\r\n";
        write_file(dir_ / "in.csv", input_);
        write_file(dir_ / "out.csv", "old");
        write_file(dir_ / "DRAVIK.TMP", "old copy");
    }

    std::u16string input_name() const { return (dir_ / "in.csv").u16string(); }
    std::u16string output_name(bool in_place) const { return (dir_ / (in_place ? "in.csv" : "out.csv")).u16string(); }

    SortRunner runner(std::function<void()> press) {
        pressed_ = false;
        return [this, press = std::move(press)](const SortRequest& request, const EngineHooks& hooks) {
            using namespace std::chrono_literals;
            SortRequest threaded = request;
            threaded.threads = 4;
            EngineHooks late = hooks;
            bool first = true;
            late.yield = [&] {
                if (first) {
                    first = false;
                    for (const auto until = ProgressClock::now() + 600ms; ProgressClock::now() < until;) {
                        hooks.yield();
                        std::this_thread::sleep_for(4ms);
                    }
                }
                hooks.yield();
            };
            late.progress = [&](Phase phase, std::uint64_t done, std::uint64_t total) {
                hooks.progress(phase, done, total);
                if (phase == Phase::write && done == total && !pressed_) {
                    press();
                    pressed_ = true;
                }
            };
            return run_sort(threaded, late);
        };
    }

    void expect_every_file_kept() const {
        ASSERT_GT(input_.size(), std::size_t{1} << 20) << "large enough for the threads";
        EXPECT_TRUE(pressed_);
        EXPECT_TRUE(read_file(dir_ / "in.csv") == input_) << "the input unchanged";
        EXPECT_TRUE(read_file(dir_ / "out.csv") == "old") << "the output unchanged";
        EXPECT_TRUE(read_file(dir_ / "DRAVIK.TMP") == "old copy") << "the copy unchanged";
        const std::set<std::string> kept{"in.csv", "out.csv", "DRAVIK.TMP"};
        EXPECT_EQ(names_once_settled(dir_.path(), kept), kept) << "no temporary file";
    }

private:
    TempDir dir_;
    CurrentDir in_dir_;
    std::string input_;
    bool pressed_ = false;
};

}  // namespace dravik::testing
