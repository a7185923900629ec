#pragma once
// Stand-ins for the window's common dialog and services that tests script and inspect.

#include <dravik/window/common_dialog.hpp>
#include <dravik/window/services.hpp>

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
    void yield() override { ++yields; }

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
