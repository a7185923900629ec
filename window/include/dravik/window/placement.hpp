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

}  // namespace dravik
