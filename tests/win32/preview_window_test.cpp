// The preview window, the progress window and dropped files, as the Win32 window runs them.
#include "window_fixture.hpp"

#include <dravik/pattern/pattern_file.hpp>
#include <dravik/win32/preview_window.hpp>
#include <dravik/window/progress.hpp>

#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using dravik::testing::pump;
using dravik::testing::read_file;
using dravik::testing::set_text;
using dravik::testing::TempDir;
using dravik::testing::text_of;
using dravik::testing::utf8;
using dravik::testing::write_file;
using namespace std::chrono_literals;

// Adds to the main window's fixture a folder of its own and ways to look at the preview: its
// window, the data it draws, its menu tick and its pixels.
class Win32PreviewTest : public dravik::testing::Win32WindowTest {
protected:
    HWND preview() const { return window->preview_window().hwnd(); }
    const dravik::Preview& shown() const { return window->preview_window().preview(); }

    bool ticked() const {
        return (GetMenuState(GetMenu(window->hwnd()), static_cast<UINT>(dravik::frm_dravik::menu_id(dravik::form::preview_item)),
                             MF_BYCOMMAND) & MF_CHECKED) != 0;
    }

    // Processes the window's messages until `done`, waiting for each next one; false after
    // the limit.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
        // The condition is tested before the time, so one that already holds succeeds without any
        // message being processed.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // With no handles to wait for, this returns on a new message or after 20 ms. The
            // timeout matters when no message comes: the condition and the limit are still looked
            // at again.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            pump(*window);
        }
        return true;
    }

    // Whether the records below the legend show a pixel of key part @1's colour.
    bool records_show_first_key_colour() {
        // Any pending painting is done now, since GetPixel reads what is on the window at this
        // moment.
        UpdateWindow(preview());
        RECT client, box;
        GetClientRect(preview(), &client);
        GetWindowRect(window->preview_window().chk_sorted, &box);
        // A RECT is passed as two points, which turns the check box's screen coordinates into the
        // preview's client coordinates.
        MapWindowPoints(HWND_DESKTOP, preview(), reinterpret_cast<POINT*>(&box), 2);
        const auto [red, green, blue] = dravik::key_colours[0];
        HDC dc = GetDC(preview());
        bool found = false;
        // The search starts below the check box because the legend shows the same colours and
        // would give a false hit. Every second pixel in both directions is enough for a filled
        // mark and saves many slow GetPixel calls.
        for (int y = box.bottom + 2; y < client.bottom && !found; y += 2)
            for (int x = 0; x < client.right && !found; x += 2)
                found = GetPixel(dc, x, y) == RGB(red, green, blue);
        ReleaseDC(preview(), dc);
        return found;
    }

    // A set, so the order in which the directory lists its files does not matter when it is
    // compared.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    TempDir dir;
};

TEST_F(Win32PreviewTest, TheViewMenuItemAndF5ShowAndHideIt) {
    show();
    ASSERT_FALSE(IsWindowVisible(preview()));
    EXPECT_EQ(text_of(preview()), "プレビュー");
    EXPECT_EQ(GetWindow(preview(), GW_OWNER), window->hwnd()) << "a window of its own, not a child";
    EXPECT_EQ(GetWindowLongW(preview(), GWL_STYLE) & WS_CHILD, 0);
    for (const int icon : {GCLP_HICON, GCLP_HICONSM}) {
        EXPECT_NE(GetClassLongPtrW(preview(), icon), 0u) << "not the system's default icon";
        EXPECT_EQ(GetClassLongPtrW(preview(), icon), GetClassLongPtrW(window->hwnd(), icon)) << "the program's";
    }

    // The focus is moved away from the input field, where the window opens with it, so the later
    // check shows that F5 left it where the user had it.
    SetFocus(window->txt_ichi[1]);
    press(VK_F5);
    ASSERT_TRUE(IsWindowVisible(preview()));
    EXPECT_TRUE(ticked());
    // The screen here (1024 x 768) is narrower than the two windows side by side.
    RECT main, placed, within;
    GetWindowRect(window->hwnd(), &main);
    GetWindowRect(preview(), &placed);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window->hwnd(), MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& area = monitor.rcWork;
    // Makes sure the case is the intended one: if both windows and a gap of 8 pixels did fit side
    // by side, the next check would not show that the preview is kept on the screen.
    ASSERT_LT(area.right - area.left, (main.right - main.left) + (placed.right - placed.left) + 8);
    // The intersection equals the preview's rectangle only when no part of it lies outside the
    // work area.
    EXPECT_TRUE(IntersectRect(&within, &placed, &area) && EqualRect(&within, &placed))
        << "within the screen's work area " << area.right - area.left << " x " << area.bottom - area.top
        << ", at " << placed.left << ", " << placed.top;
    EXPECT_EQ(GetFocus(), window->txt_ichi[1]) << "the keyboard stays in the main window";
    press(VK_F5);
    EXPECT_FALSE(IsWindowVisible(preview()));
    EXPECT_FALSE(ticked());

    choose_menu(dravik::form::preview_item);
    ASSERT_TRUE(IsWindowVisible(preview()));
    EXPECT_TRUE(ticked());
    // Sent rather than posted, so the window has handled it before the next line looks.
    SendMessageW(preview(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(preview()));
    EXPECT_TRUE(IsWindow(preview())) << "kept for the next time";
    EXPECT_FALSE(ticked()) << "closing it unticks the item";
}

TEST_F(Win32PreviewTest, FollowsTheFieldsAndDrawsTheKeys) {
    write_file(dir / "in.txt", "b2\r\na1\r\n");
    set_text(window->txt_ReadFile, (dir / "in.txt").u16string());
    pick(window->cmb_type, dravik::type_text_index);
    set_text(window->txt_ichi[0], u"1");
    set_text(window->txt_len[0], u"1");
    set_text(window->txt_ichi[1], u"");
    set_text(window->txt_ichi[2], u"");
    show();
    choose_menu(dravik::form::preview_item);
    ASSERT_TRUE(wait_until([&] { return shown().records.size() == 2; }));
    // The field counts from 1 and the range from 0 with its end excluded: start 1 and length 1
    // give {0, 1}, the "b" of "b2". Start 2 below gives {1, 2}.
    EXPECT_EQ(shown().records[0].keys[0], (dravik::UnitRange{0, 1}));
    EXPECT_TRUE(records_show_first_key_colour());

    // Typed as the user types: the field tells the window, which waits for it to rest.
    set_text(window->txt_ichi[0], u"2");
    EXPECT_EQ(shown().records[0].keys[0], (dravik::UnitRange{0, 1})) << "not before the fields rest";
    // The size is tested first, so that records[0] is not touched while the list may be empty.
    ASSERT_TRUE(wait_until([&] {
        return shown().records.size() == 2 && shown().records[0].keys[0] == dravik::UnitRange{1, 2};
    })) << "redrawn after the change";

    // A list picked by the user: "CSV" reads the lines as fields.
    pick(window->cmb_type, dravik::type_csv_index);
    ASSERT_TRUE(wait_until([&] { return shown().ruler.empty(); })) << "no ruler for CSV";

    pick(window->cmb_type, dravik::type_text_index);
    set_text(window->txt_len[0], u"");
    set_text(window->txt_ichi[1], u"1");  // two rows without a length: the sort would refuse
    // The ruler was empty under CSV, so waiting for it as well as for the refusal shows that the
    // text type is in effect and that the preview still draws when the sort would refuse.
    ASSERT_TRUE(wait_until([&] { return !shown().refusal.empty() && !shown().ruler.empty(); }));
    SendMessageW(window->preview_window().chk_sorted, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(window->preview_window().chk_sorted, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(text_of(window->preview_window().chk_sorted), "並べ替え後");
    // The second click takes the box back to unticked before the header is looked at.
    SendMessageW(window->preview_window().chk_sorted, BM_CLICK, 0, 0);

    // A header line is drawn on the header's colour, which the legend names, without the keys'
    // marks; the records below it have theirs.
    write_file(dir / "in.csv", "head,x\r\nb,1\r\na,2\r\n");
    set_text(window->txt_ReadFile, (dir / "in.csv").u16string());
    pick(window->cmb_type, dravik::type_csv_index);
    set_text(window->txt_ichi[1], u"");
    SendMessageW(window->chk_hyoudai, BM_CLICK, 0, 0);
    // The header line counts among the records: "head,x" and two data lines make three. The key is
    // the second column, as the first start field still holds 2.
    ASSERT_TRUE(wait_until([&] { return shown().records.size() == 3 && shown().has_header(); }));
    UpdateWindow(preview());
    // Which pixel rows show the header's colour, and which the first key's: the legend's row
    // both, the records' rows one of them at most.
    RECT client;
    GetClientRect(preview(), &client);
    const auto colour = [](dravik::form::Colour c) { return RGB(c.red, c.green, c.blue); };
    HDC dc = GetDC(preview());
    // With nothing found, the final comparison would pass by itself, as -1 is less than
    // client.bottom; that is why the row counts are checked as well.
    int legend_rows = 0, header_rows = 0, key_rows = 0, last_header = -1, first_key = client.bottom;
    for (int y = 0; y < client.bottom; ++y) {
        bool header = false, key = false;
        for (int x = 0; x < client.right; ++x) {
            const COLORREF pixel = GetPixel(dc, x, y);
            header = header || pixel == colour(dravik::header_colour);
            key = key || pixel == colour(dravik::key_colours[0]);
        }
        // A row with both colours belongs to the legend and must not move last_header or
        // first_key, or the legend at the top would spoil the comparison of the records' rows.
        if (header && key) {
            ++legend_rows;
        } else if (header) {
            ++header_rows;
            last_header = y;
        } else if (key) {
            ++key_rows;
            first_key = std::min(first_key, y);
        }
    }
    ReleaseDC(preview(), dc);
    EXPECT_GT(legend_rows, 0) << "the legend names the header's colour";
    EXPECT_GT(header_rows, 0);
    EXPECT_GT(key_rows, 0);
    EXPECT_LT(last_header, first_key) << "the header line on top, without a key";
}

// The job is the engine's, with its yields slowed so that it outlasts half a second; from
// within, the test presses "中止" as the user does, by a click or with Escape.
TEST_F(Win32PreviewTest, ASlowJobShowsTheProgressWindowAndItsCancelLeavesTheFiles) {
    std::string input;
    // 7919 shares no factor with 20000, so each number from 0 to 19999 comes up once, in scattered
    // order: 0, 7919, 15838, 3757 and so on. The largest product, about 158 million, fits an int.
    for (int i = 0; i < 20000; ++i) input += std::to_string((i * 7919) % 20000) + ",x\r\n";
    write_file(dir / "in.csv", input);
    // An output file that already exists shows whether a cancelled job leaves the old content
    // alone.
    write_file(dir / "out.csv", "old");
    set_text(window->txt_ReadFile, (dir / "in.csv").u16string());
    set_text(window->txt_WriteFile, (dir / "out.csv").u16string());
    show();

    // Both rounds use the same window and files, so the second also depends on the first having
    // left everything as it was.
    for (const bool by_escape : {false, true}) {
        SCOPED_TRACE(by_escape ? "Escape" : "click");
        dravik::Win32Services real_services(window->hwnd());
        window->form.set_services(real_services);
        std::string title, phase, cancel;
        bool bar_seen = false, usable = false, pressed = false;
        // The runner wraps the hooks it is given: a copy gets a slower yield that calls the
        // original one. Holding `hooks` by reference is fine because run_sort returns before the
        // runner does.
        window->form.set_sort_runner([&](const dravik::SortRequest& request, const dravik::EngineHooks& hooks) {
            dravik::EngineHooks slowed = hooks;
            slowed.yield = [&] {
                // Full speed once pressed: a cancel that did not take runs the job to its end.
                if (!pressed) std::this_thread::sleep_for(1ms);
                hooks.yield();
                HWND progress = real_services.progress_window();
                // Until the progress window is up there is nothing to press, so each yield looks
                // again; after the press the later ones stop here.
                if (progress == nullptr || pressed) return;
                // Set before the press, so the window is examined and pressed once and the job
                // then runs without the added sleeps.
                pressed = true;
                title = text_of(progress);
                HWND button = GetDlgItem(progress, IDCANCEL);
                cancel = text_of(button);
                for (HWND child = GetWindow(progress, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
                    wchar_t name[32]{};
                    GetClassNameW(child, name, 32);
                    if (std::wstring(name) == PROGRESS_CLASSW) bar_seen = true;
                    if (std::wstring(name) == L"Static") phase = text_of(child);
                }
                // These states exist only while the job runs, so they are recorded here and
                // checked after the command returns.
                usable = IsWindowEnabled(progress) && !IsWindowEnabled(window->hwnd()) &&
                         GetWindow(progress, GW_OWNER) == window->hwnd();
                // The click is sent and handled at once. The key is posted, so it takes the way of
                // a real key press through the message loop, in a later yield.
                if (by_escape)
                    PostMessageW(button, WM_KEYDOWN, VK_ESCAPE, 1);
                else
                    SendMessageW(button, BM_CLICK, 0, 0);
            };
            return dravik::run_sort(request, slowed);
        });
        SetFocus(window->txt_WriteFile);
        // Returns when the job has ended, so all that the yield recorded can be read from here on.
        window->form.cmd_select_Click();
        EXPECT_TRUE(pressed) << "the progress window came up";
        EXPECT_EQ(title, "並べ替え中");
        // Which phase is showing when the window comes up depends on the machine's speed, so each
        // of the three is accepted.
        EXPECT_TRUE(phase == "読込み" || phase == "並べ替え" || phase == "書出し") << phase;
        EXPECT_TRUE(bar_seen);
        EXPECT_EQ(cancel, "中止");
        EXPECT_TRUE(usable) << "usable while the main window is disabled";
        EXPECT_EQ(real_services.progress_window(), nullptr) << "gone after the job";
        // A cancelled job must leave the input and the old output unchanged, and the listing shows
        // that no temporary file stays behind.
        EXPECT_EQ(read_file(dir / "in.csv"), input);
        EXPECT_EQ(read_file(dir / "out.csv"), "old");
        EXPECT_EQ(listing(), (std::set<std::string>{"in.csv", "out.csv"}));
        EXPECT_TRUE(IsWindowEnabled(window->hwnd()));
        EXPECT_TRUE(wait_until([&] { return GetFocus() == window->txt_WriteFile; })) << "the focus is back";
        // The fixture's services go back in before real_services is destroyed at the end of this
        // round.
        window->form.set_services(services);
    }
}

// A drop as the shell makes it: a DROPFILES block with the names after it, each ended by a NUL
// and the list by one more; the window frees it.
HDROP make_drop(const std::vector<std::u16string>& names, POINT at) {
    std::u16string list;
    // Two names "a" and "b" become a, NUL, b, NUL, and the line after the loop adds the closing
    // NUL.
    for (const auto& name : names) list += name + u'\0';
    list += u'\0';
    // GHND gives zeroed memory, so fNC stays FALSE, which means that the point is in client
    // coordinates.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(char16_t));
    auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
    // An offset in bytes from the start of the block; the names are copied to that same place,
    // right behind the structure.
    files->pFiles = sizeof(DROPFILES);
    files->pt = at;
    files->fWide = TRUE;
    std::copy(list.begin(), list.end(), reinterpret_cast<char16_t*>(files + 1));
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

TEST_F(Win32PreviewTest, ADropSetsTheFieldOfItsTarget) {
    dravik::Fields pattern;
    pattern.input_file = u"C:\\data\\from-pattern.csv";
    pattern.key_type[1] = dravik::key_type_number;  // shown only with the details switch
    dravik::write_pattern_file(dir / "drop.ptn", pattern);
    const auto path = [&](const char* name) { return (dir / name).u16string(); };
    // The middle of a control in the main window's client coordinates, as make_drop needs it.
    const auto centre = [&](HWND target) {
        const RECT rect = dravik::testing::client_rect_of(target, window->hwnd());
        return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    };
    // The cases run in order on one window, so each expects what the earlier ones left, and
    // `messages` is the total so far, not the number for that case.
    struct Case {
        const char* what;
        std::vector<std::u16string> names;
        HWND target;
        std::u16string input, output, pattern;
        int type;
        std::size_t messages;
    };
    window->form.write_fields(dravik::Fields{});
    show();
    using dravik::type_csv_index, dravik::type_text_index;
    // "sorted.csv" from the first case is still the output in the second, where the upper-case
    // ".TXT" picks the text type. Several files change no field and add one message. A pattern is
    // loaded even when dropped on the output field, which becomes empty because the pattern names
    // no output.
    const Case cases[] = {
        {"on the output field", {path("sorted.csv")}, window->txt_WriteFile, u"", path("sorted.csv"), u"",
         type_csv_index, 0},
        {"elsewhere", {path("data.TXT")}, window->cmd_select, path("data.TXT"), path("sorted.csv"), u"",
         type_text_index, 0},
        {"several", {path("a.csv"), path("b.csv")}, window->txt_ReadFile, path("data.TXT"), path("sorted.csv"), u"",
         type_text_index, 1},
        {"a pattern on the output field", {path("drop.ptn")}, window->txt_WriteFile, pattern.input_file, u"",
         path("drop.ptn"), type_csv_index, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new block, because the window frees the one it receives. SendMessageW
        // returns after the drop has been handled, so the fields can be checked at once.
        SendMessageW(window->hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop(c.names, centre(c.target))), 0);
        EXPECT_EQ(dravik::window_text(window->txt_ReadFile), c.input);
        EXPECT_EQ(dravik::window_text(window->txt_WriteFile), c.output);
        EXPECT_EQ(dravik::window_text(window->txt_pattern), c.pattern);
        EXPECT_EQ(dravik::testing::selection(window->cmb_type), c.type);
        EXPECT_EQ(text_of(window->lbl_ichi), c.type == type_text_index ? "開始位置" : "並替えする列")
            << "the type switch ran";
        EXPECT_EQ(services.messages.size(), c.messages);
    }
    EXPECT_TRUE(window->form.details_shown()) << "the loaded pattern needs the details switch";
    EXPECT_EQ(window->form.read_fields().key_type[1], dravik::key_type_number);
}

}  // namespace
