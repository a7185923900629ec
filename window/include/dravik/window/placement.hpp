#pragma once
// Where a window goes on the screen, decided over plain rectangles in pixels: the front ends
// ask the system for the rectangles and move the window.

namespace dravik {

struct ScreenRect {
    int left = 0, top = 0, width = 0, height = 0;
    int right() const noexcept { return left + width; }
    int bottom() const noexcept { return top + height; }
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Pixels between the main window and the preview beside it.
inline constexpr int preview_gap = 8;

// Where the preview, `width` by `height` with its frame, goes beside the main window (`main`,
// with its frame) within `work_area` (the part of the main window's screen that windows may
// take, without the task bar): to the right of the main window where it fits, else to its
// left, below it, above it, and else over it. Beside the main window its top is the main
// window's, below or above its left edge; either moves as far as needed to stay in the work
// area. A preview larger than the work area takes the area's top left corner.
ScreenRect preview_place(const ScreenRect& main, int width, int height, const ScreenRect& work_area);

}  // namespace dravik
