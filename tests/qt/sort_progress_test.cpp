// The progress window of a running sort in the Qt window: it comes up after half a second, the
// window repaints, and "中止" (Escape) takes, also while a job's threads work and late in the
// write.
#include "window_fixture.hpp"

#include <dravik/qt/qt_services.hpp>

#include <test_support.hpp>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

namespace {

using dravik::testing::qt;
using dravik::testing::read_file;
using dravik::testing::TempDir;
using dravik::testing::write_file;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Within the promised 100 ms, with room for a loaded machine.
constexpr auto promised = 150ms;

class SortProgressTest : public dravik::testing::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        qt_services_ = std::make_unique<dravik::QtServices>(window.get());
        window->set_services(*qt_services_);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window->set_services(services);
        qt_services_.reset();
        WindowTest::TearDown();
    }

    // Escape on the progress window as the user presses it: queued until the window takes
    // its events.
    void press_escape() {
        ASSERT_NE(qt_services().progress_window(), nullptr) << "the progress window is up";
        QCoreApplication::postEvent(qt_services().progress_window(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    }

    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    dravik::QtServices& qt_services() { return *qt_services_; }

    std::unique_ptr<dravik::QtServices> qt_services_;
    TempDir dir;
};

// The calling thread of a job on several threads yields every few milliseconds while they
// work: the window must take its events on every one of those yields that is due.
TEST_F(SortProgressTest, AJobThatYieldsEveryFewMillisecondsKeepsTheWindowLive) {
    window->txt_ReadFile->setText("in.csv");
    window->txt_WriteFile->setText("out.csv");
    // Events come through while the job runs: the longest pause between two timer ticks is
    // the longest the window went without repainting.
    QTimer ticker;
    Clock::time_point last_tick{};
    Clock::duration longest_pause{};
    bool running = false;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (running) longest_pause = std::max(longest_pause, now - last_tick);
        last_tick = now;
    });
    ticker.start(5);
    Clock::time_point start, shown_at, pressed_at, stopped_at;
    window->set_sort_runner([&](const dravik::SortRequest&, const dravik::EngineHooks& hooks) {
        // When the job stops, the window closes the progress window at once (where Wine has
        // no window manager to answer, it waits two seconds for one).
        struct Stopped {
            Clock::time_point& at;
            bool& running;
            ~Stopped() {
                at = Clock::now();
                running = false;
            }
        } stopped{stopped_at, running};
        start = Clock::now();
        last_tick = start;
        running = true;
        for (auto now = start; now - start < 3s; now = Clock::now()) {
            hooks.progress(dravik::Phase::order, static_cast<std::uint64_t>((now - start) / 1ms), 3000);
            hooks.yield();
            if (shown_at == Clock::time_point{} && qt_services().progress_window() &&
                qt_services().progress_window()->isVisible())
                shown_at = Clock::now();
            if (pressed_at == Clock::time_point{} && now - start >= 700ms) {
                press_escape();
                pressed_at = Clock::now();
            }
            std::this_thread::sleep_for(4ms);
        }
    });
    window->cmd_select_Click();
    longest_pause = std::max(longest_pause, stopped_at - last_tick);
    ASSERT_NE(pressed_at, Clock::time_point{});
    EXPECT_LT(shown_at - start, 500ms + promised) << "the progress window comes up after half a second";
    EXPECT_LT(stopped_at - pressed_at, promised) << "the cancel takes at once";
    EXPECT_LT(longest_pause, promised) << "the window repaints all the time";
    EXPECT_EQ(qt_services().progress_window(), nullptr);
}

// The engine's own job on four threads, whose scan is made to last beyond half a second;
// Escape comes with the write's last report, when only the flush and the renames are left.
TEST_F(SortProgressTest, ACancelLateInTheWriteOfAThreadedJobLeavesEveryFile) {
    std::string input;
    for (int i = 0; i < 150000; ++i) input += std::to_string((i * 7919) % 150000) + ",record\r\n";
    ASSERT_GT(input.size(), std::size_t{1} << 20) << "large enough for the threads";
    write_file(dir / "in.csv", input);
    write_file(dir / "out.csv", "old");
    write_file(dir / "DRAVIK.TMP", "old copy");
    const dravik::testing::CurrentDir in_dir(dir.path());
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "to another file");
        window->txt_ReadFile->setText(qt((dir / "in.csv").u16string()));
        window->txt_WriteFile->setText(qt((dir / (in_place ? "in.csv" : "out.csv")).u16string()));
        bool pressed = false;
        window->set_sort_runner([&](const dravik::SortRequest& request, const dravik::EngineHooks& hooks) {
            dravik::SortRequest threaded = request;
            threaded.threads = 4;
            dravik::EngineHooks late = hooks;
            bool first = true;
            late.yield = [&] {
                if (first) {
                    first = false;
                    for (const auto until = Clock::now() + 600ms; Clock::now() < until;) {
                        hooks.yield();
                        std::this_thread::sleep_for(4ms);
                    }
                }
                hooks.yield();
            };
            late.progress = [&](dravik::Phase phase, std::uint64_t done, std::uint64_t total) {
                hooks.progress(phase, done, total);
                if (phase == dravik::Phase::write && done == total && !pressed) {
                    press_escape();
                    pressed = true;
                }
            };
            dravik::run_sort(threaded, late);
        });
        window->cmd_select_Click();
        EXPECT_TRUE(pressed);
        EXPECT_EQ(qt_services().progress_window(), nullptr);
        EXPECT_TRUE(read_file(dir / "in.csv") == input) << "the input unchanged";
        EXPECT_TRUE(read_file(dir / "out.csv") == "old") << "the output unchanged";
        EXPECT_TRUE(read_file(dir / "DRAVIK.TMP") == "old copy") << "the copy unchanged";
        EXPECT_EQ(listing(), (std::set<std::string>{"in.csv", "out.csv", "DRAVIK.TMP"})) << "no temporary file";
        EXPECT_TRUE(window->isEnabled());
    }
}

}  // namespace
