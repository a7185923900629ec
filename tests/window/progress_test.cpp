// The progress window's decisions, and the sort command showing it and being cancelled from it.

#include "fakes.hpp"

#include <dravik/window/progress.hpp>
#include <dravik/window/sort_command.hpp>

#include <gtest/gtest.h>

namespace dravik {
namespace {

using namespace std::chrono_literals;
using testing::FakeServices;

TEST(SortProgress, ShowsAfterHalfASecondWhatChanged) {
    const SortProgress::Clock::time_point t0{};
    SortProgress progress;
    progress.report(Phase::scan, 0, 1000);
    EXPECT_FALSE(progress.update(t0)) << "a young job shows nothing";
    progress.report(Phase::scan, 250, 1000);
    EXPECT_FALSE(progress.update(t0 + 499ms));
    EXPECT_FALSE(progress.shown());
    EXPECT_EQ(progress.update(t0 + 500ms), (ProgressView{u"読込み", 25}));
    EXPECT_TRUE(progress.shown());
    EXPECT_FALSE(progress.update(t0 + 600ms)) << "nothing new to show";
    progress.report(Phase::order, 3, 4);
    EXPECT_EQ(progress.update(t0 + 700ms), (ProgressView{u"並べ替え", 75}));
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
    progress.pass_started(Phase::order, 1, 3);
    progress.report(Phase::order, 0, 200);
    EXPECT_EQ(progress.update(t0 + 500ms), (ProgressView{u"並べ替え (1/3回目)", 0}));
    progress.report(Phase::order, 100, 200);
    EXPECT_EQ(progress.update(t0 + 600ms), (ProgressView{u"並べ替え (1/3回目)", 50}));
    progress.pass_started(Phase::order, 2, 4);
    EXPECT_EQ(progress.update(t0 + 700ms), (ProgressView{u"並べ替え (2/4回目)", 0})) << "a new pass begins at 0%";
    progress.report(Phase::write, 1, 4);
    EXPECT_EQ(progress.update(t0 + 800ms), (ProgressView{u"書出し", 25})) << "a phase of one pass shows no count";
}

TEST(SortProgress, ReadsTheClockOnEveryFewHundredthYield) {
    SortProgress progress;
    int due = 0;
    for (int i = 0; i < 10 * SortProgress::yields_between_clock_reads; ++i) due += progress.clock_due();
    EXPECT_EQ(due, 10);
}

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

class ProgressCommand : public ::testing::Test {
protected:
    ProgressCommand() {
        window.fields.input_file = u"in.csv";
        window.fields.output_file = u"out.csv";
        services.clock = SortProgress::Clock::time_point{};
    }

    // A job of `yields` yields, each 10 ms on the services' clock, reporting its progress.
    SortRunner slow_job(int yields) {
        return [this, yields](const SortRequest&, const EngineHooks& hooks) {
            for (int i = 0; i < yields; ++i) {
                hooks.progress(Phase::scan, static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(yields));
                *services.clock += 10ms;
                hooks.yield();
                ++yields_done;
            }
        };
    }

    FakeWindow window;
    FakeServices services;
    int yields_done = 0;
};

TEST_F(ProgressCommand, AShortJobShowsNoProgressWindow) {
    EXPECT_FALSE(run_sort_command(window, services, slow_job(40)));
    EXPECT_TRUE(services.progress_shown.empty());
    EXPECT_EQ(services.progress_hidden, 0);
}

TEST_F(ProgressCommand, ALongJobShowsItsProgressAndHidesItAtTheEnd) {
    // Each yield comes 10 ms after the report before it: the window is up from the one at 510 ms.
    services.on_yield = [this] {
        EXPECT_EQ(services.progress_up, *services.clock >= SortProgress::Clock::time_point{} + 510ms);
    };
    EXPECT_FALSE(run_sort_command(window, services, slow_job(100)));
    ASSERT_FALSE(services.progress_shown.empty());
    EXPECT_EQ(services.progress_shown.front().phase, u"読込み");
    EXPECT_EQ(services.progress_shown.front().percent, 50) << "shown from the report at 500 ms";
    EXPECT_EQ(services.progress_shown.back().percent, 99);
    EXPECT_FALSE(services.progress_up);
    EXPECT_EQ(services.progress_hidden, 1);
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(ProgressCommand, CancelStopsTheJobAtItsNextYieldAndLeavesTheWindowUsable) {
    services.on_yield = [this] {
        if (services.progress_up && yields_done == 60) services.cancel = true;
    };
    EXPECT_FALSE(run_sort_command(window, services, slow_job(100))) << "the window stays open";
    EXPECT_EQ(yields_done, 60) << "stopped at the yield after the press";
    EXPECT_FALSE(services.progress_up);
    EXPECT_FALSE(window.busy);
    EXPECT_FALSE(services.busy);
    EXPECT_TRUE(services.messages.empty()) << "a cancel is no failure";
}

TEST_F(ProgressCommand, ACancelFlagWithoutTheWindowUpDoesNothing) {
    services.cancel = true;
    EXPECT_FALSE(run_sort_command(window, services, slow_job(20)));
    EXPECT_EQ(yields_done, 20);
}

}  // namespace
}  // namespace dravik
