// The Qt file dialog and services, driven headless through the modal widgets they open.
#include "gui_support.hpp"
#include "window_fixture.hpp"

#include <dravik/window/choosers.hpp>
#include <dravik/qt/qt_services.hpp>

#include <test_support.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using dravik::QtCommonDialog;
using dravik::testing::drive_modals;
using dravik::testing::ModalStep;
using dravik::testing::qt;
using dravik::testing::queue_accept;
using dravik::testing::queue_reject;
using dravik::testing::TempDir;
using dravik::testing::write_file;

// QString reads the narrow string as UTF-8, which suits the plain ASCII names that these tests add
// to their folder.
QString qt_path(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The names the dialog lists in its folder, sorted; empty while it is still reading it.
QStringList listed_names(QFileDialog* dialog) {
    // "listView" is the object name inside Qt's own form. Its model covers more than the folder,
    // so the rows are counted below the view's root index. Without a view or model the list is
    // empty, and a step that wants names asks again.
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!view || !view->model()) return {};
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    names.sort();
    return names;
}

// A step for the open-file form: `act` runs once the form is there and returns true when done.
ModalStep on_file_dialog(std::function<bool(QFileDialog*)> act) {
    // Any other modal widget yields false, so the driver asks again later. That lets a script name
    // the form as its next step while a message box is still closing.
    return [act = std::move(act)](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        return dialog != nullptr && act(dialog);
    };
}

// A step for a message box: notes its text and presses `button`.
ModalStep on_message_box(QMessageBox::StandardButton button, QString* text = nullptr,
                         QMessageBox::Icon* icon = nullptr, QString* title = nullptr) {
    // The pointers are captured by value, so what they point to must live until drive_modals
    // returns. A null pointer means that the caller does not want that detail.
    return [=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        if (text) *text = box->text();
        if (icon) *icon = box->icon();
        if (title) *title = box->windowTitle();
        QAbstractButton* press = box->button(button);
        // A box without the wanted button is rejected and the step counts as done, so the failure
        // is reported at once and not after the driver's time limit.
        if (!press) {
            ADD_FAILURE() << "no such button";
            queue_reject(box);
            return true;
        }
        // The click is queued, because a step has to return before its box closes.
        QMetaObject::invokeMethod(press, &QAbstractButton::click, Qt::QueuedConnection);
        return true;
    };
}

// ShowOpen does not return until the form is closed, so each test calls it as the action of
// drive_modals and lets a step accept or reject the form. The result is then read from the return
// value and from FileName.
class QtDialogTest : public dravik::testing::GuiTest {
protected:
    TempDir folder;
    QtCommonDialog dialog{nullptr};
};

// Qt's own texts in the open-file form and in a message box's buttons speak Japanese, as the
// window does, once the program has loaded their translation.
TEST_F(QtDialogTest, QtsOwnTextsAreJapanese) {
    // The caller owns the translator. Null means that the translation could not be loaded, and the
    // test is skipped.
    QTranslator* const texts = dravik::load_qt_translations();
    if (!texts)
        GTEST_SKIP() << "Qt's Japanese texts (qtbase_ja.qm) are not installed in "
                     << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()
                     << "; scripts/install-deps.sh installs them (qt6-translations-l10n)";
    dialog.DialogTitle = u"読込みファイル";
    dialog.InitDir = folder.path().u16string();
    QStringList buttons;
    QString name_label;
    drive_modals({on_file_dialog([&](QFileDialog* form) {
                      // The texts are collected while the form is open, as ShowOpen has finished
                      // with it by the time the checks run.
                      for (QAbstractButton* button : form->findChildren<QDialogButtonBox*>().value(0)->buttons())
                          buttons << button->text();
                      for (QLabel* label : form->findChildren<QLabel*>())
                          if (label->objectName() == QStringLiteral("fileNameLabel")) name_label = label->text();
                      queue_reject(form);
                      return true;
                  })},
                 [&] { dialog.ShowOpen(); });
    // The order of the buttons depends on the platform's style, so they are sorted before the
    // comparison.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("キャンセル"), QStringLiteral("開く(&O)")}));
    EXPECT_EQ(name_label, QStringLiteral("ファイル名(&N):"));

    // This box is never shown; its buttons have their texts as soon as it is built.
    QMessageBox box(QMessageBox::Question, QStringLiteral("dravik"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));
    // The translator works for the whole application, so it is taken out to keep Japanese texts
    // from later tests.
    QCoreApplication::removeTranslator(texts);
    delete texts;
}

TEST_F(QtDialogTest, TheFilterTextBecomesNameFiltersThatMatchEveryPattern) {
    write_file(folder / "a.txt", "");
    write_file(folder / "b.csv", "");
    write_file(folder / "c.dat", "");
    write_file(folder / "README", "");  // "*.*" matches a name without a dot too
    dialog.Filter = dravik::input_filter;
    dialog.InitDir = folder.path().u16string();
    dialog.DialogTitle = u"読込みファイル指定";

    QStringList filters, first_names, all_names;
    QString title;
    // It starts as true, so the false expected at the end can only come from ShowOpen.
    bool shown = true;
    drive_modals({on_file_dialog([&](QFileDialog* d) {
                      filters = d->nameFilters();
                      title = d->windowTitle();
                      first_names = listed_names(d);
                      // The form reads its folder in the background, so the step is repeated until
                      // both names are listed. It leaves the form open, and the next step gets the
                      // same one.
                      return first_names.size() == 2;
                  }),
                  on_file_dialog([&](QFileDialog* d) {
                      d->selectNameFilter(filters.value(1));
                      all_names = listed_names(d);
                      // Two names or fewer can still be the list of the first filter, so the step
                      // waits for the second filter to take effect.
                      if (all_names.size() < 3) return false;
                      queue_reject(d);
                      return true;
                  })},
                 [&] { shown = dialog.ShowOpen(); });

#ifdef _WIN32
    const QString all_files = QStringLiteral("全てのファイル (*.*)");
#else
    const QString all_files = QStringLiteral("全てのファイル (*)");  // Qt's "*.*" wants a dot
#endif
    // The first parentheses belong to the description in the filter text. Qt takes its patterns
    // from the last ones, where they are separated by spaces.
    EXPECT_EQ(filters, QStringList({"テキスト ファイル (*.txt*.csv) (*.txt *.csv)", all_files}));
    EXPECT_EQ(title, "読込みファイル指定");
    EXPECT_EQ(first_names, QStringList({"a.txt", "b.csv"}));
    // The sort goes by character code, which puts the capitals of README before the small letters.
    EXPECT_EQ(all_names, QStringList({"README", "a.txt", "b.csv", "c.dat"}));
    EXPECT_FALSE(shown) << "cancelled";
    EXPECT_EQ(dialog.FileName, u"");
}

TEST_F(QtDialogTest, OpensAtThePresetNameAndAcceptsANewFile) {
    std::filesystem::create_directory(folder / "sub");
    dialog.InitDir = folder.path().u16string();
    // The preset name carries its own folder, which wins over InitDir: the form opens in "sub"
    // with only "new.csv" in the name field. No such file exists, and it is accepted all the same.
    dialog.FileName = (folder / "sub" / "new.csv").u16string();
    dialog.Flags = dravik::CommonDialog::flag_hide_read_only;

    QString directory, typed;
    bool chosen = false;
    drive_modals({on_file_dialog([&](QFileDialog* d) {
                     directory = d->directory().absolutePath();
                     // The name field is found by the object name that Qt gives it in its own
                     // form.
                     if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                         typed = name->text();
                     queue_accept(d);
                     return true;
                 })},
                 [&] { chosen = dialog.ShowOpen(); });

    EXPECT_EQ(directory, qt_path(folder / "sub"));
    EXPECT_EQ(typed, "new.csv");
    EXPECT_TRUE(chosen);
    EXPECT_EQ(dialog.FileName, (folder / "sub" / "new.csv").u16string());
}

TEST_F(QtDialogTest, OpensInTheInitialFolderWithoutAPresetName) {
    dialog.InitDir = folder.path().u16string();
    QString directory;
    drive_modals({on_file_dialog([&](QFileDialog* d) {
                     directory = d->directory().absolutePath();
                     queue_reject(d);
                     return true;
                 })},
                 [&] { EXPECT_FALSE(dialog.ShowOpen()); });
    // With FileName empty, InitDir alone decides the folder.
    EXPECT_EQ(directory, qt_path(folder.path()));
}

TEST_F(QtDialogTest, FlagTwoAsksBeforeAnExistingFileIsChosen) {
    write_file(folder / "old.txt", "kept");
    dialog.InitDir = folder.path().u16string();
    dialog.FileName = (folder / "old.txt").u16string();
    dialog.Flags = dravik::CommonDialog::flag_hide_read_only | dravik::CommonDialog::flag_overwrite_prompt;

    QString question, caption;
    bool still_open = false;
    bool chosen = false;
    const auto accept_form = on_file_dialog([](QFileDialog* d) {
        queue_accept(d);
        return true;
    });
    // The script follows one ShowOpen call: accept the form, answer No, find the form still open,
    // accept it again and answer Yes. Only then does the call return.
    drive_modals({accept_form, on_message_box(QMessageBox::No, &question, nullptr, &caption),
                  on_file_dialog([&](QFileDialog* d) {
                      still_open = d->isVisible();
                      queue_accept(d);
                      return true;
                  }),
                  on_message_box(QMessageBox::Yes)},
                 [&] { chosen = dialog.ShowOpen(); });

    EXPECT_NE(question.indexOf("old.txt"), -1) << question.toStdString();
    EXPECT_TRUE(still_open) << "No goes back to the dialog";
    EXPECT_TRUE(chosen);
    EXPECT_EQ(dialog.FileName, (folder / "old.txt").u16string());

    // Without the flag nothing is asked.
    dialog.Flags = dravik::CommonDialog::flag_hide_read_only;
    // FileName still names the existing file from the first round. The script has a step for the
    // form alone, so a question would find nobody to answer it.
    drive_modals({accept_form}, [&] { chosen = dialog.ShowOpen(); });
    EXPECT_TRUE(chosen);
}

TEST_F(QtDialogTest, TheDefaultExtensionCompletesATypedName) {
    dialog.InitDir = folder.path().u16string();
    dialog.FileName = u"saved";
    // The extension is given with its dot, and the result has just one: "saved" becomes
    // "saved.ptn". The bare name is also completed with InitDir.
    dialog.DefaultExt = u".ptn";
    drive_modals({on_file_dialog([](QFileDialog* d) {
                     queue_accept(d);
                     return true;
                 })},
                 [&] { EXPECT_TRUE(dialog.ShowOpen()); });
    EXPECT_EQ(dialog.FileName, (folder / "saved.ptn").u16string());
}

// The choosers of a window share its one dialog: what one command set stays for the next.
class SharedDialogTest : public dravik::testing::WindowTest {
protected:
    TempDir folder;
    QtCommonDialog real_dialog{nullptr};
    // The base fixture makes the window first; only then can its form be given the real dialog in
    // place of the one it had.
    void SetUp() override {
        WindowTest::SetUp();
        window->form.set_dialog(real_dialog);
    }
};

TEST_F(SharedDialogTest, PropertiesStayFromOneCommandToTheNext) {
    write_file(folder / "in.csv", "");
    QStringList input_filters, output_filters;
    QString output_title;
    drive_modals({on_file_dialog([&](QFileDialog* d) {
                     input_filters = d->nameFilters();
                     // Accepting this file fills the input field, and its .csv extension also sets
                     // the type, as checked below.
                     d->selectFile(qt_path(folder / "in.csv"));
                     queue_accept(d);
                     return true;
                 })},
                 [&] { window->form.cmd_ReadFileOpen_Click(); });
    EXPECT_EQ(window->txt_ReadFile->text(), qt_path(folder / "in.csv"));
    EXPECT_EQ(window->cmb_type->currentIndex(), dravik::type_csv_index);

    drive_modals({on_file_dialog([&](QFileDialog* d) {
                     output_filters = d->nameFilters();
                     output_title = d->windowTitle();
                     queue_reject(d);
                     return true;
                 })},
                 [&] { window->form.cmd_WriteFile_Click(); });
    EXPECT_EQ(output_title, "書出しファイル指定");
    // Both forms show the same filters because they come from one dialog object, while the title
    // is the output command's own.
    EXPECT_EQ(output_filters, input_filters);
    EXPECT_EQ(window->txt_WriteFile->text(), "") << "cancelled";
}

class QtServicesTest : public dravik::testing::GuiTest {
protected:
    dravik::QtServices services{nullptr};
};

TEST_F(QtServicesTest, MessageBoxesCarryTheProgramsCaption) {
    struct Shown {
        QString text, title;
        QMessageBox::Icon icon;
    };
    // The vector has its full size from the start, since the steps keep pointers to its elements
    // and growing it could move them.
    std::vector<Shown> shown(2);
    drive_modals({on_message_box(QMessageBox::Ok, &shown[0].text, &shown[0].icon, &shown[0].title),
                  on_message_box(QMessageBox::Ok, &shown[1].text, &shown[1].icon, &shown[1].title)},
                 [&] {
                     services.message(u"一行目\r\n二行目");
                     services.message(u"情報", true);
                 });
    // The program's texts break lines with CR LF, and the box gets a plain LF.
    EXPECT_EQ(shown[0].text, "一行目\n二行目");
    EXPECT_EQ(shown[0].title, "dravik");
    // The second argument of message decides the icon: left out there is none, and with true it is
    // the information sign.
    EXPECT_EQ(shown[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(shown[1].icon, QMessageBox::Information);
    EXPECT_EQ(shown[1].title, "dravik");
}

TEST_F(QtServicesTest, TheBusyPointerIsTheHourglassUntilRestored) {
    services.busy_pointer(true);
    // Qt stacks override cursors, so two plain calls would need two restores. One false clears the
    // pointer here, which shows that a repeated true adds nothing to the stack.
    services.busy_pointer(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    services.busy_pointer(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A restore with nothing to restore has no effect.
    services.busy_pointer(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// How often is the sort command's decision; every yield takes the events that wait.
TEST_F(QtServicesTest, TheYieldProcessesTheEventsThatWait) {
    int handled = 0;
    QObject receiver;
    for (int turn = 1; turn <= 3; ++turn) {
        // A timer of 0 ms fires only once events are processed, so the count can rise only inside
        // yield. After turn 2, for example, it must be exactly 2: no event is left over for the
        // next turn.
        QTimer::singleShot(0, &receiver, [&] { ++handled; });
        services.yield();
        EXPECT_EQ(handled, turn);
    }
}

}  // namespace
