#pragma once
// Answers a message box of this process from another thread, as a user would.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace dravik::testing {

// The text of a message box.
inline std::wstring message_box_text(HWND box) {
    wchar_t shown[1024]{};
    GetDlgItemTextW(box, 0xFFFF, shown, 1024);  // the message box's text control
    return shown;
}

// A thread that waits for the next message box captioned "dravik", lets `read` look at it once
// it has settled and presses its OK; it gives up after 20 s. Join it after the box's call.
inline std::thread answer_message_box(std::function<void(HWND)> read) {
    return std::thread([read = std::move(read)] {
        using namespace std::chrono_literals;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            HWND box = FindWindowW(L"#32770", L"dravik");
            if (box != nullptr && IsWindowVisible(box)) {
                std::this_thread::sleep_for(100ms);
                read(box);
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    });
}

}  // namespace dravik::testing
