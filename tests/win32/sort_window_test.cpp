// The sort command as the Win32 window runs it: the busy window, the focus after the job, a close
// during it.
#include <dravik/win32/frm_dravik.hpp>

#include "window_fixture.hpp"

#include <fakes.hpp>
#include <test_support.hpp>

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using dravik::testing::set_text;
using dravik::testing::text_of;
using dravik::testing::Win32WindowTest;

TEST_F(Win32WindowTest, TheSortButtonRunsTheJobWithTheWindowBusy) {
    set_text(window->txt_ReadFile, u"C:\\data\\in.txt");
    set_text(window->txt_WriteFile, u"C:\\data\\out.txt");
    pick(window->cmb_type, dravik::type_text_index);
    for (HWND start : window->txt_ichi) set_text(start, u"");
    set_text(window->txt_ichi[0], u"3");
    set_text(window->txt_len[0], u"2");
    set_text(window->lbl_ReadCount, u"読込件数:99");
    bool enabled_while_sorting = true;
    std::string count_while_sorting;
    while_sorting = [&](const dravik::EngineHooks&) {
        enabled_while_sorting = IsWindowEnabled(window->hwnd()) != FALSE;
        count_while_sorting = text_of(window->lbl_ReadCount);
    };
    click(window->cmd_select);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].input_file, u"C:\\data\\in.txt");
    EXPECT_EQ(jobs[0].output_file, u"C:\\data\\out.txt");
    EXPECT_EQ(jobs[0].type, dravik::FileType::text);
    EXPECT_FALSE(enabled_while_sorting);
    EXPECT_EQ(count_while_sorting, "読込件数:");
    EXPECT_EQ(services.busy_calls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(IsWindowEnabled(window->hwnd()));
    EXPECT_TRUE(services.messages.empty());
}

// The boxes under the details switch go into the job as the user clicks them; after a job that
// removes duplicates a message says how many went.
TEST_F(Win32WindowTest, TheBoxesForEqualKeysGoIntoTheJobAndTheRemovedRecordsAreTold) {
    set_text(window->txt_ReadFile, u"C:\\data\\in.csv");
    set_text(window->txt_WriteFile, u"C:\\data\\out.csv");
    choose_menu(dravik::form::details_item);
    ASSERT_TRUE(IsWindowEnabled(window->chk_unique));
    EXPECT_EQ(text_of(window->chk_stable), "同じキーは元の順");
    EXPECT_EQ(text_of(window->chk_unique), "重複を除く");
    job_result.removed = 1234;
    const struct {
        HWND box;
        bool stable, unique;
        std::vector<std::u16string> messages;
    } cases[] = {
        {window->chk_unique, false, true, {u"重複するレコードを1,234件除きました。"}},
        {window->chk_stable, true, true, {u"重複するレコードを1,234件除きました。"}},
        {window->chk_unique, true, false, {}},
    };
    for (const auto& c : cases) {
        services.messages.clear();
        jobs.clear();
        click(c.box);
        click(window->cmd_select);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].stable, c.stable);
        EXPECT_EQ(jobs[0].unique, c.unique);
        EXPECT_EQ(services.texts(), c.messages);
        for (const auto& shown : services.messages) EXPECT_TRUE(shown.information_icon);
    }
}

TEST_F(Win32WindowTest, TheFocusReturnsAfterASort) {
    show();
    set_text(window->txt_ReadFile, u"C:\\data\\in.csv");
    set_text(window->txt_WriteFile, u"C:\\data\\out.csv");
    SetFocus(window->txt_ichi[1]);
    // The system takes the focus from a disabled window.
    while_sorting = [&](const dravik::EngineHooks&) { SetFocus(nullptr); };
    window->form.cmd_select_Click();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(GetFocus(), window->txt_ichi[1]);
}

// The close arrives as a message while the job runs; the window's own yield hands it over,
// and the job stops at the next yield.
TEST_F(Win32WindowTest, ACloseDuringTheSortCancelsItAndCloses) {
    dravik::Win32Services real_services(window->hwnd());
    window->form.set_services(real_services);
    set_text(window->txt_ReadFile, u"C:\\data\\in.csv");
    set_text(window->txt_WriteFile, u"C:\\data\\out.csv");
    bool stopped = false, open_when_stopped = false;
    while_sorting = [&](const dravik::EngineHooks& hooks) {
        PostMessageW(window->hwnd(), WM_CLOSE, 0, 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        try {
            while (std::chrono::steady_clock::now() < end) hooks.yield();
        } catch (...) {
            stopped = true;
            open_when_stopped = IsWindow(window->hwnd()) != FALSE;
            throw;
        }
    };
    HWND closing = window->hwnd();
    window->form.cmd_select_Click();
    EXPECT_TRUE(stopped) << "a yield took the close in and stopped the job";
    EXPECT_TRUE(open_when_stopped) << "the window waits for the job to unwind";
    EXPECT_FALSE(IsWindow(closing)) << "closed once the job stopped";
    EXPECT_EQ(window->form.end_status(), 0);
}

}  // namespace
