/*
 * Builds the main window from the form's tables of controls and menu items and carries messages
 * between Qt and the `form` member, which holds the behaviour. User input travels from Qt signals
 * and window events to the form; the form answers through the setters here, naming each control by
 * its description. Both directions rest on widgets_, which pairs a description's address with the
 * widget built from it, so it must be filled before the tab order, the signals or a setter use it.
 * The setters for texts, lists and boxes block signals, so the form's own changes do not come back
 * as user input.
 */
#include <dravik/qt/frm_dravik.hpp>

#include <dravik/pattern/window_patterns.hpp>
#include <dravik/qt/preview_window.hpp>
#include <dravik/qt/qt_services.hpp>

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
#include <QSignalBlocker>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace dravik {
namespace {

// Each edge and each size is divided on its own, and integer division drops the remainder. A
// length that is not a multiple of twips_per_pixel therefore comes out up to one pixel short.
QRect pixels(form::Twips t) {
    constexpr int per_pixel = form::twips_per_pixel;
    return {t.left / per_pixel, t.top / per_pixel, t.width / per_pixel, t.height / per_pixel};
}

QColor qt_colour(form::Colour colour) { return {colour.red, colour.green, colour.blue}; }

// The object name of a built widget. An index of 0 or more is appended, so the name "box" with
// index 2 gives "box(2)"; a negative index leaves the bare name.
QString control_name(const form::Control& control) {
    const QString name = qt_text(control.name);
    return control.index < 0 ? name : QStringLiteral("%1(%2)").arg(name).arg(control.index);
}

// A box that holds ticked, unticked or greyed, while a click only ticks or unticks it.
class ThreeStateBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // Qt's own tristate box would pass through the greyed state on clicks. Here a greyed box
    // becomes ticked, as an unticked one does, and only set_state can grey it.
    void nextCheckState() override {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};

// A box's state as the form counts it: 0 unticked, 1 ticked, 2 greyed.
std::int16_t box_state(Qt::CheckState state) {
    switch (state) {
    case Qt::Unchecked: return 0;
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    }
    // Reached only by a value outside the enumeration, which then counts as unticked.
    return 0;
}

// The inverse of box_state; a number other than 1 and 2 unticks the box.
Qt::CheckState check_state(std::int16_t state) {
    return state == 2 ? Qt::PartiallyChecked : state == 1 ? Qt::Checked : Qt::Unchecked;
}

ScreenRect screen_rect(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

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
        // Half the caption's height down, so that the line meets the middle of the text. A
        // one-pixel pen draws a rectangle one pixel wider and higher than its size: with a width
        // of 100 this one ends at x = 98, and the light copy, shifted by one, at 99, the last
        // pixel inside the widget.
        const QRect edge(0, edge_top, width() - 2, height() - edge_top - 2);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(edge);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(edge.translated(1, 1));

        constexpr int caption_left = 8;
        const QRect caption(caption_left, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
        // Wipes the two lines behind the caption, so it has to come after both rectangles and
        // before the text.
        painter.fillRect(caption, palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(caption, Qt::AlignCenter, title());
    }
};

// The palette colour alone would not show on a child widget, which lets its parent shine through
// until autoFillBackground is on.
void fill_background(QWidget* widget, QColor colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Three bars of growing length: sorted lines.
QIcon program_icon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 90, 160));
    // The bars start at y = 5, 14 and 23 and are 10, 18 and 26 pixels wide; the last ends at x =
    // 30 and y = 29, within the 32 pixels of the icon.
    for (int bar = 0; bar < 3; ++bar) painter.drawRect(4, 5 + bar * 9, 10 + bar * 8, 6);
    return QIcon(pixmap);
}

// Qt takes the first of these families that is installed, so their order is the order of
// preference.
QFont window_font() {
    QFont font;
    font.setFamilies({QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("MS UI Gothic"),
                      QStringLiteral("Meiryo UI")});
    // Fixed in pixels, so that captions fit the fixed layout whatever the screen's resolution.
    font.setPixelSize(12);
    return font;
}

}  // namespace

// The services, the dialog and the form receive this window before it has any widget. The order of
// the steps below matters: the font is set before the controls, because some take their size from
// it; the tab order, the signals and the ban on drops into text boxes need the finished controls;
// and the timer must exist before connect_events attaches to it.
frm_dravik::frm_dravik(std::u16string program_dir, CommandLineStart start, QWidget* parent)
    : QMainWindow(parent),
      own_services_(std::make_unique<QtServices>(this)),
      own_dialog_(std::make_unique<QtCommonDialog>(this)),
      form(*this, std::make_unique<WindowPatterns>(std::move(start)), std::move(program_dir)) {
    // `form` alone is the member and `form::` the namespace: the lookup of a name before :: passes
    // over variables.
    form.set_services(*own_services_);
    form.set_dialog(*own_dialog_);
    setWindowTitle(qt_text(form::window_caption));
    setWindowIcon(program_icon());
    setFont(window_font());
    fill_background(this, qt_colour(form::window_grey));
    create_controls();
    create_menu();
    set_tab_order();
    preview_window = new PreviewWindow(this);
    // Only a close of the preview by its own closeEvent arrives here; hide_preview_window does not
    // trigger it.
    preview_window->on_closed = [this] { form.preview_closed(); };
    // Single-shot: each arming gives at most one call of the form's timer handler.
    preview_timer_ = new QTimer(this);
    preview_timer_->setSingleShot(true);
    connect_events();
    // The client area keeps its size; the window follows it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Files dropped anywhere come to the window; the text boxes would take them as text.
    setAcceptDrops(true);
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setAcceptDrops(false);
    adjustSize();  // the size follows the client area before the window is placed
}

// Defined here, where QtServices and QtCommonDialog are complete types.
frm_dravik::~frm_dravik() = default;

// Turns one description into a widget that belongs to `parent`. For a text box the caption becomes
// its first content; a list starts empty and is filled by add_items.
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
        auto* box = new ThreeStateBox(caption, parent);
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
        // Measures with the font inherited from the window, which is why the constructor sets that
        // font first.
        widget->adjustSize();
    } else {
        widget->setGeometry(pixels(control.place));
    }
    if (control.background) fill_background(widget, qt_colour(*control.background));
    // Hiding has to be explicit: a child that was never told to hide appears together with its
    // window.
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
        // The parent is looked up among the widgets built so far, so a container must stand before
        // its contents in form::controls().
        if (!description.parent.empty()) parent = control(description.parent);
        // Keeps the address of the description, which widget() later compares. The table must
        // therefore hand out the same lasting objects on each call.
        widgets_.emplace_back(&description, create_control(description, parent));
    }

    // The lambda takes the widget class from the type of the member it fills. The cast leaves null
    // when no control has that name and index or when its class differs; a ThreeStateBox passes as
    // a QCheckBox.
    const auto find = [this]<typename Widget>(Widget*& member, std::u16string_view name,
                                               int index = -1) {
        member = qobject_cast<Widget*>(control(name, index));
    };
    form::bind_named_controls(*this, find);
}

// Name and index must both match; -1 finds a control that stands alone. Null when there is none.
QWidget* frm_dravik::control(std::u16string_view name, int index) const {
    for (const auto& [description, widget] : widgets_)
        if (description->name == name && description->index == index) return widget;
    return nullptr;
}

// Compares addresses, not contents: a copy of a description finds nothing and gives null.
QWidget* frm_dravik::widget(const form::Control& control) const {
    for (const auto& [description, built] : widgets_)
        if (description == &control) return built;
    return nullptr;
}

// Goes through the table once. A top-level item that others name as parent becomes a menu, one
// without such items becomes an action directly in the bar, and the rest are added to their menu
// in table order.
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
            // Only menus made earlier in the loop are found, so a top-level item must precede its
            // entries. An entry without a caption becomes a separator.
            for (const auto& [name, candidate] : menus)
                if (name == item.parent) menu = candidate;
            action = item.caption.empty() ? menu->addSeparator() : menu->addAction(caption);
        }
        // For a menu, the QMenu and its action now share one object name. The searches below tell
        // them apart by type: mnu_file asks for the QMenu, the others for a QAction.
        action->setObjectName(qt_text(item.name));
        action->setVisible(item.visible);
        action->setCheckable(item.checkable);
        if (!item.shortcut.empty()) action->setShortcut(QKeySequence(qt_text(item.shortcut)));
        connect(action, &QAction::triggered, this, [this, name = item.name] { form.menu_chosen(name); });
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
    mnu_guide = find(form::guide_item);
}

void frm_dravik::set_tab_order() {
    const std::vector<const form::Control*> chain = form::tab_chain();
    // Links neighbours in chain order: A, B, C gives (A, B) and then (B, C). Starting at 1 makes
    // an empty or one-element chain do nothing.
    for (std::size_t i = 1; i < chain.size(); ++i)
        setTabOrder(widget(*chain[i - 1]), widget(*chain[i]));
}

void frm_dravik::connect_events() {
    // Changes made other than by the form itself (its setters are silent) reach it; a list's
    // change also when a program sets the selection.
    for (const auto& [description, built] : widgets_) {
        // The lambdas below capture this reference and run long after the loop; it refers to the
        // entry in the form's table, not to a loop variable.
        const form::Control& c = *description;
        if (auto* edit = qobject_cast<QLineEdit*>(built))
            connect(edit, &QLineEdit::textChanged, this, [this, &c] { form.control_changed(c); });
        else if (auto* list = qobject_cast<QComboBox*>(built))
            connect(list, &QComboBox::currentIndexChanged, this, [this, &c] { form.control_changed(c); });
        else if (auto* box = qobject_cast<QCheckBox*>(built))
            connect(box, &QCheckBox::stateChanged, this, [this, &c] { form.control_changed(c); });
        else if (auto* button = qobject_cast<QPushButton*>(built))
            connect(button, &QPushButton::clicked, this, [this, &c] { form.control_clicked(c); });
    }
    connect(preview_timer_, &QTimer::timeout, this, [this] { form.preview_timer_Timer(); });
}

std::u16string frm_dravik::text(const form::Control& control) const {
    // Text boxes and labels have a text here; other kinds give an empty string.
    QWidget* built = widget(control);
    if (auto* edit = qobject_cast<QLineEdit*>(built)) return edit->text().toStdU16String();
    if (auto* label = qobject_cast<QLabel*>(built)) return label->text().toStdU16String();
    return {};
}

void frm_dravik::set_text(const form::Control& control, std::u16string_view text) {
    QWidget* built = widget(control);
    // Without the blocker, textChanged would report the form's own text to it as a change by the
    // user.
    const QSignalBlocker silent(built);
    if (auto* edit = qobject_cast<QLineEdit*>(built)) edit->setText(qt_text(text));
    if (auto* label = qobject_cast<QLabel*>(built)) {
        label->setText(qt_text(text));
        // A label without a fixed width has to be measured again, or a longer text would be cut
        // off at the old size.
        if (control.place.width == 0) label->adjustSize();
    }
}

void frm_dravik::add_items(const form::Control& list) {
    auto* box = qobject_cast<QComboBox*>(widget(list));
    // Qt selects the first item added to an empty list and signals that; the blocker keeps it from
    // the form.
    const QSignalBlocker silent(box);
    for (const auto item : list.items) box->addItem(qt_text(item));
}

// Gives -1 while nothing is selected; set_index accepts the same value to clear the selection.
std::int16_t frm_dravik::index(const form::Control& list) const {
    return static_cast<std::int16_t>(qobject_cast<QComboBox*>(widget(list))->currentIndex());
}

void frm_dravik::set_index(const form::Control& list, std::int16_t index) {
    auto* box = qobject_cast<QComboBox*>(widget(list));
    const QSignalBlocker silent(box);
    box->setCurrentIndex(index);
}

std::int16_t frm_dravik::state(const form::Control& box) const {
    return box_state(qobject_cast<QCheckBox*>(widget(box))->checkState());
}

void frm_dravik::set_state(const form::Control& box, std::int16_t state) {
    auto* check = qobject_cast<QCheckBox*>(widget(box));
    const QSignalBlocker silent(check);
    check->setCheckState(check_state(state));
}

void frm_dravik::arrange(const form::Control& control, bool shown, form::Twips place) {
    QWidget* built = widget(control);
    built->setVisible(shown);
    // A control that sizes itself to its caption keeps its corner and size; `place` is ignored for
    // it and only its visibility changes.
    if (control.place.width > 0) built->setGeometry(pixels(place));
}

void frm_dravik::enable(const form::Control& control, bool enabled) { widget(control)->setEnabled(enabled); }

// Only the central widget is resized; the fixed-size constraint set in the constructor makes the
// window follow.
void frm_dravik::set_client_area(form::Twips area) { centralWidget()->setFixedSize(pixels(area).size()); }

// Silent without a blocker, because the menu is connected to triggered, which setChecked does not
// emit.
void frm_dravik::set_item_checked(std::u16string_view menu_item, bool checked) {
    findChild<QAction*>(qt_text(menu_item))->setChecked(checked);
}

void frm_dravik::focus(const form::Control& control) { widget(control)->setFocus(); }

ScreenRect frm_dravik::outer_frame() const { return screen_rect(frameGeometry()); }

ScreenRect frm_dravik::screen_area() const {
    return screen_rect((screen() ? screen() : QGuiApplication::primaryScreen())->geometry());
}

// Unlike screen_area, leaves out what the system reserves, such as a taskbar. A window without a
// screen is measured on the primary one.
ScreenRect frm_dravik::work_area() const {
    return screen_rect((screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry());
}

// Qt places the outer frame's corner here, so the coordinates match those of outer_frame.
void frm_dravik::move_window(int left, int top) { move(left, top); }

void frm_dravik::set_window_enabled(bool enabled) {
    // Disabling the window takes the keyboard focus away and enabling it does not bring it
    // back; the control that had it gets it again afterwards.
    if (!enabled) had_focus_ = focusWidget();
    // The focus is read before this line and given back after it, since a disabled widget cannot
    // take it.
    setEnabled(enabled);
    if (enabled && had_focus_) had_focus_->setFocus();
}

// Handles all waiting events, not just painting: input and timers too, so the form's handlers can
// run before this returns.
void frm_dravik::repaint_now() { QApplication::processEvents(); }

// Goes through closeEvent, so the form can still refuse.
void frm_dravik::close_window() { close(); }

ScreenRect frm_dravik::preview_frame() const {
    QRect framed = preview_window->frameGeometry();
    // Until it has been shown, the preview has no frame yet: it will get one like this window's.
    if (framed.size() == preview_window->size()) framed.setSize(framed.size() + frameGeometry().size() - size());
    return screen_rect(framed);
}

bool frm_dravik::preview_shown() const { return preview_window->isVisible(); }

void frm_dravik::show_preview_window(int left, int top) {
    // Moved before it is shown, so that it does not appear elsewhere first.
    preview_window->move(left, top);
    preview_window->show();
}

void frm_dravik::hide_preview_window() { preview_window->hide(); }

void frm_dravik::show_preview(Preview preview) { preview_window->show_preview(std::move(preview)); }

// Arming a running timer starts its delay afresh, so a quick series of calls ends in a single
// tick.
void frm_dravik::arm_timer(std::chrono::milliseconds delay) { preview_timer_->start(delay); }

void frm_dravik::post_preview_arrived() {
    // The reader's thread hands its result over to this window's thread.
    QMetaObject::invokeMethod(this, [this] { form.preview_arrived(); }, Qt::QueuedConnection);
}

void frm_dravik::dragEnterEvent(QDragEnterEvent* event) {
    // Without this acceptance Qt would deliver no drop; a drag without URLs is left unaccepted.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void frm_dravik::dropEvent(QDropEvent* event) {
    std::vector<std::u16string> paths;
    // A URL that is not a local file yields an empty string, which stays in the list.
    for (const QUrl& url : event->mimeData()->urls()) paths.push_back(url.toLocalFile().toStdU16String());
    const QPoint at = txt_WriteFile->mapFrom(this, event->position().toPoint());
    // A drop counts as meant for the output only over the visible output box. A hidden box keeps
    // its rectangle, so visibility is checked as well.
    const bool on_output = txt_WriteFile->isVisible() && txt_WriteFile->rect().contains(at);
    event->acceptProposedAction();
    form.files_dropped(paths, on_output);
}

void frm_dravik::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The frame that the system adds is known only now; centre the outer size again.
    if (!event->spontaneous() && !shown_once_) {
        shown_once_ = true;
        form.centre_on_screen();
    }
}

// Close requests from the close box, the exit item or the system alike.
void frm_dravik::closeEvent(QCloseEvent* event) {
    // True lets the window close; false keeps it open.
    if (form.Form_QueryUnload())
        event->accept();
    else
        event->ignore();
}

}  // namespace dravik
