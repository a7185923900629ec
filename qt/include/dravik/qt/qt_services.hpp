#pragma once
// The window's services and its common file dialog on Qt.

#include <dravik/window/common_dialog.hpp>
#include <dravik/window/services.hpp>

#include <QDialog>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTranslator;
class QWidget;

namespace dravik {

// A program text as Qt holds it.
QString qt_text(std::u16string_view text);

// Gives Qt's own dialogs and buttons their Japanese texts (qtbase_ja.qm of the Qt installation),
// so that they speak Japanese like the window whatever the system's language: the translator,
// which the application owns; null when the translation is not installed.
QTranslator* load_qt_translations();

// The modal "並べ替え中" window: the phase, a progress bar and "中止" (Escape presses it too).
class ProgressWindow : public QDialog {
public:
    explicit ProgressWindow(QWidget* owner);

    void show_progress(std::u16string_view phase, int percent);
    bool cancelled() const { return cancelled_; }

    QLabel* lbl_phase;
    QProgressBar* progress_bar;
    QPushButton* cmd_cancel;

protected:
    void reject() override { cancelled_ = true; }

private:
    bool cancelled_ = false;
};

class QtServices : public Services {
public:
    // Message boxes are modal to `parent`.
    explicit QtServices(QWidget* parent) : parent_(parent) {}

    void message(std::u16string_view text, bool information_icon = false) override;
    void busy_pointer(bool on) override;
    void beep() override;
    void yield() override;
    void show_progress(std::u16string_view phase, int percent) override;
    void hide_progress() override;
    bool cancel_requested() override { return progress_ && progress_->cancelled(); }
    // Through the desktop's own handler (xdg-open and what it chooses).
    bool open_document(const std::filesystem::path& file) override;

    // The progress window while it is up; null otherwise.
    ProgressWindow* progress_window() const { return progress_.get(); }

private:

    QWidget* parent_;
    bool busy_ = false;
    std::unique_ptr<ProgressWindow> progress_;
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
