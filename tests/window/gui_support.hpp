#pragma once
// What the window's tests share: a fixture that checks no window is left behind, services that
// note what the window asks of them, and a driver for the modal dialogs a command opens.

#include <dravik/services.hpp>

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <ostream>

class QWidget;

// Readable failure output for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace dravik::testing {

inline QString qt(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Every GUI test ends without a top-level widget left over.
class GuiTest : public ::testing::Test {
protected:
    void TearDown() override;
};

class FakeServices : public Services {
public:
    struct Message {
        std::u16string text;
        bool information_icon;
        bool window_enabled;  // at the time the box was shown
        bool busy;            // the hourglass at that time
    };

    QWidget* window = nullptr;  // whose state the messages note
    std::function<void()> on_message;  // runs as each box is shown
    std::vector<Message> messages;
    std::vector<bool> busy_calls;
    bool busy = false;
    int beeps = 0;
    int yields = 0;

    void message(std::u16string_view text, bool information_icon) override;
    void busy_pointer(bool on) override;
    void beep() override { ++beeps; }
    void yield() override { ++yields; }

    std::vector<std::u16string> texts() const;
};

// Handles the modal widgets that appear while `action` runs, one step at a time: a step gets the
// active modal widget and returns true once it has dealt with it, false to be asked again.
// Steps must not block: they close or accept dialogs through queued calls. After `seconds`
// without the script finished, the test fails and every modal widget is closed.
using ModalStep = std::function<bool(QWidget*)>;
void drive_modals(std::vector<ModalStep> steps, const std::function<void()>& action,
                  int seconds = 20);

// A queued accept() or reject() of a dialog, so that the step returns before it runs.
void queue_accept(QWidget* dialog);
void queue_reject(QWidget* dialog);

}  // namespace dravik::testing
