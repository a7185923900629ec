#pragma once
// The window's services and its common file dialog on Win32.

#include <dravik/window/common_dialog.hpp>
#include <dravik/window/services.hpp>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace dravik {

// A program text as the wide-character API takes it (both are UTF-16 on Windows).
inline const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}
std::u16string window_text(HWND window);
// The window's Japanese UI font for `dpi`; the caller deletes it.
HFONT create_window_font(UINT dpi);
// The program's icon (resource 1) at the size of the system metrics given (SM_CXICON and
// SM_CYICON, or the small ones); the system's own where the program has none (tests).
HICON program_icon(int metric_x, int metric_y);

class Win32Services : public Services {
public:
    // Message boxes are owned by `owner`; the hourglass shows over it.
    explicit Win32Services(HWND owner = nullptr) : owner_(owner) {}
    ~Win32Services() override { hide_progress(); }
    Win32Services(const Win32Services&) = delete;
    Win32Services& operator=(const Win32Services&) = delete;
    void set_owner(HWND owner) { owner_ = owner; }
    // Whether the hourglass is on: the window shows it over all its controls then.
    bool busy() const { return busy_; }

    void message(std::u16string_view text, bool information_icon = false) override;
    void busy_pointer(bool on) override;
    void beep() override;
    // Processes the messages that wait, as the program's loop does.
    void yield() override;

    // The "並べ替え中" window: owned by the owner but not its child, so that it stays usable
    // while the sort disables the owner.
    void show_progress(std::u16string_view phase, int percent) override;
    void hide_progress() override;
    bool cancel_requested() override { return cancelled_; }
    // Through the shell: the program the system has for the file's type (ShellExecuteW).
    bool open_document(const std::filesystem::path& file) override;
    // The progress window while it is up; null otherwise.
    HWND progress_window() const { return progress_; }

private:
    static LRESULT CALLBACK progress_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void create_progress_window();


    HWND owner_;
    HWND progress_ = nullptr;
    HWND progress_phase_ = nullptr;
    HWND progress_bar_ = nullptr;
    HFONT progress_font_ = nullptr;
    bool cancelled_ = false;
    bool busy_ = false;
};

// The filter text "description|patterns|...|" in the form OPENFILENAMEW takes: each
// description and its patterns ended by a NUL, the whole ended by one more.
std::u16string system_filter(std::u16string_view filter);

// The system's open-file dialog (GetOpenFileNameW).
class Win32CommonDialog : public CommonDialog {
public:
    explicit Win32CommonDialog(HWND owner = nullptr) : owner_(owner) {}
    void set_owner(HWND owner) { owner_ = owner; }

    bool ShowOpen() override;

private:
    HWND owner_;
};

}  // namespace dravik
