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

namespace {

using namespace dravik::testing::latency;

Harness* harness = nullptr;

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) { harness->tick(); }

void set_text(HWND edit, const std::u16string& text) { SetWindowTextW(edit, dravik::wide(text)); }

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> arguments = parse_arguments(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, "usage: win32_cancel_latency INPUT [in-place] [presses=N]\n");
        return 2;
    }
    dravik::frm_dravik window(u"");
    window.form.Form_Load();
    dravik::Win32Services services(window.hwnd());
    window.form.set_services(services);
    ShowWindow(window.hwnd(), SW_SHOW);
    UpdateWindow(window.hwnd());
    set_text(window.txt_ReadFile, arguments->input.u16string());
    set_text(window.txt_WriteFile, arguments->output.u16string());
    SendMessageW(window.cmb_type, CB_SETCURSEL, dravik::type_csv_index, 0);
    set_text(window.txt_ichi[0], u"4");
    set_text(window.txt_ichi[1], u"");
    set_text(window.txt_ichi[2], u"");

    UINT_PTR timer = 0;
    Harness measuring(
        {[&](dravik::SortRunner runner) { window.form.set_sort_runner(std::move(runner)); },
         [&] { window.form.cmd_select_Click(); },
         [] {
             HWND progress = FindWindowW(L"dravik_progress", nullptr);
             return progress != nullptr && PostMessageW(GetDlgItem(progress, IDCANCEL), WM_KEYDOWN, VK_ESCAPE, 1);
         },
         [&](bool on) {
             if (on) timer = SetTimer(nullptr, 0, 5, tick);
             else KillTimer(nullptr, timer);
         }},
        *arguments);
    harness = &measuring;
    DWORD_PTR process_mask = 0, system_mask = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask);
    measuring.run("Win32 window", static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process_mask))));
    return 0;
}
