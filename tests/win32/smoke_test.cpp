// dravik.exe started as a user starts it, with a pattern file named on its command line (a
// name with a blank, unquoted); the sort is started from the keyboard: Tab to the sort button,
// then Space. And as a shortcut starts it, the name in quotes with /RUN. Every wait is bounded.
#include <dravik/pattern/pattern_file.hpp>

#include <test_support.hpp>

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

using dravik::testing::TempDir;
using namespace std::chrono_literals;

std::filesystem::path program() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path().parent_path() / "bin" / "dravik.exe";
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // Polls every 20 ms until `done` or the limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A control's text in the other process: asked for with the message (GetWindowTextW would
// give only the text it was created with).
std::wstring text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

class Program {
public:
    explicit Program(std::wstring command_line) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &process_) != FALSE;
    }
    ~Program() {
        if (!started_) return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return started_; }
    HWND main_window() const {
        HWND found = nullptr;
        EnumThreadWindows(
            process_.dwThreadId,
            [](HWND window, LPARAM result) -> BOOL {
                wchar_t name[32]{};
                GetClassNameW(window, name, 32);
                if (std::wstring_view(name) != L"frm_dravik" || !IsWindowVisible(window)) return TRUE;
                *reinterpret_cast<HWND*>(result) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }
    HWND focus() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(process_.dwThreadId, &info) ? info.hwndFocus : nullptr;
    }
    // The focus once it has stayed on one control for a while: the window may still be
    // activated (and the focus leave and come back) after it has appeared. Null when it did not
    // settle within `limit`.
    HWND settled_focus(std::chrono::milliseconds limit) const {
        HWND settled = nullptr;
        int same = 0;
        wait_for([&] {
            HWND now = focus();
            same = now != nullptr && now == settled ? same + 1 : 0;
            settled = now;
            return same >= 5;
        }, limit);
        return same >= 5 ? settled : nullptr;
    }
    // Ends within `limit`; its exit code, nothing when it is still running.
    std::optional<DWORD> end(std::chrono::milliseconds limit) const {
        if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return {};
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// A key pressed in the focused control, as the keyboard delivers it to the program's queue.
void press(HWND focused, WPARAM key, UINT scan_code) {
    PostMessageW(focused, WM_KEYDOWN, key, static_cast<LPARAM>(1u | (scan_code << 16)));
    PostMessageW(focused, WM_KEYUP, key, static_cast<LPARAM>(1u | (scan_code << 16) | 0xC0000000u));
}

// A pattern named `name` in `folder` that sorts its in.csv, holding `records`, by the first field
// into out.csv.
std::filesystem::path sort_pattern(const TempDir& folder, std::u16string_view name, std::string_view records) {
    dravik::testing::write_file(folder / "in.csv", records);
    dravik::Fields fields;
    fields.input_file = (folder / "in.csv").u16string();
    fields.output_file = (folder / "out.csv").u16string();
    fields.key_start = {u"1", u"", u""};
    const auto pattern = folder.path() / std::u16string(name);
    dravik::write_pattern_file(pattern, fields);
    return pattern;
}

TEST(Win32Program, SortsAPatternsFilesFromTheKeyboard) {
    TempDir folder;
    const auto input = folder / "in.csv";
    const auto output = folder / "out.csv";
    const auto pattern = sort_pattern(folder, u"daily sort.ptn", "b,2\r\nc,3\r\na,1\r\n");

    ASSERT_TRUE(std::filesystem::exists(program())) << program().string();
    Program dravik(L"\"" + program().wstring() + L"\"  " + pattern.wstring());
    ASSERT_TRUE(dravik.started());
    HWND window = nullptr;
    ASSERT_TRUE(wait_for([&] { return (window = dravik.main_window()) != nullptr; }, 30s)) << "the window opens";
    EXPECT_EQ(text_of(window), L"dravik");
    SetForegroundWindow(window);  // the keys go to the active window's focus
    HWND focused = dravik.settled_focus(10s);
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(text_of(focused), input.wstring()) << "the pattern loaded, the focus in the input field";

    // txt_ReadFile, cmb_type, txt_WriteFile, then the sort button.
    for (int step = 0; step < 3; ++step) {
        HWND before = focused;
        press(before, VK_TAB, 0x0F);
        ASSERT_TRUE(wait_for([&] { return (focused = dravik.settled_focus(5s)) != before; }, 10s)) << "Tab " << step;
        ASSERT_NE(focused, nullptr);
    }
    EXPECT_EQ(text_of(focused), L"読込みファイルをソートキーで並べかえ、書出す");
    press(focused, VK_SPACE, 0x39);

    const std::string sorted = "a,1\r\nb,2\r\nc,3\r\n";
    // The file may be there and still held open by the program for a moment.
    const auto written = [&] {
        try {
            return std::filesystem::exists(output) && dravik::testing::read_file(output) == sorted;
        } catch (const std::exception&) {
            return false;
        }
    };
    EXPECT_TRUE(wait_for(written, 30s)) << "the sorted output is written";

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(dravik.end(15s), std::optional<DWORD>(0));
}

// A shortcut, a file association or a file dropped on the program's icon quotes the name.
TEST(Win32Program, SortsAtOnceWithAQuotedPatternNameAndRun) {
    TempDir folder;
    const auto pattern = sort_pattern(folder, u"バッチ 用.ptn", "b,2\r\na,1\r\n");

    Program dravik(L"\"" + program().wstring() + L"\" \"" + pattern.wstring() + L"\" /RUN");
    ASSERT_TRUE(dravik.started());
    HWND window = nullptr;
    ASSERT_TRUE(wait_for([&] { return (window = dravik.main_window()) != nullptr; }, 30s))
        << "the window opens after the sort, not a message that the pattern is missing";
    EXPECT_EQ(dravik::testing::read_file(folder / "out.csv"), "a,1\r\nb,2\r\n");
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(dravik.end(15s), std::optional<DWORD>(0));
}

}  // namespace
