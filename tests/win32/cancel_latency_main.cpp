// win32_cancel_latency INPUT [in-place] [presses=N]: sorts the CSV file INPUT by its fourth field
// from the Win32 window, once to time it and then N times (10) with Escape pressed in the
// progress window at another moment each time, and prints how soon each press stopped the job,
// the longest time the window went without taking its messages, and whether the files stayed
// as they were. The output is "sorted.csv" beside INPUT, or INPUT itself with "in-place".
// scripts/cancel-latency.sh runs it under Wine.
#include "cancel_latency.hpp"

#include <dravik/win32/frm_dravik.hpp>

#include <windows.h>

#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using namespace dravik::testing::latency;

Observer observer;

// Ticks of a timer of the thread while the job runs: they come only while the thread takes its
// messages.
Clock::time_point last_tick;
Clock::duration longest_pause;

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    if (!observer.running) return;
    const auto now = Clock::now();
    longest_pause = std::max(longest_pause, now - last_tick);
    last_tick = now;
}

void set_text(HWND edit, const std::u16string& text) { SetWindowTextW(edit, dravik::wide(text)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: win32_cancel_latency INPUT [in-place] [presses=N]\n");
        return 2;
    }
    const std::filesystem::path input = std::filesystem::absolute(argv[1]);
    bool in_place = false;
    int presses = 10;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "in-place") == 0) in_place = true;
        if (std::strncmp(argv[i], "presses=", 8) == 0) presses = std::max(1, std::atoi(argv[i] + 8));
    }
    const std::filesystem::path folder = input.parent_path();

    dravik::frm_dravik window(u"");
    window.Form_Load({});
    dravik::Win32Services services(window.hwnd());
    window.set_services(services);
    ShowWindow(window.hwnd(), SW_SHOW);
    UpdateWindow(window.hwnd());
    set_text(window.txt_ReadFile, input.u16string());
    set_text(window.txt_WriteFile, (in_place ? input : folder / "sorted.csv").u16string());
    SendMessageW(window.cmb_type, CB_SETCURSEL, dravik::type_csv_index, 0);
    set_text(window.txt_ichi[0], u"4");
    set_text(window.txt_ichi[1], u"");
    set_text(window.txt_ichi[2], u"");

    window.set_sort_runner(observer.runner());
    const Clock::time_point timed = Clock::now();
    window.cmd_select_Click();
    const Clock::duration length = observer.stopped - timed;
    std::printf("one job without a cancel: %.2f s\n", seconds(length));

    // Escape as the user presses it: it waits in the queue until the window takes its messages.
    std::mutex noted_press;
    std::optional<Clock::time_point> pressed;
    std::string pressed_in;
    const auto press = [&] {
        std::lock_guard lock(noted_press);
        HWND progress = FindWindowW(L"dravik_progress", nullptr);
        if (progress == nullptr || !observer.running) return;
        pressed = Clock::now();
        pressed_in = observer.where();
        PostMessageW(GetDlgItem(progress, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 1);
    };
    std::vector<Outcome> outcomes;
    for (const auto& moment : press_moments(length, presses)) {
        const Listing before = listing(folder);
        pressed.reset();
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::thread presser;
        const Clock::time_point clicked = Clock::now();
        if (moment) {
            presser = std::thread([&, at = clicked + *moment] {
                std::unique_lock lock(mutex);
                if (!ended.wait_until(lock, at, [&] { return done; })) press();
            });
            window.set_sort_runner(observer.runner());
        } else {
            window.set_sort_runner(observer.runner(press));
        }
        last_tick = clicked;
        longest_pause = {};
        const UINT_PTR timer = SetTimer(nullptr, 0, 5, tick);
        window.cmd_select_Click();
        KillTimer(nullptr, timer);
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        ended.notify_all();
        if (presser.joinable()) presser.join();
        Outcome outcome;
        outcome.where = pressed_in;
        if (pressed) outcome.after = observer.stopped - *pressed;
        outcome.longest_pause = std::max(longest_pause, observer.stopped - last_tick);
        outcome.files_kept = listing(folder) == before;
        outcomes.push_back(outcome);
    }
    DWORD_PTR process_mask = 0, system_mask = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask);
    report(outcomes, "Win32 window", static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process_mask))));
    return 0;
}
