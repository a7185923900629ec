// The Win32 services. The system's open dialog behind the choosers and the message boxes are
// answered from a second thread as a user would: the filter in the system's form, the default
// extension, the question before an existing file, the current folder kept; the caption, text
// and icon of a message box; the hourglass; the yield's pace.
#include "message_boxes.hpp"

#include <dravik/win32/win32_services.hpp>

#include <test_support.hpp>

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using dravik::testing::CurrentDir;
using dravik::testing::TempDir;
using namespace std::chrono_literals;

TEST(Win32Filter, BecomesNulSeparatedPairsEndedTwice) {
    struct Case {
        std::u16string_view filter;
        std::u16string_view system;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {u"", u"\0"sv},
        {u"テキスト (*.txt*.csv)|*.txt;*.csv|全て|*.*|", u"テキスト (*.txt*.csv)\0*.txt;*.csv\0全て\0*.*\0\0"sv},
        {u"抽出パターン|*.ptn|", u"抽出パターン\0*.ptn\0\0"sv},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dravik::system_filter(c.filter), std::u16string(c.system)) << dravik::testing::utf8(c.filter);
}

// Answers the dialogs of this process titled `title` in turn: each answer is a command for the
// window (IDOK, IDCANCEL, IDYES, IDNO); `question` says whether that window must be the
// question box (it has a Yes button) or the file dialog.
class Answerer {
public:
    struct Step {
        bool question;
        int command;
    };

    Answerer(std::wstring title, std::vector<Step> steps)
        : title_(std::move(title)), steps_(std::move(steps)), thread_([this] { run(); }) {}
    ~Answerer() {
        stop_ = true;
        thread_.join();
    }
    Answerer(const Answerer&) = delete;
    Answerer& operator=(const Answerer&) = delete;

    // The steps answered; a step whose window was of the other kind stops the answers.
    std::size_t answered() const { return answered_; }

private:
    void run() {
        const auto end = std::chrono::steady_clock::now() + 20s;
        HWND last = nullptr;
        while (!stop_ && answered_ < steps_.size() && std::chrono::steady_clock::now() < end) {
            HWND dialog = FindWindowW(L"#32770", title_.c_str());
            if (dialog == nullptr || dialog == last || !IsWindowVisible(dialog)) {
                std::this_thread::sleep_for(50ms);
                continue;
            }
            const Step& step = steps_[answered_];
            if ((GetDlgItem(dialog, IDYES) != nullptr) != step.question) return;
            std::this_thread::sleep_for(100ms);  // let it settle
            last = dialog;
            ++answered_;
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(step.command, BN_CLICKED), 0);
        }
    }

    std::wstring title_;
    std::vector<Step> steps_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> answered_{0};
    std::thread thread_;
};

class Win32DialogTest : public ::testing::Test {
protected:
    TempDir current, chosen;
    dravik::Win32CommonDialog dialog;

    void SetUp() override {
        dialog.DialogTitle = u"書出しファイル選択";
        dialog.InitDir = chosen.path().u16string();
        dialog.Filter = u"テキスト|*.txt|全て|*.*|";
        dialog.DefaultExt = u".txt";
    }
};

// The open dialog completes a typed name with the default extension when that names a file.
TEST_F(Win32DialogTest, ATypedNameGetsTheDefaultExtensionAndTheFolderStays) {
    CurrentDir in(current.path());
    dravik::testing::write_file(chosen / "fresh.txt", "x");
    dialog.Filter = u"全て|*.*|";
    dialog.FileName = u"fresh";
    Answerer answers(L"書出しファイル選択", {{false, IDOK}});
    ASSERT_TRUE(dialog.ShowOpen());
    EXPECT_EQ(std::filesystem::path(dialog.FileName), chosen.path() / "fresh.txt");
    EXPECT_EQ(std::filesystem::current_path(), current.path());
}

TEST_F(Win32DialogTest, FlagTwoAsksBeforeAnExistingFile) {
    dravik::testing::write_file(chosen / "old.txt", "x");
    dialog.Flags = dravik::CommonDialog::flag_overwrite_prompt;
    dialog.FileName = u"old.txt";
    {
        // No: the dialog opens again; cancelled then.
        Answerer answers(L"書出しファイル選択", {{false, IDOK}, {true, IDNO}, {false, IDCANCEL}});
        EXPECT_FALSE(dialog.ShowOpen());
        EXPECT_EQ(answers.answered(), 3u);
    }
    {
        Answerer answers(L"書出しファイル選択", {{false, IDOK}, {true, IDYES}});
        ASSERT_TRUE(dialog.ShowOpen());
        EXPECT_EQ(answers.answered(), 2u);
        EXPECT_EQ(std::filesystem::path(dialog.FileName), chosen.path() / "old.txt");
    }
}

TEST_F(Win32DialogTest, WithoutFlagTwoAnExistingFileIsTakenAtOnce) {
    dravik::testing::write_file(chosen / "old.txt", "x");
    dialog.FileName = u"old.txt";
    Answerer answers(L"書出しファイル選択", {{false, IDOK}});
    ASSERT_TRUE(dialog.ShowOpen());
    EXPECT_EQ(std::filesystem::path(dialog.FileName), chosen.path() / "old.txt");
}

}  // namespace

namespace {

class Win32ServicesTest : public ::testing::Test {
protected:
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    dravik::Win32Services services{owner};

    void TearDown() override { DestroyWindow(owner); }
};

// The box's icon control: 20 on Windows, 1088 in Wine's message box.
bool shows_icon(HWND box) {
    for (const int id : {0x14, 1088}) {
        HWND icon = GetDlgItem(box, id);
        if (icon != nullptr && IsWindowVisible(icon) && SendMessageW(icon, STM_GETICON, 0, 0) != 0) return true;
    }
    return false;
}

TEST_F(Win32ServicesTest, MessageBoxesCarryTheCaptionAndLeaveADisabledOwnerDisabled) {
    EnableWindow(owner, FALSE);  // as during a sort
    for (const bool information : {true, false}) {
        SCOPED_TRACE(information);
        std::wstring text;
        bool icon = !information;
        std::thread reader = dravik::testing::answer_message_box([&](HWND box) {
            text = dravik::testing::message_box_text(box);
            icon = shows_icon(box);
        });
        services.message(u"お知らせです", information);
        reader.join();
        EXPECT_EQ(text, L"お知らせです");
        EXPECT_EQ(icon, information);
        EXPECT_FALSE(IsWindowEnabled(owner));
    }
}

TEST_F(Win32ServicesTest, TheBusyPointerIsTheHourglassUntilRestored) {
    services.busy_pointer(true);
    EXPECT_TRUE(services.busy());
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    services.busy_pointer(false);
    EXPECT_FALSE(services.busy());
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

// How often is the sort command's decision; every yield takes the messages that wait.
TEST_F(Win32ServicesTest, TheYieldProcessesTheMessagesThatWait) {
    static int received = 0;
    received = 0;
    const auto count = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        if (message == WM_APP) ++received;
        return DefWindowProcW(window, message, wparam, lparam);
    };
    SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+count));
    for (int turn = 1; turn <= 3; ++turn) {
        PostMessageW(owner, WM_APP, 0, 0);
        services.yield();
        EXPECT_EQ(received, turn);
    }
}

}  // namespace
