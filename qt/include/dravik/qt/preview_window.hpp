#pragma once
// The preview window on Qt: draws what the toolkit-free preview decided.

#include <dravik/window/preview.hpp>

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QScrollArea;

namespace dravik {

class PreviewRecords;

class PreviewWindow : public QWidget {
public:
    explicit PreviewWindow(QWidget* owner);

    void show_preview(Preview preview);
    const Preview& preview() const { return preview_; }
    // Runs when the user closes the window (it is then hidden).
    std::function<void()> on_closed;

    QCheckBox* chk_sorted;
    QLabel* lbl_header;  // in the legend while the sample has a header line
    QLabel* lbl_sorted;
    QLabel* lbl_status;
    PreviewRecords* records;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void redraw();

    Preview preview_;
    QScrollArea* scroll_;
};

}  // namespace dravik
