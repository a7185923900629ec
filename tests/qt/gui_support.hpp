#pragma once
// What the window's tests share: a fixture that checks no window is left behind, and a driver
// for the modal dialogs a command opens.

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
