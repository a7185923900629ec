// The Windows platform layer's own decisions, checked directly: Wine runs as the superuser and
// enforces neither permissions nor every sharing rule as Windows does.

#include "cp932_table.hpp"
#include "platform_win32.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using namespace dravik::platform::win32;

TEST(Windows, AnsiCodePageIsJapanese) { EXPECT_EQ(GetACP(), 932u); }

// The shared table agrees with Windows' converter wherever both map a pair.
TEST(Windows, TableMatchesMultiByteToWideChar) {
    using namespace dravik::detail;
    for (unsigned lead = 0x81; lead < 0x100; ++lead) {
        if (!cp932_is_lead(static_cast<unsigned char>(lead))) continue;
        for (unsigned trail = 0x40; trail < 0x100; ++trail) {
            if (!cp932_is_trail(static_cast<unsigned char>(trail))) continue;
            const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            wchar_t unit[2] = {};
            const int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, 2, unit, 2);
            const char16_t ours = cp932_pairs[cp932_pair_index(static_cast<unsigned char>(lead),
                                                               static_cast<unsigned char>(trail))];
            if (length == 1 && ours != u'\uFFFD' && unit[0] != 0x30FB) {
                ASSERT_EQ(static_cast<unsigned>(ours), static_cast<unsigned>(unit[0]))
                    << std::hex << lead << ' ' << trail;
            }
        }
    }
}

TEST(Windows, ExtendedFormOfPaths) {
    EXPECT_EQ(extended_form(L"C:\\data\\in.csv"), L"\\\\?\\C:\\data\\in.csv");
    EXPECT_EQ(extended_form(L"\\\\server\\share\\in.csv"), L"\\\\?\\UNC\\server\\share\\in.csv");
    EXPECT_EQ(extended_form(L"\\\\?\\C:\\x"), L"\\\\?\\C:\\x");
    const std::wstring relative = extended_path(L"a\\..\\b.csv");
    EXPECT_TRUE(relative.starts_with(L"\\\\?\\")) << relative.size();
    EXPECT_TRUE(relative.ends_with(L"\\b.csv"));
    EXPECT_EQ(relative.find(L".."), std::wstring::npos);
}

TEST(Windows, ReadOnlyAttributeRefusesTheReplace) {
    EXPECT_TRUE(refuses_replace(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_FALSE(refuses_replace(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_FALSE(refuses_replace(INVALID_FILE_ATTRIBUTES));
}

TEST(Windows, SharingViolationMeansHeldByAnotherProgram) {
    EXPECT_TRUE(held_by_another_program(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(held_by_another_program(ERROR_LOCK_VIOLATION));
    EXPECT_FALSE(held_by_another_program(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(held_by_another_program(ERROR_FILE_NOT_FOUND));
}

}  // namespace
