// Where the preview goes beside the main window, on screens of every size.

#include <dravik/window/placement.hpp>

#include <gtest/gtest.h>

#include <ostream>

namespace dravik {

// googletest finds this by argument-dependent lookup, so it has to stand in the namespace of
// ScreenRect itself; inside the unnamed namespace below it would not be found.
void PrintTo(const ScreenRect& r, std::ostream* out) {
    *out << "{" << r.left << ", " << r.top << ", " << r.width << " x " << r.height << "}";
}

namespace {

struct PlaceCase {
    const char* what;
    ScreenRect work_area;
    ScreenRect main;
    int width, height;  // of the preview
    int left, top;      // where it goes
};

// A gap of 8 parts the windows: right of the first main window is 710 + 500 + 8 = 1218, left of
// the third is 1420 - 616 - 8 = 796. The right side wins where both sides fit, and a side wins
// over below. The low main window has its preview moved up to 1040 - 431 = 609, the last top that
// fits.
TEST(PreviewPlace, FitsTheWorkAreaBesideBelowAboveOrOverTheMainWindow) {
    const PlaceCase cases[] = {
        {"a wide screen: to the right", {0, 0, 1920, 1040}, {710, 340, 500, 360}, 616, 431, 1218, 340},
        {"1366 x 768 with the main window in the middle: over it", {0, 0, 1366, 728}, {433, 204, 500, 360},
         616, 431, 433, 204},
        {"the main window at the right edge: to its left", {0, 0, 1920, 1040}, {1420, 100, 500, 360}, 616,
         431, 796, 100},
        {"a screen on its side: below", {0, 0, 1080, 1880}, {290, 200, 500, 360}, 616, 431, 290, 568},
        {"a screen on its side, the main window low: above", {0, 0, 1080, 1880}, {290, 1400, 500, 360}, 616,
         431, 290, 961},
        {"the main window low on a wide screen: beside, moved up", {0, 0, 1920, 1040}, {200, 800, 500, 360},
         616, 431, 708, 609},
        {"a second screen left of the first", {-1280, 0, 1280, 984}, {-900, 300, 500, 360}, 616, 431, -900, 300},
        {"a task bar on the left of a wide screen", {60, 0, 1860, 1080}, {1300, 40, 500, 360}, 616, 431, 676, 40},
        {"a preview larger than the screen: its top left corner", {0, 0, 800, 600}, {150, 120, 500, 360}, 1000,
         700, 0, 0},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenRect place = preview_place(c.main, c.width, c.height, c.work_area);
        // The size must come back unchanged, even for a preview larger than the screen. The
        // parentheses keep the macro from splitting the braces at their commas.
        EXPECT_EQ(place, (ScreenRect{c.left, c.top, c.width, c.height}));
    }
}

}  // namespace
}  // namespace dravik
