/*
 * Checks where the program looks for its guide and what happens when it tries to open it. One test
 * turns program folders into the ordered list of places to look; the other hands such a list to
 * open_guide over real temporary files and a fake of the system services. The order of the list
 * decides: the first place holding a regular file is handed to the system, and a single message
 * appears when there is none or when the system refuses it.
 */
#include <dravik/window/guide.hpp>

#include <dravik/engine/text.hpp>

#include <fakes.hpp>
#include <test_support.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using dravik::testing::FakeServices;
using dravik::testing::TempDir;
using dravik::testing::utf8;

TEST(GuidePlaces, BesideTheProgramFirstThenThePackagesDocumentationFolder) {
    const struct {
        const char16_t* program_dir;
        std::vector<std::u16string> places;
    } cases[] = {
#ifdef _WIN32
        {u"C:\\Tools\\dravik", {u"C:\\Tools\\dravik\\使い方.html"}},
        {u"C:\\Tools\\dravik\\", {u"C:\\Tools\\dravik\\使い方.html"}},
#else
        {u"/usr/bin", {u"/usr/bin/使い方.html", u"/usr/share/doc/dravik/guide.html"}},
        {u"/usr/bin/", {u"/usr/bin/使い方.html", u"/usr/share/doc/dravik/guide.html"}},
        {u"/opt/dravik/bin", {u"/opt/dravik/bin/使い方.html", u"/opt/dravik/share/doc/dravik/guide.html"}},
#endif
    };
    for (const auto& row : cases) {
        std::vector<std::u16string> places;
        for (const auto& place : dravik::guide_places(dravik::text::file_path(row.program_dir)))
            places.push_back(dravik::text::path_text(place));
        EXPECT_EQ(places, row.places) << utf8(row.program_dir);
    }
}

// Two places as a program finds them; each row says what is at them.
TEST(OpenGuide, OpensTheFirstPlaceThatHoldsAFileOrSaysWhereItLooked) {
    enum What { nothing, file, folder };
    const struct {
        const char* name;
        What first;
        What second;
        // What the fake system answers when it is asked to open a file. It stays true in the rows
        // where nothing can be opened, so their failure comes from the search.
        bool opens;
        int opened;  // the place handed to the system; -1: none
        bool missing_message;
        bool not_opened_message;
    } cases[] = {
        {"beside the program", file, nothing, true, 0, false, false},
        {"both: the one beside the program", file, file, true, 0, false, false},
        {"the package's only", nothing, file, true, 1, false, false},
        {"a folder of that name is no guide", folder, file, true, 1, false, false},
        {"none", nothing, nothing, true, -1, true, false},
        {"folders only", folder, folder, true, -1, true, false},
        {"there, but the system does not open it", file, nothing, false, 0, false, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::vector<std::filesystem::path> places{dir / "使い方.html", dir / "doc" / "guide.html"};
        for (std::size_t i = 0; i < places.size(); ++i) {
            const What what = i == 0 ? row.first : row.second;
            if (what == nothing) continue;
            // The second place lies in a "doc" folder that does not exist yet; for the first place
            // the parent is the temporary folder itself, and the call changes nothing.
            std::filesystem::create_directories(places[i].parent_path());
            if (what == file) dravik::testing::write_file(places[i], "<!DOCTYPE html>");
            else std::filesystem::create_directory(places[i]);
        }
        FakeServices services;
        services.open_succeeds = row.opens;

        const bool opened = dravik::open_guide(services, places);

        // Success needs both a file to hand over and a system that opens it.
        EXPECT_EQ(opened, row.opens && row.opened >= 0);
        if (row.opened >= 0) {
            // A refused file is noted as well, so the last row also expects one entry here.
            ASSERT_EQ(services.opened.size(), 1u);
            EXPECT_EQ(services.opened[0], places[static_cast<std::size_t>(row.opened)]);
        } else {
            EXPECT_TRUE(services.opened.empty());
        }
        // A message names the place it could not open, or every place it looked at.
        if (!row.missing_message && !row.not_opened_message) {
            EXPECT_TRUE(services.messages.empty());
            continue;
        }
        ASSERT_EQ(services.messages.size(), 1u);
        const std::u16string& message = services.messages[0].text;
        // Each opening is compared with its flag in both directions, so the wrong message fails as
        // surely as a missing one.
        EXPECT_EQ(message.starts_with(u"使い方 (説明書) のファイルが見つかりません。"), row.missing_message)
            << utf8(message);
        EXPECT_EQ(message.starts_with(u"使い方 (説明書) を開けません。"), row.not_opened_message) << utf8(message);
        // A refusal has to name just the first place, the only one tried in that row. Each path
        // must follow a line break, so it starts a line of its own.
        for (std::size_t i = 0; i < (row.missing_message ? places.size() : 1); ++i)
            EXPECT_NE(message.find(u"\r\n" + dravik::text::path_text(places[i])), std::u16string::npos)
                << utf8(message);
    }
}

}  // namespace
