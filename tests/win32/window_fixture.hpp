#pragma once
// The Win32 window made for a test, with fake services, a scripted dialog and a recording sort
// runner, and the helpers that act on its controls as a user would.

#include <dravik/win32/frm_dravik.hpp>

#include <fakes.hpp>
#include <test_support.hpp>

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dravik::testing {

inline std::string text_of(HWND window) { return utf8(dravik::window_text(window)); }

inline int selection(HWND list) { return static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0)); }

inline void set_text(HWND edit, std::u16string_view text) {
    const std::u16string value(text);
    SetWindowTextW(edit, dravik::wide(value));
}

// The rectangle of `child` in the client coordinates of `window`.
inline RECT client_rect_of(HWND child, HWND window) {
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Processes the pending messages as the program's loop does.
inline void pump(dravik::frm_dravik& window) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (window.dialog_message(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

class Win32WindowTest : public ::testing::Test {
protected:
    static inline const std::u16string program_dir = u"C:\\dravik\\";
    FakeServices services;
    ScriptedDialog dialog;
    std::vector<dravik::SortRequest> jobs;
    std::function<void(const dravik::EngineHooks&)> while_sorting;
    dravik::SortResult job_result;  // what each job reports
    std::unique_ptr<dravik::frm_dravik> window;

    void SetUp() override { create_window(); }

    void create_window(const dravik::CommandLineStart& start = {}) {
        window = std::make_unique<dravik::frm_dravik>(program_dir, start);
        services.window_enabled = [this] { return IsWindowEnabled(window->hwnd()) != FALSE; };
        window->form.set_services(services);
        window->form.set_dialog(dialog);
        window->form.set_sort_runner([this](const dravik::SortRequest& job, const dravik::EngineHooks& hooks) {
            jobs.push_back(job);
            if (while_sorting) while_sorting(hooks);
            return job_result;
        });
        window->form.Form_Load();
    }

    void show() {
        ShowWindow(window->hwnd(), SW_SHOW);
        SetForegroundWindow(window->hwnd());
        pump(*window);
    }

    // A click as the user makes it: the control tells the window.
    static void click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }
    void choose_menu(std::u16string_view item) {
        SendMessageW(window->hwnd(), WM_COMMAND, MAKEWPARAM(dravik::frm_dravik::menu_id(item), 0), 0);
    }
    // The user picks an item of a drop-down list.
    void pick(HWND list, int index) {
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(window->hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
    }

    // Presses a key in the focused control through the window's dialog navigation.
    void press(WPARAM key) {
        HWND focused = GetFocus();
        PostMessageW(focused, WM_KEYDOWN, key, 1);
        PostMessageW(focused, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
        pump(*window);
    }
};

}  // namespace dravik::testing
