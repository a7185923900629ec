#include <dravik/qt/qt_services.hpp>

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include <dravik/engine/text.hpp>
#include <dravik/window/progress.hpp>
#include <QString>
#include <QStringList>

namespace dravik {

QString qt_text(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QTranslator* load_qt_translations() {
    auto* texts = new QTranslator(QCoreApplication::instance());
    if (!texts->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete texts;
        return nullptr;
    }
    QCoreApplication::installTranslator(texts);
    return texts;
}

namespace {

// The program's texts end their lines in CR LF; Qt breaks lines at LF alone.
QString display_text(std::u16string_view text) {
    return qt_text(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A file name pattern as Qt's dialog reads it. "*.*" is every file on Windows; elsewhere Qt
// would match only names that have a dot with it.
QString dialog_pattern(std::u16string_view pattern) {
#ifndef _WIN32
    if (pattern == u"*.*") return QStringLiteral("*");
#endif
    return qt_text(pattern);
}

// "description (*.txt *.csv)" from the patterns, which Qt reads from the last parentheses; the
// description itself may hold parentheses of its own.
QStringList name_filters(std::u16string_view filter) {
    QStringList filters;
    for (const auto& entry : parse_filter(filter)) {
        if (entry.patterns.empty()) continue;
        QStringList patterns;
        for (const auto& pattern : entry.patterns) patterns << dialog_pattern(pattern);
        filters << qt_text(entry.description) + QStringLiteral(" (") +
                       patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

// The open-file form with the question that flag 2 asks for, which QFileDialog asks only in
// its save form: choosing an existing file must be confirmed, or the dialog stays open.
class OpenFileDialog : public QFileDialog {
public:
    OpenFileDialog(QWidget* parent, const QString& title, bool overwrite_prompt)
        : QFileDialog(parent, title), overwrite_prompt_(overwrite_prompt) {}

    void accept() override {
        if (overwrite_prompt_) {
            const QStringList chosen = selectedFiles();
            const QFileInfo file(chosen.value(0));
            if (file.exists() && !file.isDir()) {
                const auto answer = QMessageBox::question(
                    this, windowTitle(),
                    QStringLiteral("%1 は既に存在します。\n上書きしますか?").arg(file.fileName()),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
                if (answer != QMessageBox::Yes) return;
            }
        }
        QFileDialog::accept();
    }

private:
    bool overwrite_prompt_;
};

}  // namespace

void QtServices::message(std::u16string_view text, bool information_icon) {
    QMessageBox box(information_icon ? QMessageBox::Information : QMessageBox::NoIcon,
                    QStringLiteral("dravik"), display_text(text), QMessageBox::Ok, parent_);
    box.exec();
}

void QtServices::busy_pointer(bool on) {
    if (on == busy_) return;
    busy_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtServices::beep() { QApplication::beep(); }

void QtServices::yield() { QApplication::processEvents(); }

bool QtServices::open_document(const std::filesystem::path& file) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(qt_text(text::path_text(file))));
}

ProgressWindow::ProgressWindow(QWidget* owner) : QDialog(nullptr) {
    // Not a child of the main window: the sort disables that, and its children with it.
    setObjectName(QStringLiteral("frm_progress"));
    setWindowTitle(qt_text(progress_caption));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    lbl_phase = new QLabel(this);
    progress_bar = new QProgressBar(this);
    progress_bar->setRange(0, 100);
    cmd_cancel = new QPushButton(qt_text(cancel_caption), this);
    layout->addWidget(lbl_phase);
    layout->addWidget(progress_bar);
    layout->addWidget(cmd_cancel, 0, Qt::AlignHCenter);
    connect(cmd_cancel, &QPushButton::clicked, this, [this] { reject(); });
    setMinimumWidth(280);
    if (owner) {
        adjustSize();
        move(owner->frameGeometry().center() - rect().center());
    }
}

void ProgressWindow::show_progress(std::u16string_view phase, int percent) {
    lbl_phase->setText(qt_text(phase));
    progress_bar->setValue(percent);
    if (!isVisible()) {
        show();
        cmd_cancel->setFocus();
    }
}

void QtServices::show_progress(std::u16string_view phase, int percent) {
    if (!progress_) progress_ = std::make_unique<ProgressWindow>(parent_);
    progress_->show_progress(phase, percent);
}

void QtServices::hide_progress() {
    progress_.reset();
    // The progress window had the activation; the main window takes it back for its focus.
    if (parent_) parent_->activateWindow();
}

bool QtCommonDialog::ShowOpen() {
    OpenFileDialog dialog(parent_, qt_text(DialogTitle), (Flags & flag_overwrite_prompt) != 0);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The filter list shows the descriptions as they are written.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // a typed name of a new file is accepted
    const QStringList filters = name_filters(Filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    std::u16string_view extension(DefaultExt);
    if (!extension.empty() && extension.front() == u'.') extension.remove_prefix(1);
    dialog.setDefaultSuffix(qt_text(extension));
    if (!InitDir.empty()) dialog.setDirectory(qt_text(InitDir));
    // A preset name with a folder opens that folder, as it does in the system's dialog.
    if (!FileName.empty()) dialog.selectFile(qt_text(FileName));

    if (dialog.exec() != QDialog::Accepted) return false;
    FileName = dialog.selectedFiles().value(0).toStdU16String();
    return true;
}

}  // namespace dravik
