#pragma once
// The window's services and its common file dialog on Qt.

#include <dravik/window/common_dialog.hpp>
#include <dravik/window/services.hpp>

#include <QString>

#include <chrono>

class QWidget;

namespace dravik {

// A program text as Qt holds it.
QString qt_text(std::u16string_view text);

class QtServices : public Services {
public:
    // Message boxes are modal to `parent`.
    explicit QtServices(QWidget* parent) : parent_(parent) {}

    void message(std::u16string_view text, bool information_icon = false) override;
    void busy_pointer(bool on) override;
    void beep() override;
    // Processes pending events when about 15 ms have passed since it last did. A sort calls it
    // millions of times, so the clock is read only every few hundred calls.
    void yield() override;

private:
    static constexpr int calls_between_clock_reads = 256;
    static constexpr std::chrono::milliseconds events_interval{15};

    QWidget* parent_;
    bool busy_ = false;
    int calls_until_clock_read_ = 0;
    std::chrono::steady_clock::time_point last_events_{};
};

// The open-file form of QFileDialog (Qt's own, so that it looks and works alike everywhere).
class QtCommonDialog : public CommonDialog {
public:
    explicit QtCommonDialog(QWidget* parent) : parent_(parent) {}

    bool ShowOpen() override;

private:
    QWidget* parent_;
};

}  // namespace dravik
