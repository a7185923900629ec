#pragma once
// The preview window on Win32: draws what the toolkit-free preview decided, with GDI.

#include <dravik/window/preview.hpp>

#include <windows.h>

#include <array>
#include <functional>
#include <vector>

namespace dravik {

class PreviewWindow {
public:
    // A top-level window owned by `owner`, created hidden.
    explicit PreviewWindow(HWND owner);
    ~PreviewWindow();
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;

    HWND hwnd() const { return window_; }
    bool shown() const { return window_ != nullptr && IsWindowVisible(window_); }
    // The main window's font at its DPI; the window draws with it and sizes itself by it.
    void set_font(HFONT font, UINT dpi);
    void show_preview(Preview preview);
    const Preview& preview() const { return preview_; }
    // Runs when the user closes the window (it is then hidden).
    std::function<void()> on_closed;

    HWND chk_sorted = nullptr;

private:
    struct Metrics {
        int line;    // the height of a line
        int cell;    // the width of a column
        int margin;
        RECT records;  // the area the ruler and the records scroll in
    };

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    bool sorted() const;
    Metrics metrics(HDC dc) const;
    void layout();
    void update_scroll_bars();
    void scroll(int bar, int request);
    void paint(HDC dc);
    void draw_records(HDC dc, const Metrics& metrics);

    HWND window_ = nullptr;
    std::array<HBRUSH, key_part_count> key_brushes_{};  // the colours of @1, @2, @3
    HBRUSH header_brush_ = nullptr;
    HFONT font_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    Preview preview_;
    std::vector<std::size_t> order_;
    int first_line_ = 0;    // scrolled: the top line of the records shown
    int first_column_ = 0;  // and the left column
};

}  // namespace dravik
