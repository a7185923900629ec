// The guide from the Win32 window: the menu item and F1 open the guide beside the program
// through the services, or say where they looked; the window's own message box names the place
// and leaves the window usable; the shell's refusal is the service's failure.
#include "message_boxes.hpp"
#include "window_fixture.hpp"

#include <guide_cases.hpp>

#include <dravik/engine/text.hpp>
#include <dravik/win32/win32_services.hpp>
#include <dravik/window/form.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using dravik::testing::FakeServices;
using dravik::testing::message_box_text;
using dravik::testing::pump;
using dravik::testing::TempDir;
using dravik::testing::utf8;
using namespace std::chrono_literals;

class Win32GuideTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path guide = dir.path() / dravik::text::file_path(u"使い方.html");
    FakeServices services;  // for the tests that put it in; outlives the window
    std::unique_ptr<dravik::frm_dravik> window;

    // Not shown: a shown window takes Wine seconds to go, and the keys reach a field anyway.
    void create_window() {
        window = std::make_unique<dravik::frm_dravik>(dravik::text::path_text(dir.path()), dravik::CommandLineStart{});
        window->form.Form_Load();
        pump(*window);
    }
    // F1 in the input field, through the program's message loop.
    void press_f1() {
        PostMessageW(window->txt_ReadFile, WM_KEYDOWN, VK_F1, 1);
        PostMessageW(window->txt_ReadFile, WM_KEYUP, VK_F1, static_cast<LPARAM>(0xC0000001u));
        pump(*window);
    }
    void choose_guide() {
        SendMessageW(window->hwnd(), WM_COMMAND,
                     MAKEWPARAM(dravik::frm_dravik::menu_id(dravik::form::guide_item), 0), 0);
    }
};

TEST_F(Win32GuideTest, TheItemAndF1OpenTheGuideOrSayWhereTheyLooked) {
    create_window();  // one window for every row: the command looks anew each time
    window->form.set_services(services);
    dravik::testing::run_guide_cases(services, guide, {guide}, [&](bool by_key) {
        if (by_key) press_f1();
        else choose_guide();
    });
}

TEST_F(Win32GuideTest, TheMissingGuidesBoxNamesThePlaceAndTheWindowStaysUsable) {
    create_window();  // the window's own services
    std::wstring text;
    std::thread reader = dravik::testing::answer_message_box([&](HWND box) { text = message_box_text(box); });
    press_f1();
    reader.join();
    const std::u16string shown(text.begin(), text.end());
    EXPECT_TRUE(shown.starts_with(u"使い方 (説明書) のファイルが見つかりません。")) << utf8(shown);
    EXPECT_NE(shown.find(dravik::text::path_text(guide)), std::u16string::npos) << utf8(shown);
    EXPECT_TRUE(IsWindowEnabled(window->hwnd()));
}

TEST(Win32OpenDocument, AFileTheShellCannotOpenIsAFailure) {
    TempDir dir;
    dravik::Win32Services services;
    EXPECT_FALSE(services.open_document(dir / "none.html"));
}

}  // namespace
