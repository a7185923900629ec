#pragma once
// Stand-ins for the window's common dialog and services that tests script and inspect.

#include <dravik/window/common_dialog.hpp>
#include <dravik/window/services.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dravik::testing {

// Answers ShowOpen as the test scripts it and notes the settings it was shown with.
class ScriptedDialog : public CommonDialog {
public:
    struct Shown {
        std::u16string title;
        int flags;
        std::u16string init_dir;
        std::u16string file_name;
        std::u16string filter;
        std::u16string default_ext;
    };

    std::optional<std::u16string> answer;  // nothing: the user cancels
    std::vector<Shown> shown;

    bool ShowOpen() override {
        shown.push_back({DialogTitle, Flags, InitDir, FileName, Filter, DefaultExt});
        if (!answer) return false;
        FileName = *answer;
        return true;
    }
};

// Notes every message, pointer change, beep and yield, with the state the window was in.
class FakeServices : public Services {
public:
    struct Message {
        std::u16string text;
        bool information_icon;
        bool window_enabled;  // at the time the box was shown
        bool busy;            // the hourglass at that time
    };

    std::function<bool()> window_enabled;  // how to see the window's state; none: enabled
    std::function<void()> on_message;      // runs as each box is shown
    std::vector<Message> messages;
    std::vector<bool> busy_calls;
    bool busy = false;
    int beeps = 0;
    int yields = 0;
    // The progress window: what it showed, in order, and whether it is up.
    struct Progress {
        std::u16string phase;
        int percent;
    };
    std::vector<Progress> progress_shown;
    bool progress_up = false;
    int progress_hidden = 0;
    bool cancel = false;  // "中止" pressed
    // The clock; a test moves it (from its yield, say). None: the real clock.
    std::optional<std::chrono::steady_clock::time_point> clock;
    std::function<void()> on_yield;
    // The documents the window was asked to open, and whether the system takes them.
    std::vector<std::filesystem::path> opened;
    bool open_succeeds = true;

    void message(std::u16string_view text, bool information_icon) override {
        messages.push_back({std::u16string(text), information_icon,
                            !window_enabled || window_enabled(), busy});
        if (on_message) on_message();
    }
    void busy_pointer(bool on) override {
        busy = on;
        busy_calls.push_back(on);
    }
    void beep() override { ++beeps; }
    void yield() override {
        ++yields;
        if (on_yield) on_yield();
    }
    void show_progress(std::u16string_view phase, int percent) override {
        progress_shown.push_back({std::u16string(phase), percent});
        progress_up = true;
    }
    void hide_progress() override {
        progress_up = false;
        ++progress_hidden;
    }
    bool cancel_requested() override { return cancel; }
    std::chrono::steady_clock::time_point now() override {
        return clock ? *clock : std::chrono::steady_clock::now();
    }
    bool open_document(const std::filesystem::path& file) override {
        opened.push_back(file);
        return open_succeeds;
    }

    std::vector<std::u16string> texts() const {
        std::vector<std::u16string> result;
        for (const Message& m : messages) result.push_back(m.text);
        return result;
    }
    std::vector<bool> busy_at_messages() const {
        std::vector<bool> result;
        for (const Message& m : messages) result.push_back(m.busy);
        return result;
    }
};

}  // namespace dravik::testing
