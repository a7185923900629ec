#include <dravik/qt/frm_dravik.hpp>

#include <dravik/engine/text.hpp>
#include <dravik/pattern/commands.hpp>
#include <dravik/pattern/drop.hpp>
#include <dravik/qt/preview_window.hpp>
#include <dravik/qt/qt_services.hpp>
#include <dravik/window/choosers.hpp>
#include <dravik/window/messages.hpp>
#include <dravik/window/placement.hpp>
#include <dravik/window/sort_command.hpp>
#include <dravik/window/texts.hpp>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace dravik {
namespace {

QRect pixels(form::Twips t) {
    constexpr int per_pixel = form::twips_per_pixel;
    return {t.left / per_pixel, t.top / per_pixel, t.width / per_pixel, t.height / per_pixel};
}

QColor qt_colour(form::Colour colour) { return {colour.red, colour.green, colour.blue}; }

QString control_name(const form::Control& control) {
    const QString name = qt_text(control.name);
    return control.index < 0 ? name : QStringLiteral("%1(%2)").arg(name).arg(control.index);
}

std::u16string text_of(const QLineEdit* edit) { return edit->text().toStdU16String(); }

// A check box that holds 0, 1 or 2 (greyed), while a click only ticks or unticks it.
class HyoudaiCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};

// The header box's value: 0 not ticked, 1 ticked, 2 greyed.
std::int16_t hyoudai_value(Qt::CheckState state) {
    switch (state) {
    case Qt::Unchecked: return 0;
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    }
    return 0;
}

// Nothing for a value that the box does not offer; the box then stays as it is.
std::optional<Qt::CheckState> hyoudai_state(std::int16_t value) {
    switch (value) {
    case 0: return Qt::Unchecked;
    case 1: return Qt::Checked;
    case 2: return Qt::PartiallyChecked;
    default: return std::nullopt;
    }
}

// A frame whose caption interrupts its top edge, the frame filled with its colour up to its
// outer edge; the style's own group box puts the caption above the edge instead, where the
// first row of controls would cover the edge.
class CaptionFrame : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const int edge_top = metrics.height() / 2;
        const QRect edge(0, edge_top, width() - 2, height() - edge_top - 2);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(edge);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(edge.translated(1, 1));

        constexpr int caption_left = 8;
        const QRect caption(caption_left, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
        painter.fillRect(caption, palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(caption, Qt::AlignCenter, title());
    }
};

void fill_background(QWidget* widget, QColor colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void set_caption(QLabel* label, const QString& caption) {
    label->setText(caption);
    label->adjustSize();
}

// Three bars of growing length: sorted lines.
QIcon program_icon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 90, 160));
    for (int bar = 0; bar < 3; ++bar) painter.drawRect(4, 5 + bar * 9, 10 + bar * 8, 6);
    return QIcon(pixmap);
}

QFont window_font() {
    QFont font;
    font.setFamilies({QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("MS UI Gothic"),
                      QStringLiteral("Meiryo UI")});
    // Fixed in pixels, so that captions fit the fixed layout whatever the screen's resolution.
    font.setPixelSize(12);
    return font;
}

void set_index(QComboBox* list, std::int16_t index) {
    // An index that the list does not offer leaves it as it is.
    if (index >= -1 && index < list->count()) list->setCurrentIndex(index);
}

}  // namespace

frm_dravik::frm_dravik(std::u16string program_dir, QWidget* parent)
    : QMainWindow(parent),
      program_dir_(std::move(program_dir)),
      own_services_(std::make_unique<QtServices>(this)),
      own_dialog_(std::make_unique<QtCommonDialog>(this)),
      services_(own_services_.get()),
      dialog_(own_dialog_.get()),
      sort_runner_(run_sort) {
    setWindowTitle(qt_text(form::window_caption));
    setWindowIcon(program_icon());
    setFont(window_font());
    fill_background(this, qt_colour(form::window_grey));
    create_controls();
    create_menu();
    set_tab_order();
    preview_window = new PreviewWindow(this);
    preview_window->on_closed = [this] { mnu_preview->setChecked(false); };
    preview_timer_ = new QTimer(this);
    preview_timer_->setSingleShot(true);
    // The reader's thread hands its result over to this window's thread.
    preview_reader_ = std::make_unique<PreviewReader>([this] {
        QMetaObject::invokeMethod(this, [this] {
            if (auto preview = preview_reader_->take()) preview_window->show_preview(std::move(*preview));
        }, Qt::QueuedConnection);
    });
    connect_events();
    // The client area keeps its size; the window follows it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Files dropped anywhere come to the window; the text boxes would take them as text.
    setAcceptDrops(true);
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setAcceptDrops(false);
}

frm_dravik::~frm_dravik() = default;

void frm_dravik::set_services(Services& services) { services_ = &services; }
void frm_dravik::set_dialog(CommonDialog& dialog) { dialog_ = &dialog; }
void frm_dravik::set_sort_runner(SortRunner runner) { sort_runner_ = std::move(runner); }

QWidget* frm_dravik::create_control(const form::Control& control, QWidget* parent) {
    using enum form::ControlKind;
    const QString caption = qt_text(control.caption);
    QWidget* widget = nullptr;
    switch (control.kind) {
    case frame: widget = new CaptionFrame(caption, parent); break;
    case button: widget = new QPushButton(caption, parent); break;
    case text_box: widget = new QLineEdit(caption, parent); break;
    case drop_down_list: widget = new QComboBox(parent); break;
    case check_box: widget = new QCheckBox(caption, parent); break;
    case three_state_box: {
        auto* box = new HyoudaiCheckBox(caption, parent);
        box->setTristate(true);
        widget = box;
        break;
    }
    case label:
    case count_label: {
        auto* text = new QLabel(caption, parent);
        if (control.kind == count_label) text->setFrameStyle(QFrame::Box | QFrame::Plain);
        if (control.right_aligned) text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        widget = text;
        break;
    }
    }
    widget->setObjectName(control_name(control));
    if (control.place.width == 0) {
        // Sizes itself to its caption; only its corner is placed.
        widget->move(control.place.left / form::twips_per_pixel,
                     control.place.top / form::twips_per_pixel);
        widget->adjustSize();
    } else {
        widget->setGeometry(pixels(control.place));
    }
    if (control.background) fill_background(widget, qt_colour(*control.background));
    widget->setVisible(control.visible);
    widget->setEnabled(control.enabled);
    return widget;
}

void frm_dravik::create_controls() {
    auto* client = new QWidget(this);
    client->setFixedSize(pixels(form::client_area).size());
    setCentralWidget(client);
    for (const form::Control& description : form::controls()) {
        QWidget* parent = client;
        if (!description.parent.empty()) parent = control(description.parent);
        widgets_.emplace_back(&description, create_control(description, parent));
    }

    const auto find = [this]<typename Widget>(Widget*& member, std::u16string_view name,
                                               int index = -1) {
        member = qobject_cast<Widget*>(control(name, index));
    };
    form::bind_named_controls(*this, find);
}

QWidget* frm_dravik::control(std::u16string_view name, int index) const {
    for (const auto& [description, widget] : widgets_)
        if (description->name == name && description->index == index) return widget;
    return nullptr;
}

void frm_dravik::create_menu() {
    std::vector<std::pair<std::u16string_view, QMenu*>> menus;
    for (const form::MenuItem& item : form::menu()) {
        const QString caption = qt_text(item.caption);
        QAction* action = nullptr;
        if (item.parent.empty()) {
            const bool has_items = std::any_of(form::menu().begin(), form::menu().end(),
                                               [&](const form::MenuItem& other) {
                                                   return other.parent == item.name;
                                               });
            if (has_items) {
                QMenu* menu = menuBar()->addMenu(caption);
                menu->setObjectName(qt_text(item.name));
                menus.emplace_back(item.name, menu);
                action = menu->menuAction();
            } else {
                action = menuBar()->addAction(caption);
            }
        } else {
            QMenu* menu = nullptr;
            for (const auto& [name, candidate] : menus)
                if (name == item.parent) menu = candidate;
            action = item.caption.empty() ? menu->addSeparator() : menu->addAction(caption);
        }
        action->setObjectName(qt_text(item.name));
        action->setVisible(item.visible);
        action->setCheckable(item.checkable);
        if (!item.shortcut.empty()) action->setShortcut(QKeySequence(qt_text(item.shortcut)));
    }
    const auto find = [this](std::u16string_view name) {
        return findChild<QAction*>(qt_text(name));
    };
    mnu_file = menuBar()->findChild<QMenu*>(QStringLiteral("mnu_file"));
    mnu_ReadfileOpen = find(u"mnu_ReadfileOpen");
    mnu_WriteFileOpen = find(u"mnu_WriteFileOpen");
    mnu_file_bar0 = find(u"mnu_file_bar0");
    mnu_Select_FileRead = find(u"mnu_Select_FileRead");
    mnu_Select_FileWrite = find(u"mnu_Select_FileWrite");
    mnu_file_bar1 = find(u"mnu_file_bar1");
    mnu_Version = find(u"mnu_Version");
    mnu_end = find(u"mnu_end");
    mnu_view = find(u"mnu_view");
    mnu_details = find(form::details_item);
    mnu_preview = find(form::preview_item);
    mnu_help = find(u"mnu_help");
}

void frm_dravik::set_tab_order() {
    const std::vector<const form::Control*> chain = form::tab_chain();
    for (std::size_t i = 1; i < chain.size(); ++i)
        setTabOrder(control(chain[i - 1]->name, chain[i - 1]->index),
                    control(chain[i]->name, chain[i]->index));
}

void frm_dravik::connect_events() {
    // Runs also when the program sets the selection.
    connect(cmb_type, &QComboBox::currentIndexChanged, this, [this] { cmb_type_Click(); });
    connect(cmd_select, &QPushButton::clicked, this, [this] { cmd_select_Click(); });
    connect(cmd_ReadFileOpen, &QPushButton::clicked, this, [this] { cmd_ReadFileOpen_Click(); });
    connect(cmd_WriteFile, &QPushButton::clicked, this, [this] { cmd_WriteFile_Click(); });
    connect(mnu_ReadfileOpen, &QAction::triggered, this, [this] { mnu_readfileOpen_Click(); });
    connect(mnu_WriteFileOpen, &QAction::triggered, this, [this] { mnu_WriteFileOpen_Click(); });
    connect(mnu_Select_FileRead, &QAction::triggered, this, [this] { mnu_Select_FileRead_Click(); });
    connect(mnu_Select_FileWrite, &QAction::triggered, this, [this] { mnu_Select_FileWrite_Click(); });
    connect(mnu_Version, &QAction::triggered, this, [this] { mnu_Version_Click(); });
    connect(mnu_help, &QAction::triggered, this, [this] { mnu_help_Click(); });
    connect(mnu_end, &QAction::triggered, this, [this] { mnu_end_Click(); });
    connect(mnu_details, &QAction::triggered, this, [this] { mnu_details_Click(); });
    connect(mnu_preview, &QAction::triggered, this, [this] { mnu_preview_Click(); });
    for (const auto& [description, widget] : widgets_) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            connect(edit, &QLineEdit::textChanged, this, [this] { field_changed(); });
        else if (auto* list = qobject_cast<QComboBox*>(widget))
            connect(list, &QComboBox::currentIndexChanged, this, [this] { field_changed(); });
        else if (auto* box = qobject_cast<QCheckBox*>(widget))
            connect(box, &QCheckBox::stateChanged, this, [this] { field_changed(); });
    }
    connect(preview_timer_, &QTimer::timeout, this, [this] { preview_timer_Timer(); });
    // Runs also when the program sets the selection: a row's fold boxes follow its type.
    for (QComboBox* list : cmb_keytype)
        connect(list, &QComboBox::currentIndexChanged, this, [this] { enable_controls(); });
}

void frm_dravik::centre_on_screen() {
    const QRect screen_area = (screen() ? screen() : QGuiApplication::primaryScreen())->geometry();
    const QSize outer = frameGeometry().size();
    move(screen_area.left() + (screen_area.width() - outer.width()) / 2,
         screen_area.top() + (screen_area.height() - outer.height()) / 2);
}

void frm_dravik::Form_Load(const CommandLineStart& start) {
    adjustSize();  // the size follows the client area before the window is placed
    centre_on_screen();
    for (const auto& [description, widget] : widgets_) {
        auto* list = qobject_cast<QComboBox*>(widget);
        if (!list) continue;
        for (auto item : description->items) list->addItem(qt_text(item));
        // Runs the type switch for the type list.
        list->setCurrentIndex(description->selected);
    }
    txt_ReadFile->setFocus();

    if (!start.given) return;
    if (!is_existing_file(start.pattern_file)) {
        services_->message(pattern_missing_message);
        end_status_ = 1;
        return;
    }
    Fields fields = read_fields();
    const bool loaded = load_pattern_file(start.pattern_file, fields, *services_);
    write_fields(fields);
    if (loaded) show_details_for(fields);
    // A pattern that did not load leaves nothing worth sorting.
    if (start.run && loaded) cmd_select_Click();
}

Fields frm_dravik::read_fields() const {
    Fields fields;
    fields.input_file = text_of(txt_ReadFile);
    fields.output_file = text_of(txt_WriteFile);
    fields.type_index = static_cast<std::int16_t>(cmb_type->currentIndex());
    fields.record_length = text_of(txt_RecordLength);
    fields.header = hyoudai_value(chk_hyoudai->checkState());
    for (std::size_t row = 0; row < key_rows; ++row) {
        fields.key_start[row] = text_of(txt_ichi[row]);
        fields.key_length[row] = text_of(txt_len[row]);
        fields.key_order[row] = static_cast<std::int16_t>(cmb_sort[row]->currentIndex());
        fields.key_type[row] = static_cast<std::int16_t>(cmb_keytype[row]->currentIndex());
        fields.key_fold[row] = static_cast<std::int16_t>(
            (chk_width[row]->isChecked() ? fold_width : 0) |
            (chk_kana[row]->isChecked() ? fold_kana : 0) | (chk_case[row]->isChecked() ? fold_case : 0));
    }
    fields.encoding = static_cast<std::int16_t>(cmb_encoding->currentIndex());
    fields.pattern_file = text_of(txt_pattern);
    return fields;
}

void frm_dravik::write_fields(const Fields& fields) {
    txt_ReadFile->setText(qt_text(fields.input_file));
    txt_WriteFile->setText(qt_text(fields.output_file));
    set_index(cmb_type, fields.type_index);
    txt_RecordLength->setText(qt_text(fields.record_length));
    if (const auto state = hyoudai_state(fields.header)) chk_hyoudai->setCheckState(*state);
    for (std::size_t row = 0; row < key_rows; ++row) {
        txt_ichi[row]->setText(qt_text(fields.key_start[row]));
        txt_len[row]->setText(qt_text(fields.key_length[row]));
        set_index(cmb_sort[row], fields.key_order[row]);
        set_index(cmb_keytype[row], fields.key_type[row]);
        chk_width[row]->setChecked((fields.key_fold[row] & fold_width) != 0);
        chk_kana[row]->setChecked((fields.key_fold[row] & fold_kana) != 0);
        chk_case[row]->setChecked((fields.key_fold[row] & fold_case) != 0);
    }
    set_index(cmb_encoding, fields.encoding);
    txt_pattern->setText(qt_text(fields.pattern_file));
}

void frm_dravik::cmb_type_Click() {
    const auto type_text = cmb_type->currentText().toStdU16String();
    set_caption(lbl_ichi, qt_text(form::type_arrangement(type_text).position_caption));
    arrange_controls();
}

void frm_dravik::arrange_controls() {
    const auto type_text = cmb_type->currentText().toStdU16String();
    const bool details = mnu_details->isChecked();
    for (const auto& [description, widget] : widgets_) {
        widget->setVisible(form::is_shown(*description, type_text, details));
        if (description->place.width > 0) widget->setGeometry(pixels(form::place_of(*description, details)));
    }
    enable_controls();
    centralWidget()->setFixedSize(pixels(form::client_area_for(details)).size());
}

void frm_dravik::mnu_details_Click() { arrange_controls(); }

void frm_dravik::enable_controls() {
    const bool details = mnu_details->isChecked();
    const Fields fields = read_fields();
    for (const auto& [description, widget] : widgets_)
        widget->setEnabled(form::is_enabled(*description, details, fields));
}

void frm_dravik::mnu_preview_Click() {
    if (!mnu_preview->isChecked()) {
        preview_window->hide();
        return;
    }
    const QRect outer = frameGeometry();
    const QRect area = (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
    // Until it has been shown, the preview's frame is taken to be that of this window.
    QSize framed = preview_window->frameGeometry().size();
    if (framed == preview_window->size()) framed += outer.size() - size();
    const ScreenRect place = preview_place({outer.x(), outer.y(), outer.width(), outer.height()}, framed.width(),
                                           framed.height(), {area.x(), area.y(), area.width(), area.height()});
    preview_window->move(place.left, place.top);
    preview_window->show();
    preview_reader_->request(read_fields());
}

void frm_dravik::field_changed() {
    if (!preview_window->isVisible()) return;
    const auto now = Debounce::Clock::now();
    preview_debounce_.changed(now);
    preview_timer_Timer();
}

void frm_dravik::preview_timer_Timer() {
    const auto now = Debounce::Clock::now();
    if (preview_debounce_.due(now)) {
        preview_reader_->request(read_fields());
    } else if (const auto remaining = preview_debounce_.remaining(now)) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*remaining);
        preview_timer_->start(static_cast<int>(wait.count()));
    }
}

void frm_dravik::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void frm_dravik::dropEvent(QDropEvent* event) {
    std::vector<std::u16string> paths;
    for (const QUrl& url : event->mimeData()->urls()) paths.push_back(url.toLocalFile().toStdU16String());
    const QPoint at = txt_WriteFile->mapFrom(this, event->position().toPoint());
    const bool on_output = txt_WriteFile->isVisible() && txt_WriteFile->rect().contains(at);
    event->acceptProposedAction();
    Fields fields = read_fields();
    const DropOutcome outcome = drop_files(paths, on_output, fields, *services_);
    if (outcome == DropOutcome::refused) return;
    write_fields(fields);
    if (outcome == DropOutcome::pattern) show_details_for(fields);
}

void frm_dravik::show_details_for(const Fields& fields) {
    if (!fields.needs_details() || mnu_details->isChecked()) return;
    mnu_details->setChecked(true);
    arrange_controls();
}

void frm_dravik::cmd_select_Click() {
    if (run_sort_command(*this, *services_, sort_runner_)) close();
}

void frm_dravik::show_output_file(std::u16string_view name) { txt_WriteFile->setText(qt_text(name)); }

void frm_dravik::set_busy(bool busy) {
    sorting_ = busy;  // while set, a close request waits for the job to stop
    // Disabling the window takes the keyboard focus away and enabling it does not bring it
    // back; the control that had it gets it again afterwards.
    if (busy) had_focus_ = focusWidget();
    setEnabled(!busy);
    if (!busy) {
        if (had_focus_) had_focus_->setFocus();
        return;
    }
    lbl_ReadCount->setText(qt_text(form::control(u"lbl_ReadCount").caption));
    lbl_WriteCount->setText(qt_text(form::control(u"lbl_WriteCount").caption));
    QApplication::processEvents();  // shows the window disabled
}

void frm_dravik::cmd_ReadFileOpen_Click() { mnu_readfileOpen_Click(); }
void frm_dravik::cmd_WriteFile_Click() { mnu_WriteFileOpen_Click(); }

void frm_dravik::mnu_readfileOpen_Click() {
    Fields fields = read_fields();
    if (choose_input_file(fields, *dialog_, program_dir_)) write_fields(fields);
}

void frm_dravik::mnu_WriteFileOpen_Click() {
    Fields fields = read_fields();
    if (choose_output_file(fields, *dialog_, program_dir_)) write_fields(fields);
}

void frm_dravik::mnu_Select_FileRead_Click() {
    Fields fields = read_fields();
    const bool loaded = load_pattern(fields, *dialog_, *services_, program_dir_);
    write_fields(fields);
    if (loaded) show_details_for(fields);
}

void frm_dravik::mnu_Select_FileWrite_Click() {
    Fields fields = read_fields();
    save_pattern(fields, *dialog_, *services_, program_dir_);
    write_fields(fields);
}

void frm_dravik::mnu_Version_Click() {
    services_->message(program_version_text());
}

void frm_dravik::mnu_help_Click() { services_->message(help_text(), true); }

void frm_dravik::mnu_end_Click() { close(); }

void frm_dravik::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The frame that the system adds is known only now; centre the outer size again.
    if (!event->spontaneous() && !shown_once_) {
        shown_once_ = true;
        centre_on_screen();
    }
}

bool frm_dravik::Form_QueryUnload() {
    if (sorting_) {
        // The job stops at its next event yield; the window closes once it has unwound.
        close_requested_ = true;
        return false;
    }
    if (!end_status_) end_status_ = 0;
    return true;
}

// Close requests from the close box, the exit item or the system alike.
void frm_dravik::closeEvent(QCloseEvent* event) {
    if (Form_QueryUnload())
        event->accept();
    else
        event->ignore();
}

}  // namespace dravik
