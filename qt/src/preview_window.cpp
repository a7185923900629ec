/*
 * Shows the preview's records in a window of its own, with highlighted keys, a colour legend, a
 * status line and a box that switches between the two orders. A new preview is stored in the
 * window and redraw() then sets the labels and hands the records widget a pointer to it together
 * with the order of its rows. The box runs the same redraw() on the stored preview, so no data is
 * fetched again. Painting happens later from that pointer, so the stored preview must stay where
 * it is while the widget lives.
 */
#include <dravik/qt/preview_window.hpp>

#include <dravik/qt/qt_services.hpp>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dravik {

// The records (and the ruler above them), one character per column of the preview's model.
class PreviewRecords : public QWidget {
public:
    explicit PreviewRecords(QWidget* parent) : QWidget(parent) {
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        setBackgroundRole(QPalette::Base);
        setAutoFillBackground(true);
    }

    // Keeps the pointer without copying, and `order` must hold valid indices into the records. A
    // record's `column` has one entry more than its text has units, the last being the end column,
    // so back() gives the record's width even for an empty text.
    void set(const Preview* preview, std::vector<std::size_t> order) {
        preview_ = preview;
        order_ = std::move(order);
        std::uint32_t columns = static_cast<std::uint32_t>(preview->ruler.size());
        for (const PreviewRecord& record : preview->records) columns = std::max(columns, record.column.back());
        const QFontMetrics metrics(font());
        const int rows = static_cast<int>(order_.size()) + (preview->ruler.empty() ? 0 : 1);
        // One spare column and a margin on both sides: 10 columns of 8 pixels give 11 * 8 + 2 * 4
        // = 96.
        setMinimumSize(static_cast<int>(columns + 1) * cell_width() + 2 * margin,
                       rows * metrics.height() + 2 * margin);
        // The scroll area does not resize its widget by itself, so the new size is applied here.
        resize(minimumSize());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Nothing to draw until the first set().
        if (!preview_) return;
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const int height = metrics.height();
        int top = margin;
        if (!preview_->ruler.empty()) {
            painter.setPen(palette().color(QPalette::PlaceholderText));
            for (std::size_t c = 0; c < preview_->ruler.size(); ++c)
                painter.drawText(QRect(margin + static_cast<int>(c) * cell_width(), top, cell_width(), height),
                                 Qt::AlignCenter, QString(QChar(preview_->ruler[c])));
            top += height;
        }
        painter.setPen(palette().color(QPalette::Text));
        // Each row is laid down in layers: header colour, key colours, then text. Another order
        // would cover the text or the keys.
        for (const std::size_t index : order_) {
            const PreviewRecord& record = preview_->records[index];
            if (record.header) {
                const int right = margin + static_cast<int>(record.column.back()) * cell_width();
                painter.fillRect(QRect(margin, top, right - margin, height),
                                 QColor(header_colour.red, header_colour.green, header_colour.blue));
            }
            for (std::size_t k = 0; k < key_part_count; ++k) {
                const auto& keys = record.keys[k];
                if (!keys) continue;
                // The key covers the text units from begin up to, but not including, end, and
                // `column` turns them into cells. With columns 0, 1, 2, 4, a key from unit 2 to 3
                // is painted over cells 2 and 3. Where keys overlap, the later part covers the
                // earlier.
                const int left = margin + static_cast<int>(record.column[keys->begin]) * cell_width();
                const int right = margin + static_cast<int>(record.column[keys->end]) * cell_width();
                const form::Colour colour = key_colours[k];
                painter.fillRect(QRect(left, top, right - left, height), QColor(colour.red, colour.green, colour.blue));
            }
            for (std::size_t u = 0; u < record.text.size();) {
                std::size_t next = u + 1;
                // A surrogate pair is one character in two units; drawn singly, its halves would
                // not give the character.
                if (next < record.text.size() && QChar::isLowSurrogate(record.text[next])) ++next;
                const int left = margin + static_cast<int>(record.column[u]) * cell_width();
                const int width = static_cast<int>(record.column[next] - record.column[u]) * cell_width();
                // Each character is centred in its own cells, so the columns line up even if a
                // substitute font has other widths. One that takes no column still gets a cell to
                // be drawn in.
                painter.drawText(QRect(left, top, std::max(width, cell_width()), height), Qt::AlignCenter,
                                 QString::fromUtf16(record.text.data() + u, static_cast<qsizetype>(next - u)));
                u = next;
            }
            top += height;
        }
    }

private:
    static constexpr int margin = 4;
    int cell_width() const { return QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')); }

    const Preview* preview_ = nullptr;
    std::vector<std::size_t> order_;
};

namespace {

// The text colour is fixed along with the background, so the legend does not depend on the
// desktop's palette.
QLabel* legend_label(const QString& caption, form::Colour colour, QWidget* parent) {
    auto* label = new QLabel(QLatin1Char(' ') + caption + QLatin1Char(' '), parent);
    label->setStyleSheet(QStringLiteral("background-color: rgb(%1,%2,%3); color: black;")
                             .arg(colour.red).arg(colour.green).arg(colour.blue));
    return label;
}

}  // namespace

// Qt::Window makes this a separate window although it has an owner, which still deletes it.
PreviewWindow::PreviewWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("frm_preview"));
    setWindowTitle(qt_text(preview_caption));
    constexpr int per_pixel = form::twips_per_pixel;
    resize(preview_client_area.width / per_pixel, preview_client_area.height / per_pixel);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    for (std::size_t part = 0; part < key_part_count; ++part)
        top->addWidget(legend_label(QStringLiteral("@%1").arg(part + 1), key_colours[part], this));
    lbl_header = legend_label(qt_text(header_caption), header_colour, this);
    lbl_header->setObjectName(QStringLiteral("lbl_header"));
    lbl_header->hide();
    top->addWidget(lbl_header);
    top->addStretch();
    chk_sorted = new QCheckBox(qt_text(preview_sorted_caption), this);
    chk_sorted->setObjectName(QStringLiteral("chk_sorted"));
    lbl_sorted = new QLabel(this);
    lbl_sorted->setObjectName(QStringLiteral("lbl_sorted"));
    top->addWidget(chk_sorted);
    top->addWidget(lbl_sorted);
    layout->addLayout(top);

    records = new PreviewRecords(this);
    scroll_ = new QScrollArea(this);
    // The scroll area takes ownership of the records widget here.
    scroll_->setWidget(records);
    layout->addWidget(scroll_, 1);
    lbl_status = new QLabel(this);
    lbl_status->setObjectName(QStringLiteral("lbl_status"));
    layout->addWidget(lbl_status);

    connect(chk_sorted, &QCheckBox::toggled, this, [this] { redraw(); });
}

void PreviewWindow::show_preview(Preview preview) {
    // The records widget already points at preview_ but still holds the old order until redraw()
    // replaces it. No paint event can come in between, as both steps run without returning to the
    // event loop.
    preview_ = std::move(preview);
    redraw();
}

// Brings all parts up to date from preview_ and the box, so it is the one place to extend when the
// preview shows something new.
void PreviewWindow::redraw() {
    const bool sorted = chk_sorted->isChecked();
    lbl_sorted->setText(qt_text(preview_.sorted_label));
    lbl_sorted->setVisible(sorted);
    lbl_header->setVisible(preview_.has_header());
    lbl_status->setText(qt_text(preview_.status_line(sorted)));
    records->set(&preview_, preview_.order(sorted));
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    event->accept();  // hides it; the owner keeps it for the next F5
    // The callback is optional; an empty one is skipped.
    if (on_closed) on_closed();
}

}  // namespace dravik
