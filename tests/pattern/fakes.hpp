#pragma once
// Scripted stand-ins for the window's dialog and services.

#include <dravik/common_dialog.hpp>
#include <dravik/services.hpp>

#include <string>
#include <vector>

namespace dravik::testing {

// Answers ShowOpen with a prepared name (or a cancel) and remembers the settings it was shown with.
class ScriptedDialog : public CommonDialog {
public:
    struct Shown {
        std::u16string DialogTitle;
        int Flags = 0;
        std::u16string InitDir;
        std::u16string FileName;
        std::u16string Filter;
        std::u16string DefaultExt;
    };

    bool cancel = false;
    std::u16string answer;
    std::vector<Shown> shown;

    bool ShowOpen() override {
        shown.push_back({DialogTitle, Flags, InitDir, FileName, Filter, DefaultExt});
        if (cancel) return false;
        FileName = answer;
        return true;
    }
};

// Records every message and pointer change; `pointer_at_message` tells whether the hourglass was
// on while each message was shown.
class RecordingServices : public Services {
public:
    std::vector<std::u16string> messages;
    std::vector<bool> pointer_changes;
    std::vector<bool> pointer_at_message;
    bool busy = false;

    void message(std::u16string_view text, bool) override {
        messages.emplace_back(text);
        pointer_at_message.push_back(busy);
    }
    void busy_pointer(bool on) override {
        busy = on;
        pointer_changes.push_back(on);
    }
    void beep() override {}
    void yield() override {}
};

}  // namespace dravik::testing
