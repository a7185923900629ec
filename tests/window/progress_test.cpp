// The progress window's decisions, and the sort command showing it and being cancelled from it.

#include "fakes.hpp"

#include <dravik/window/progress.hpp>
#include <dravik/window/sort_command.hpp>
#include <dravik/window/yield_pace.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace dravik {
namespace {

using namespace std::chrono_literals;
using testing::FakeServices;

// report() takes no time, so the half second counts from the first update at t0. An update gives a
// view only when there is something new to draw; otherwise it gives nothing, and the caller can
// leave the window alone.
TEST(SortProgress, ShowsAfterHalfASecondWhatChanged) {
    const SortProgress::Clock::time_point t0{};
    SortProgress progress;
    progress.report(Phase::scan, 0, 1000);
    EXPECT_FALSE(progress.update(t0)) << "a young job shows nothing";
    progress.report(Phase::scan, 250, 1000);
    EXPECT_FALSE(progress.update(t0 + 499ms));
    EXPECT_FALSE(progress.shown());
    // The view carries the latest report, 250 of 1000, although it was made before the window was
    // due.
    EXPECT_EQ(progress.update(t0 + 500ms), (ProgressView{u"読込み", 25}));
    EXPECT_TRUE(progress.shown());
    EXPECT_FALSE(progress.update(t0 + 600ms)) << "nothing new to show";
    progress.report(Phase::order, 3, 4);
    EXPECT_EQ(progress.update(t0 + 700ms), (ProgressView{u"並べ替え", 75}));
    // A total of 0 has no quotient to compute; it reads as 100 so that an empty phase does not
    // look stuck.
    progress.report(Phase::write, 0, 0);
    EXPECT_EQ(progress.update(t0 + 800ms), (ProgressView{u"書出し", 100})) << "an empty phase is done";
}

// A file larger than the memory budget is ordered in passes: the pass shows beside the phase,
// the percentage is the pass's.
TEST(SortProgress, ShowsThePassOfAPhaseOfSeveral) {
    const SortProgress::Clock::time_point t0{};
    SortProgress progress;
    progress.report(Phase::scan, 1000, 1000);
    EXPECT_FALSE(progress.update(t0));
    // The pass is announced before its first report, so the view at 500 ms already has both the
    // pass and its own count.
    progress.pass_started(Phase::order, 1, 3);
    progress.report(Phase::order, 0, 200);
    EXPECT_EQ(progress.update(t0 + 500ms), (ProgressView{u"並べ替え (1/3回目)", 0}));
    progress.report(Phase::order, 100, 200);
    EXPECT_EQ(progress.update(t0 + 600ms), (ProgressView{u"並べ替え (1/3回目)", 50}));
    // No report follows this call, yet the view falls from 50 to 0: starting a pass clears the
    // count of the one before. The number of passes may change on the way, here from 3 to 4.
    progress.pass_started(Phase::order, 2, 4);
    EXPECT_EQ(progress.update(t0 + 700ms), (ProgressView{u"並べ替え (2/4回目)", 0})) << "a new pass begins at 0%";
    // Scan and write announce no passes, so the count shown for the order phase must not carry
    // over.
    progress.report(Phase::write, 1, 4);
    EXPECT_EQ(progress.update(t0 + 800ms), (ProgressView{u"書出し", 25})) << "a phase of one pass shows no count";
}

// Calls of the yield at a steady rate for a while, then at another: how often the clock was
// read and the longest time between two turns of the window's events.
struct PaceRun {
    const char* what;
    std::chrono::nanoseconds per_call;
    std::chrono::nanoseconds then_per_call;  // after half the time
    // Upper bound for the gap between two turns of the events: the 15 ms aimed at plus some room,
    // since a turn can only come with a call.
    std::chrono::nanoseconds longest_without_events;
};

// The pace has two gates: clock_due() is asked on every call and says whether reading the clock is
// worth it, and events_due() gets the time only then. The first gate is given no time, so it can
// only go by the number of calls. That is why records growing a hundred times slower may stretch
// one clock interval to a hundred before the pace notices.
TEST(YieldPace, ReadsTheClockRarelyAndTakesTheEventsEveryFifteenMillisecondsAtAnyRate) {
    using namespace std::chrono;
    // This is simulated time: the loop adds the cost of each call to its own clock, so the result
    // does not depend on the machine.
    constexpr auto length = 100ms;
    const PaceRun runs[] = {
        {"a job on one thread: a yield per record or exchange", 100ns, 100ns, 16ms},
        {"the scan on one thread: a yield per 64 KiB", 40us, 40us, 16ms},
        {"the calling thread of a job on several: a yield every 4 ms", 4ms, 4ms, 16ms},
        {"records that grow long: a hundred times slower", 100ns, 10us, 16ms + 100 * YieldPace::clock_interval},
        {"from workers back to one thread", 4ms, 100ns, 16ms},
    };
    for (const PaceRun& run : runs) {
        SCOPED_TRACE(run.what);
        YieldPace pace;
        const YieldPace::Clock::time_point t0{};
        auto now = t0;
        auto last_events = t0;
        nanoseconds longest{};
        std::uint64_t reads = 0;
        while (now - t0 < length) {
            // The rate changes at 50 ms, halfway through, so the pace has settled on the first
            // rate before it meets the second.
            now += now - t0 < length / 2 ? run.per_call : run.then_per_call;
            if (!pace.clock_due()) continue;
            ++reads;
            if (!pace.events_due(now)) continue;
            longest = std::max(longest, duration_cast<nanoseconds>(now - last_events));
            last_events = now;
        }
        EXPECT_LE(longest, run.longest_without_events);
        // Twice one read per interval, and 20 more, leaves the pace room to find its rate, while
        // one read per call at 100 ns would mean a million reads.
        EXPECT_LE(reads, 2 * static_cast<std::uint64_t>(length / YieldPace::clock_interval) + 20)
            << "the clock is read about every " << duration_cast<microseconds>(YieldPace::clock_interval).count() << " µs";
    }
}

TEST(YieldPace, TakesTheEventsAtOnceAfterAPhaseEnds) {
    YieldPace pace;
    const YieldPace::Clock::time_point t0{};
    ASSERT_TRUE(pace.clock_due());
    EXPECT_TRUE(pace.events_due(t0)) << "the first call takes them";
    // These calls cover less than 1 ms, far from the 15 ms between turns, so whenever the clock is
    // read the events must not be due.
    for (int i = 0; i < 1000; ++i) {
        if (pace.clock_due()) {
            EXPECT_FALSE(pace.events_due(t0 + std::chrono::microseconds(i)));
        }
    }
    // The end of a phase opens both gates: the very next call reads the clock, and the events are
    // due only 1 ms after the last turn.
    pace.phase_ended();
    ASSERT_TRUE(pace.clock_due());
    EXPECT_TRUE(pace.events_due(t0 + 1ms));
}

// A window held in memory: the command reads its settings from fields, and a test can look at busy
// afterwards to see whether the window was freed again.
class FakeWindow : public SortCommandWindow {
public:
    Fields fields;
    bool busy = false;
    bool close = false;
    Fields read_fields() const override { return fields; }
    void write_fields(const Fields& f) override { fields = f; }
    void show_output_file(std::u16string_view) override {}
    void set_busy(bool b) override { busy = b; }
    bool close_requested() const override { return close; }
};

struct Cancelled {};

// Runs the whole sort command with a made-up job on a clock that only the job moves, so half a
// second passes in a fixed number of yields.
class ProgressCommand : public ::testing::Test {
protected:
    ProgressCommand() {
        window.fields.input_file = u"in.csv";
        window.fields.output_file = u"out.csv";
        services.clock = SortProgress::Clock::time_point{};
    }

    // A job of `yields` yields, each 10 ms on the services' clock, reporting its progress.
    SortRunner slow_job(int yields) {
        // The order inside the loop matters: report, move the clock, yield, count. A yield thus
        // sees the report made 10 ms earlier, and one that ends the job by not returning is left
        // out of yields_done.
        return [this, yields](const SortRequest&, const EngineHooks& hooks) {
            for (int i = 0; i < yields; ++i) {
                hooks.progress(Phase::scan, static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(yields));
                *services.clock += 10ms;
                hooks.yield();
                ++yields_done;
            }
            return SortResult{};
        };
    }

    FakeWindow window;
    FakeServices services;
    int yields_done = 0;
};

TEST_F(ProgressCommand, AShortJobShowsNoProgressWindow) {
    // 40 yields of 10 ms make 400 ms, short of the half second.
    EXPECT_FALSE(run_sort_command(window, services, slow_job(40)));
    EXPECT_TRUE(services.progress_shown.empty());
    // Hiding is tied to showing: a window that never came up is not hidden either.
    EXPECT_EQ(services.progress_hidden, 0);
}

TEST_F(ProgressCommand, ALongJobShowsItsProgressAndHidesItAtTheEnd) {
    // Each yield comes 10 ms after the report before it: the window is up from the yield at
    // 500 ms, with the report of 490 ms.
    services.on_yield = [this] {
        EXPECT_EQ(services.progress_up, *services.clock >= SortProgress::Clock::time_point{} + 500ms);
    };
    EXPECT_FALSE(run_sort_command(window, services, slow_job(100)));
    ASSERT_FALSE(services.progress_shown.empty());
    EXPECT_EQ(services.progress_shown.front().phase, u"読込み");
    // The 50th yield is the first at 500 ms, and the report before it was i = 49 of 100. The last
    // report is i = 99, so the final view stays at 99 percent.
    EXPECT_EQ(services.progress_shown.front().percent, 49);
    EXPECT_EQ(services.progress_shown.back().percent, 99);
    EXPECT_FALSE(services.progress_up);
    EXPECT_EQ(services.progress_hidden, 1);
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(ProgressCommand, CancelStopsTheJobAtItsNextYieldAndLeavesTheWindowUsable) {
    services.on_yield = [this] {
        // 60 yields have returned, so this is the 61st, at 610 ms, with the window up since 500
        // ms. The job ends inside this same yield, which never returns, and the count stays at 60.
        if (services.progress_up && yields_done == 60) services.cancel = true;
    };
    EXPECT_FALSE(run_sort_command(window, services, slow_job(100))) << "the window stays open";
    EXPECT_EQ(yields_done, 60) << "stopped at the yield after the press";
    EXPECT_FALSE(services.progress_up);
    // The cancel leaves the job early, so the command has to free the window and the services on
    // that path as well as after a normal end.
    EXPECT_FALSE(window.busy);
    EXPECT_FALSE(services.busy);
    EXPECT_TRUE(services.messages.empty()) << "a cancel is no failure";
}

// The calling thread of a job on several threads yields every 4 ms while they work, and they
// report nothing for long stretches (the count of the scan).
TEST_F(ProgressCommand, AJobThatYieldsEveryFourMillisecondsShowsItsWindowAfterHalfASecondAndStopsAtOnce) {
    const auto t0 = *services.clock;
    std::optional<SortProgress::Clock::time_point> shown_at, pressed_at, stopped_at;
    const SortRunner job = [&](const SortRequest&, const EngineHooks& hooks) {
        // The only report of the whole job. From here on the window can come up only because the
        // yields let time be checked.
        hooks.progress(Phase::scan, 0, 1);
        while (*services.clock - t0 < 3s) {
            *services.clock += 4ms;
            // Noted before the yield, because the yield that takes the cancel does not come back.
            stopped_at = *services.clock;
            hooks.yield();
            if (services.progress_up && !shown_at) shown_at = *services.clock;
            // The clock moves in steps of 4 ms, so the press falls at 604 ms, between two yields
            // and not inside one.
            if (*services.clock - t0 >= 602ms && !pressed_at) {
                services.cancel = true;
                pressed_at = *services.clock;
            }
        }
        return SortResult{};
    };
    EXPECT_FALSE(run_sort_command(window, services, job));
    ASSERT_TRUE(shown_at) << "the progress window came up while the job ran";
    // 500 ms is the 125th step, and 504 ms allows one step more.
    EXPECT_LE(*shown_at - t0, 504ms);
    ASSERT_TRUE(pressed_at);
    // Events are taken every 15 ms, which in steps of 4 ms becomes 16 ms at the latest.
    EXPECT_LE(*stopped_at - *pressed_at, 16ms) << "the next turn of the window's events takes it";
}

// After a job that removes duplicates the window says how many went, once the window is usable
// again; after any other job, a cancel or a failure, it says nothing of them.
TEST_F(ProgressCommand, AJobWithoutDuplicatesTellsHowManyRecordsItRemoved) {
    const struct {
        const char* what;
        std::int16_t unique;
        std::uint64_t removed;
        bool cancelled;
        std::vector<std::u16string> messages;
    } cases[] = {
        {"removed", 1, 1234, false, {u"重複するレコードを1,234件除きました。"}},
        {"none removed", 1, 0, false, {u"重複するレコードはありませんでした。"}},
        {"no duplicates asked for", 0, 0, false, {}},
        {"cancelled", 1, 0, true, {}},
    };
    // Lets the services note, for each message, whether the window was usable at that moment;
    // looking only after the command had returned would miss a message shown too early.
    services.window_enabled = [this] { return !window.busy; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.fields.unique = c.unique;
        // The services are shared by all rows, so the messages of the row before must go first.
        services.messages.clear();
        std::optional<bool> asked;
        const SortRunner job = [&](const SortRequest& request, const EngineHooks& hooks) {
            asked = request.unique;
            services.cancel = c.cancelled;
            // Runs only in the cancelled row. The cancel flag is set from the start but counts
            // only once the progress window is up, so this job has to yield past the half second;
            // the other rows return at once.
            for (int i = 0; c.cancelled && i < 1000; ++i) {
                hooks.progress(Phase::scan, static_cast<std::uint64_t>(i), 1000);
                *services.clock += 10ms;
                hooks.yield();
            }
            // Reached in every row but the cancelled one, where a yield must have ended the job
            // before.
            EXPECT_FALSE(c.cancelled) << "the job went on";
            SortResult result;
            result.removed = c.removed;
            return result;
        };
        EXPECT_FALSE(run_sort_command(window, services, job));
        // Cleared again so that the flag cannot reach the job of a later row.
        services.cancel = false;
        // An optional without a value equals neither true nor false, so this also fails if the job
        // was never called.
        EXPECT_EQ(asked, c.unique == 1);
        EXPECT_EQ(services.texts(), c.messages);
        for (const auto& message : services.messages) {
            EXPECT_TRUE(message.window_enabled);
            EXPECT_FALSE(message.busy);
        }
    }
}

// The job lasts 20 × 10 = 200 ms, so the progress window never comes up and there is no button the
// flag could come from. All 20 yields must return.
TEST_F(ProgressCommand, ACancelFlagWithoutTheWindowUpDoesNothing) {
    services.cancel = true;
    EXPECT_FALSE(run_sort_command(window, services, slow_job(20)));
    EXPECT_EQ(yields_done, 20);
}

}  // namespace
}  // namespace dravik
