/*
 * Picks the place of a preview window of fixed size beside the main one: right, left, below, then
 * above, the first that lies wholly within the work area winning.
 */
#include <dravik/window/placement.hpp>

#include <algorithm>

namespace dravik {
namespace {

// `start` moved as little as needed for [start, start + length) to lie within [low, high), or
// `low` when it cannot.
int within(int start, int length, int low, int high) { return std::max(low, std::min(start, high - length)); }

}  // namespace

ScreenRect preview_place(const ScreenRect& main, int width, int height, const ScreenRect& work_area) {
    const auto fits = [&](const ScreenRect& place) {
        return place.left >= work_area.left && place.top >= work_area.top &&
               place.right() <= work_area.right() && place.bottom() <= work_area.bottom();
    };
    // Only the axis along the shared edge is shifted; the gap fixes the other, so `fits` can still
    // refuse. Top 700, height 600 and an area of 0 to 1080 give min(700, 480) = 480.
    const int beside_top = within(main.top, height, work_area.top, work_area.bottom());
    const int below_left = within(main.left, width, work_area.left, work_area.right());
    const ScreenRect candidates[] = {
        {main.right() + preview_gap, beside_top, width, height},
        {main.left - preview_gap - width, beside_top, width, height},
        {below_left, main.bottom() + preview_gap, width, height},
        {below_left, main.top - preview_gap - height, width, height},
    };
    for (const ScreenRect& place : candidates)
        if (fits(place)) return place;
    // No side has room: the preview may cover the main window.
    return {within(main.left, width, work_area.left, work_area.right()),
            within(main.top, height, work_area.top, work_area.bottom()), width, height};
}

}  // namespace dravik
