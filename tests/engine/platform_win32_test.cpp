// The Windows platform layer's own decisions, checked directly: Wine runs as the superuser and
// enforces neither permissions nor every sharing rule as Windows does.

#include "cp932_table.hpp"
#include "platform/win32/platform_win32.hpp"

#include "test_support.hpp"

#include <dravik/engine/sort.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>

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

// A job removes, before it writes a file, the temporary files that killed jobs writing the same
// file left beside it, whatever the case of the name: not one another program holds open (a
// job does not share its own), nor any other name, nor a folder.
TEST(Windows, LeftoversOfKilledJobsGoWithTheNextJob) {
    dravik::testing::TempDir dir;
    dravik::testing::write_file(dir / "in.csv", "b,1\r\na,2\r\n");
    const std::set<std::string> removed{".out.csv.dravik-abc123", ".OUT.CSV.dravik-def456"};
    std::set<std::string> kept{".out.csv.dravik-held00", ".other.csv.dravik-abc123",
                               ".out.csv.dravik-abc12", ".out.csv.dravik-ab.123"};
    for (const std::string& name : removed) dravik::testing::write_file(dir / name, "part of a result");
    for (const std::string& name : kept) dravik::testing::write_file(dir / name, "someone else's");
    std::filesystem::create_directory(dir / ".out.csv.dravik-folder");
    kept.insert({".out.csv.dravik-folder", "in.csv", "out.csv"});
    HANDLE live_job = CreateFileW((dir / ".out.csv.dravik-held00").c_str(), GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(live_job, INVALID_HANDLE_VALUE);

    dravik::SortRequest job{dravik::FileType::csv, (dir / "in.csv").u16string(), (dir / "out.csv").u16string()};
    job.keys[0].position = 1;
    dravik::run_sort(job);
    CloseHandle(live_job);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, kept);
    EXPECT_EQ(dravik::testing::read_file(dir / "out.csv"), "a,2\r\nb,1\r\n");
}

}  // namespace
