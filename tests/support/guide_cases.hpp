#pragma once
// The guide command as each window's tests drive it: by its menu item or by F1, with the guide
// beside the program or without, and what the services must have seen afterwards.

#include "fakes.hpp"
#include "test_support.hpp"

#include <dravik/engine/text.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace dravik::testing {

struct GuideCase {
    const char* name;
    bool by_key;  // F1; otherwise the menu item
    bool guide_there;
};

inline constexpr GuideCase guide_cases[] = {
    {"the item, the guide beside the program", false, true},
    {"F1, the guide beside the program", true, true},
    {"the item, no guide", false, false},
    {"F1, no guide", true, false},
};

// Runs every case on one window whose services are `services`: the guide at `guide` made or
// removed and the services' record cleared, then `act(by_key)` (F1, or the menu item), then the
// check: the guide handed to the system and nothing said; or, without it, nothing opened and one
// message that names every place in `looked_at`.
inline void run_guide_cases(FakeServices& services, const std::filesystem::path& guide,
                            std::initializer_list<std::filesystem::path> looked_at,
                            const std::function<void(bool by_key)>& act) {
    for (const GuideCase& row : guide_cases) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(guide);
        if (row.guide_there) write_file(guide, "<!DOCTYPE html>");
        services.opened.clear();
        services.messages.clear();

        act(row.by_key);

        EXPECT_EQ(services.opened, row.guide_there ? std::vector{guide} : std::vector<std::filesystem::path>{});
        if (row.guide_there) {
            EXPECT_TRUE(services.messages.empty());
            continue;
        }
        ASSERT_EQ(services.messages.size(), 1u);
        const std::u16string& text = services.messages[0].text;
        for (const std::filesystem::path& place : looked_at)
            EXPECT_NE(text.find(text::path_text(place)), std::u16string::npos) << utf8(text);
    }
}

}  // namespace dravik::testing
