// The progress window of a running sort in the Win32 window: it comes up after half a second,
// the window repaints, and "中止" (Escape) takes, also while a job's threads work and late in the
// write.
#include "window_fixture.hpp"

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace {

using dravik::testing::read_file;
using dravik::testing::set_text;
using dravik::testing::TempDir;
using dravik::testing::write_file;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Within the promised 100 ms, with room for a loaded machine.
constexpr auto promised = 150ms;

// Ticks of a timer of the thread: they come only while the thread takes its messages.
Clock::time_point last_tick;
Clock::duration longest_pause;
bool running = false;

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    const auto now = Clock::now();
    if (running) longest_pause = std::max(longest_pause, now - last_tick);
    last_tick = now;
}

class Win32SortProgressTest : public dravik::testing::Win32WindowTest {
protected:
    void SetUp() override {
        Win32WindowTest::SetUp();
        window->set_services(real_services);
        show();
    }
    void TearDown() override { window->set_services(services); }

    // Escape in the progress window as the user presses it: queued until the window takes its
    // messages.
    void press_escape() {
        HWND progress = real_services.progress_window();
        ASSERT_NE(progress, nullptr) << "the progress window is up";
        PostMessageW(GetDlgItem(progress, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 1);
    }

    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    dravik::Win32Services real_services;
    TempDir dir;
};

// The calling thread of a job on several threads yields every few milliseconds while they
// work: the window must take its messages on every one of those yields that is due.
TEST_F(Win32SortProgressTest, AJobThatYieldsEveryFewMillisecondsKeepsTheWindowLive) {
    real_services.set_owner(window->hwnd());
    set_text(window->txt_ReadFile, u"in.csv");
    set_text(window->txt_WriteFile, u"out.csv");
    last_tick = {};
    longest_pause = {};
    const UINT_PTR timer = SetTimer(nullptr, 0, 5, tick);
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
            if (shown_at == Clock::time_point{} && real_services.progress_window() != nullptr &&
                IsWindowVisible(real_services.progress_window()))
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
    KillTimer(nullptr, timer);
    ASSERT_NE(pressed_at, Clock::time_point{});
    EXPECT_LT(shown_at - start, 500ms + promised) << "the progress window comes up after half a second";
    EXPECT_LT(stopped_at - pressed_at, promised) << "the cancel takes at once";
    EXPECT_LT(longest_pause, promised) << "the window repaints all the time";
    EXPECT_EQ(real_services.progress_window(), nullptr);
}

// The engine's own job on four threads, whose scan is made to last beyond half a second;
// Escape comes with the write's last report, when only the flush and the renames are left.
TEST_F(Win32SortProgressTest, ACancelLateInTheWriteOfAThreadedJobLeavesEveryFile) {
    real_services.set_owner(window->hwnd());
    std::string input;
    for (int i = 0; i < 150000; ++i) input += std::to_string((i * 7919) % 150000) + ",record\r\n";
    ASSERT_GT(input.size(), std::size_t{1} << 20) << "large enough for the threads";
    write_file(dir / "in.csv", input);
    write_file(dir / "out.csv", "old");
    write_file(dir / "DRAVIK.TMP", "old copy");
    const dravik::testing::CurrentDir in_dir(dir.path());
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "to another file");
        set_text(window->txt_ReadFile, (dir / "in.csv").u16string());
        set_text(window->txt_WriteFile, (dir / (in_place ? "in.csv" : "out.csv")).u16string());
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
        EXPECT_EQ(real_services.progress_window(), nullptr);
        EXPECT_TRUE(read_file(dir / "in.csv") == input) << "the input unchanged";
        EXPECT_TRUE(read_file(dir / "out.csv") == "old") << "the output unchanged";
        EXPECT_TRUE(read_file(dir / "DRAVIK.TMP") == "old copy") << "the copy unchanged";
        EXPECT_EQ(listing(), (std::set<std::string>{"in.csv", "out.csv", "DRAVIK.TMP"})) << "no temporary file";
        EXPECT_TRUE(IsWindowEnabled(window->hwnd()));
    }
}

}  // namespace
