#include <dravik/frm_dravik.hpp>

#include <dravik/choosers.hpp>
#include <dravik/messages.hpp>
#include <dravik/qt_services.hpp>
#include <dravik/text.hpp>
#include <dravik/version.hpp>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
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

#include <exception>
#include <filesystem>

namespace dravik {
namespace {

// The layout is drawn in twips, 15 to a pixel.
constexpr int twips_per_pixel = 15;

struct Twips {
    int left, top, width, height;
};

QRect pixels(Twips t) {
    return {t.left / twips_per_pixel, t.top / twips_per_pixel, t.width / twips_per_pixel,
            t.height / twips_per_pixel};
}

constexpr Twips client_area{0, 0, 7245, 4830};

constexpr QColor window_grey(224, 224, 224);
constexpr QColor pale_yellow(255, 255, 192);

std::u16string text_of(const QLineEdit* edit) { return edit->text().toStdU16String(); }

// Thrown from the event yield when the window is asked to close during a sort; the engine
// removes what it created and lets it pass.
struct SortCancelled {};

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

template <typename Widget>
Widget* make(QWidget* parent, Twips place) {
    auto* widget = new Widget(parent);
    widget->setGeometry(pixels(place));
    return widget;
}

template <typename Widget>
Widget* make(QWidget* parent, const QString& caption, Twips place) {
    auto* widget = new Widget(caption, parent);
    widget->setGeometry(pixels(place));
    return widget;
}

// Labels size themselves to their caption; only their corner is placed.
QLabel* make_label(QWidget* parent, const QString& caption, int left, int top) {
    auto* label = new QLabel(caption, parent);
    label->move(left / twips_per_pixel, top / twips_per_pixel);
    label->adjustSize();
    return label;
}

void set_caption(QLabel* label, const QString& caption) {
    label->setText(caption);
    label->adjustSize();
}

// A status label with a border and a background of its own.
QLabel* make_count_label(QWidget* parent, const QString& caption, Twips place) {
    auto* label = make<QLabel>(parent, caption, place);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    fill_background(label, window_grey);
    return label;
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
      sort_entry_(run_sort_job) {
    setWindowTitle(QStringLiteral("dravik"));
    setWindowIcon(program_icon());
    setFont(window_font());
    fill_background(this, window_grey);
    create_controls();
    create_menu();
    set_tab_order();
    connect_events();
    // The client area keeps its size; the window follows it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

frm_dravik::~frm_dravik() = default;

void frm_dravik::set_services(Services& services) { services_ = &services; }
void frm_dravik::set_dialog(CommonDialog& dialog) { dialog_ = &dialog; }
void frm_dravik::set_sort_entry(SortEntry entry) { sort_entry_ = std::move(entry); }

void frm_dravik::create_controls() {
    auto* client = new QWidget(this);
    client->setFixedSize(pixels(client_area).size());
    setCentralWidget(client);

    Frame2 = make<CaptionFrame>(client, QStringLiteral("並べ替え処理"), {90, 135, 6945, 2355});
    fill_background(Frame2, pale_yellow);
    cmd_ReadFileOpen = make<QPushButton>(Frame2, QStringLiteral("読込みファイル"), {180, 225, 1410, 330});
    txt_ReadFile = make<QLineEdit>(Frame2, {1665, 225, 5145, 375});
    cmb_type = make<QComboBox>(Frame2, {1665, 720, 1365, 300});
    chk_hyoudai = new HyoudaiCheckBox(QStringLiteral("表題行有り"), Frame2);
    chk_hyoudai->setGeometry(pixels({3690, 720, 1275, 240}));
    chk_hyoudai->setTristate(true);
    lbl_RecordLength = make_label(Frame2, QStringLiteral("長さ："), 1710, 765);
    lbl_RecordLength->hide();
    txt_RecordLength = make<QLineEdit>(Frame2, {2205, 720, 915, 285});
    txt_RecordLength->setText(QStringLiteral("100"));
    txt_RecordLength->hide();
    lbl_ReadCount = make_count_label(Frame2, QStringLiteral("読込件数:"), {5265, 720, 1545, 285});
    lbl_ReadCount->hide();
    cmd_WriteFile = make<QPushButton>(Frame2, QStringLiteral("書出しファイル"), {180, 1080, 1410, 330});
    txt_WriteFile = make<QLineEdit>(Frame2, {1665, 1080, 5145, 375});
    lbl_WriteCount = make_count_label(Frame2, QStringLiteral("書出件数:"), {5265, 1530, 1545, 285});
    lbl_WriteCount->hide();
    cmd_select = make<QPushButton>(
        Frame2, QStringLiteral("読込みファイルをソートキーで並べかえ、書出す"), {180, 1665, 4965, 510});

    Frame_sortkey = make<CaptionFrame>(client, QStringLiteral("ソートキー"), {135, 2565, 5370, 2085});
    fill_background(Frame_sortkey, window_grey);
    lbl_ichi = make_label(Frame_sortkey, QString(), 540, 360);
    lbl_len = make_label(Frame_sortkey, QStringLiteral("長さ"), 1575, 360);
    Label4 = make_label(Frame_sortkey, QStringLiteral("並替え順"), 2070, 360);
    Label4->hide();
    constexpr std::array<int, key_rows> row_tops{675, 1125, 1575};
    constexpr std::array<int, key_rows> row_label_tops{720, 1125, 1575};
    constexpr std::array<int, key_rows> order_tops{720, 1170, 1620};
    for (std::size_t row = 0; row < key_rows; ++row) {
        lbl_selectNo[row] = make_label(Frame_sortkey, QString(), 270, row_label_tops[row]);
        lbl_selectNo[row]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        txt_ichi[row] = make<QLineEdit>(Frame_sortkey, {495, row_tops[row], 780, 330});
        txt_ichi[row]->setText(QString::number(row + 1));
        txt_len[row] = make<QLineEdit>(Frame_sortkey, {1395, row_tops[row], 510, 330});
        cmb_sort[row] = make<QComboBox>(Frame_sortkey, {2025, order_tops[row], 1050, 300});
        cmb_sort[row]->hide();
        cmb_sort[row]->setEnabled(false);
    }

    txt_pattern = make<QLineEdit>(client, {3915, 675, 1500, 330});
    txt_pattern->hide();
}

void frm_dravik::create_menu() {
    mnu_file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    mnu_ReadfileOpen = mnu_file->addAction(QStringLiteral("読込ファイルを選択く"));
    mnu_ReadfileOpen->setVisible(false);
    mnu_WriteFileOpen = mnu_file->addAction(QStringLiteral("書出ファイルを選択"));
    mnu_WriteFileOpen->setVisible(false);
    mnu_file_bar0 = mnu_file->addSeparator();
    mnu_file_bar0->setVisible(false);
    mnu_Select_FileRead = mnu_file->addAction(QStringLiteral("抽出パターン読込み"));
    mnu_Select_FileWrite = mnu_file->addAction(QStringLiteral("抽出パターン保管"));
    mnu_file_bar1 = mnu_file->addSeparator();
    mnu_Version = mnu_file->addAction(QStringLiteral("バージョン"));
    mnu_end = mnu_file->addAction(QStringLiteral("終了"));
    // An item of the bar itself: choosing it shows the help at once.
    mnu_help = menuBar()->addAction(QStringLiteral("ヘルプ(&H)"));
}

void frm_dravik::set_tab_order() {
    std::vector<QWidget*> order{txt_ReadFile, cmb_type, txt_WriteFile, cmd_select};
    for (std::size_t row = 0; row < key_rows; ++row) {
        order.push_back(txt_ichi[row]);
        order.push_back(txt_len[row]);
    }
    order.insert(order.end(), {cmd_WriteFile, cmd_ReadFileOpen, chk_hyoudai});
    // The controls that are never shown close the chain, so that it holds every control once.
    order.insert(order.end(), {txt_RecordLength, cmb_sort[0], cmb_sort[1], cmb_sort[2], txt_pattern});
    for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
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
    for (auto item : type_items) cmb_type->addItem(qt_text(item));
    cmb_type->setCurrentIndex(type_csv_index);
    for (std::size_t row = 0; row < key_rows; ++row) {
        set_caption(lbl_selectNo[row], QStringLiteral("@%1").arg(row + 1));
        for (auto item : order_items) cmb_sort[row]->addItem(qt_text(item));
        cmb_sort[row]->setCurrentIndex(0);
    }
    txt_ReadFile->setFocus();

    if (!start.given) return;
    if (!is_existing_file(start.pattern)) {
        services_->message(pattern_missing_message);
        end_status_ = 1;
        return;
    }
    Fields fields = read_fields();
    const bool loaded = load_pattern(start.pattern, fields, *services_);
    write_fields(fields);
    // A pattern that did not load leaves nothing worth sorting.
    if (start.run && loaded) cmd_select_Click();
}

Fields frm_dravik::read_fields() const {
    Fields fields;
    fields.ReadFile = text_of(txt_ReadFile);
    fields.WriteFile = text_of(txt_WriteFile);
    fields.type = static_cast<std::int16_t>(cmb_type->currentIndex());
    fields.RecordLength = text_of(txt_RecordLength);
    fields.hyoudai = hyoudai_value(chk_hyoudai->checkState());
    for (std::size_t row = 0; row < key_rows; ++row) {
        fields.ichi[row] = text_of(txt_ichi[row]);
        fields.len[row] = text_of(txt_len[row]);
        fields.sort[row] = static_cast<std::int16_t>(cmb_sort[row]->currentIndex());
    }
    fields.pattern = text_of(txt_pattern);
    return fields;
}

void frm_dravik::write_fields(const Fields& fields) {
    txt_ReadFile->setText(qt_text(fields.ReadFile));
    txt_WriteFile->setText(qt_text(fields.WriteFile));
    set_index(cmb_type, fields.type);
    txt_RecordLength->setText(qt_text(fields.RecordLength));
    if (const auto state = hyoudai_state(fields.hyoudai)) chk_hyoudai->setCheckState(*state);
    for (std::size_t row = 0; row < key_rows; ++row) {
        txt_ichi[row]->setText(qt_text(fields.ichi[row]));
        txt_len[row]->setText(qt_text(fields.len[row]));
        set_index(cmb_sort[row], fields.sort[row]);
    }
    txt_pattern->setText(qt_text(fields.pattern));
}

void frm_dravik::cmb_type_Click() {
    txt_RecordLength->hide();
    lbl_RecordLength->hide();
    set_caption(lbl_ichi, QStringLiteral("開始位置"));
    lbl_len->show();
    for (std::size_t row = 0; row < key_rows; ++row) {
        lbl_selectNo[row]->show();
        txt_ichi[row]->show();
        txt_len[row]->show();
        cmb_sort[row]->hide();
    }
    if (cmb_type->currentText() == qt_text(type_items[type_csv_index])) {
        set_caption(lbl_ichi, QStringLiteral("並替えする列"));
        lbl_len->hide();
        for (auto* len : txt_len) len->hide();
    }
}

void frm_dravik::cmd_select_Click() {
    Fields fields = read_fields();
    const SortPlan plan = plan_sort(fields);
    auto message = plan.messages.begin();
    if (plan.default_output) {
        // The default name is in its field while the notice is up; the filled-in start
        // positions appear after it.
        txt_WriteFile->setText(qt_text(fields.WriteFile));
        services_->message(*message++);
    }
    write_fields(fields);
    for (; message != plan.messages.end(); ++message) services_->message(*message);
    if (plan.job) run_job(*plan.job);
}

void frm_dravik::run_job(const SortJob& job) {
    sorting_ = true;  // from here on a close request waits for the job to stop
    services_->busy_pointer(true);
    // Disabling the window takes the keyboard focus away and enabling it does not bring it
    // back; the control that had it gets it again afterwards.
    const QPointer<QWidget> had_focus = focusWidget();
    setEnabled(false);
    lbl_ReadCount->setText(QStringLiteral("読込件数:"));
    lbl_WriteCount->setText(QStringLiteral("書出件数:"));
    QApplication::processEvents();  // shows the window disabled

    EngineHooks hooks;
    hooks.beep = [this] { services_->beep(); };
    hooks.yield = [this] {
        services_->yield();
        if (close_requested_) throw SortCancelled{};
    };
    std::optional<std::u16string> failure;
    try {
        sort_entry_(job, hooks);
    } catch (const SortCancelled&) {
        // The window is closing; the engine has removed what it created.
    } catch (const SortError& error) {
        failure = sort_failure_message(error);
    } catch (const std::exception& error) {
        // Such as memory running out for the keys of a huge file.
        failure = std::u16string(sort_failure_title) + u"\r\n" +
                  text::from_utf8(error.what());
    }
    sorting_ = false;

    setEnabled(true);
    if (had_focus) had_focus->setFocus();
    services_->busy_pointer(false);
    if (close_requested_) {
        close();
        return;
    }
    if (failure) services_->message(*failure);
}

void frm_dravik::cmd_ReadFileOpen_Click() { mnu_readfileOpen_Click(); }
void frm_dravik::cmd_WriteFile_Click() { mnu_WriteFileOpen_Click(); }

void frm_dravik::mnu_readfileOpen_Click() {
    Fields fields = read_fields();
    if (dravik::mnu_readfileOpen_Click(fields, *dialog_, program_dir_)) write_fields(fields);
}

void frm_dravik::mnu_WriteFileOpen_Click() {
    Fields fields = read_fields();
    if (dravik::mnu_WriteFileOpen_Click(fields, *dialog_, program_dir_)) write_fields(fields);
}

void frm_dravik::mnu_Select_FileRead_Click() {
    Fields fields = read_fields();
    dravik::mnu_Select_FileRead_Click(fields, *dialog_, *services_, program_dir_);
    write_fields(fields);
}

void frm_dravik::mnu_Select_FileWrite_Click() {
    Fields fields = read_fields();
    dravik::mnu_Select_FileWrite_Click(fields, *dialog_, *services_, program_dir_);
    write_fields(fields);
}

void frm_dravik::mnu_Version_Click() {
    services_->message(version_text(version_major, version_minor, version_revision));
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
