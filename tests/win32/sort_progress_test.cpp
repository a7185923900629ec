// The progress window of a running sort in the Win32 window: it comes up after half a second,
// the window repaints, and "中止" (Escape) takes, also while a job's threads work and late in the
// write.
#include "window_fixture.hpp"

#include <progress_jobs.hpp>

namespace {

using dravik::testing::set_text;

dravik::testing::LiveWindowJob* ticking = nullptr;

// A timer of the thread: it ticks only while the thread takes its messages.
void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) { ticking->tick(); }

class Win32SortProgressTest : public dravik::testing::Win32WindowTest {
protected:
    void SetUp() override {
        Win32WindowTest::SetUp();
        real_services.set_owner(window->hwnd());
        window->form.set_services(real_services);
        show();
    }
    void TearDown() override { window->form.set_services(services); }

    // Escape in the progress window as the user presses it: queued until the window takes its
    // messages.
    void press_escape() {
        HWND progress = real_services.progress_window();
        ASSERT_NE(progress, nullptr) << "the progress window is up";
        PostMessageW(GetDlgItem(progress, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 1);
    }

    dravik::Win32Services real_services;
};

TEST_F(Win32SortProgressTest, AJobThatYieldsEveryFewMillisecondsKeepsTheWindowLive) {
    set_text(window->txt_ReadFile, u"in.csv");
    set_text(window->txt_WriteFile, u"out.csv");
    dravik::testing::LiveWindowJob job;
    ticking = &job;
    const UINT_PTR timer = SetTimer(nullptr, 0, 5, tick);
    window->form.set_sort_runner(job.runner(
        [&] { return real_services.progress_window() != nullptr && IsWindowVisible(real_services.progress_window()); },
        [&] { press_escape(); }));
    window->form.cmd_select_Click();
    KillTimer(nullptr, timer);
    job.expect_live();
    EXPECT_EQ(real_services.progress_window(), nullptr);
}

TEST_F(Win32SortProgressTest, ACancelLateInTheWriteOfAThreadedJobLeavesEveryFile) {
    dravik::testing::LateCancelJob job;
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "to another file");
        set_text(window->txt_ReadFile, job.input_name());
        set_text(window->txt_WriteFile, job.output_name(in_place));
        window->form.set_sort_runner(job.runner([&] { press_escape(); }));
        window->form.cmd_select_Click();
        job.expect_every_file_kept();
        EXPECT_EQ(real_services.progress_window(), nullptr);
        EXPECT_TRUE(IsWindowEnabled(window->hwnd()));
    }
}

}  // namespace
