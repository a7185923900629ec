// The preview window, the progress window and dropped files, as the Qt window runs them.
#include "window_fixture.hpp"

#include <dravik/qt/preview_window.hpp>
#include <dravik/qt/qt_services.hpp>

#include <test_support.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

namespace {

using dravik::testing::qt;
using dravik::testing::read_file;
using dravik::testing::TempDir;
using dravik::testing::WindowTest;
using dravik::testing::write_file;

// Each test types into the main window's fields as a user would and checks the preview that
// results. The preview is redrawn after the change has returned, from the event loop, so a test
// waits with status_shows or qWaitFor before it reads preview(). The folder is fresh for each
// test, so its listing holds just what the test and the job put there.
class PreviewWindowTest : public WindowTest {
protected:
    // Key clicks and focus checks need the window to be active, not merely shown, so this waits
    // for activation.
    void show_window() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Waits for the preview's status line to hold `text`.
    bool status_shows(const QString& text) {
        // The wait runs the event loop, so the redraw can happen meanwhile, and gives up with
        // false after 5000 ms. The match is on a part of the text: "2件を表示" is also found in
        // "12件を表示".
        return QTest::qWaitFor([&] { return window->preview_window->lbl_status->text().contains(text); }, 5000);
    }

    // The names in the test's folder, to see that a job left nothing of its own behind.
    std::set<std::string> listing() const {
        // Bare names in a set, so that neither the folder's path nor the order of the directory
        // iterator matters to a comparison. Subfolders are named but not entered.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    TempDir dir;
};

TEST_F(PreviewWindowTest, TheViewMenuItemAndF5ShowAndHideIt) {
    show_window();
    ASSERT_NE(window->mnu_preview, nullptr);
    // value(1) is the menu's second entry, and null rather than an out-of-range access when the
    // menu is shorter.
    EXPECT_EQ(window->mnu_view->menu()->actions().value(1), window->mnu_preview);
    EXPECT_EQ(window->mnu_preview->text(), "プレビュー(&P)");
    EXPECT_EQ(window->mnu_preview->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_FALSE(window->preview_window->isVisible());

    QTest::keyClick(window.get(), Qt::Key_F5);
    ASSERT_TRUE(window->preview_window->isVisible());
    EXPECT_EQ(window->preview_window->windowTitle(), "プレビュー");
    EXPECT_TRUE(window->mnu_preview->isChecked());
    // The screen here is narrower than the two windows side by side.
    const QRect area = window->screen()->availableGeometry();
    // With room for both windows side by side the next check would prove little, so the test stops
    // here on a wider screen.
    ASSERT_LT(area.width(), window->frameGeometry().width() + window->preview_window->frameGeometry().width() + 8);
    EXPECT_TRUE(area.contains(window->preview_window->frameGeometry()))
        << "within the screen's " << area.width() << " x " << area.height();
    // F5 is a shortcut of the main window's menu and the preview may have become active when it
    // was shown, so the main window is activated again before the key.
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_FALSE(window->preview_window->isVisible());

    window->mnu_preview->trigger();
    ASSERT_TRUE(window->preview_window->isVisible());
    // This time the preview is closed by itself and not through the item, whose tick has to
    // follow.
    window->preview_window->close();
    EXPECT_FALSE(window->preview_window->isVisible());
    EXPECT_FALSE(window->mnu_preview->isChecked()) << "closing it unticks the item";
}

TEST_F(PreviewWindowTest, FollowsTheFieldsAndTheSortedSwitch) {
    write_file(dir / "in.txt", "b2\r\na1\r\n");
    window->txt_ReadFile->setText(qt((dir / "in.txt").u16string()));
    window->cmb_type->setCurrentIndex(dravik::type_text_index);
    window->txt_ichi[0]->setText("1");
    window->txt_len[0]->setText("1");
    // Emptying the other two positions leaves the first row as the only key.
    window->txt_ichi[1]->setText("");
    window->txt_ichi[2]->setText("");
    window->mnu_preview->trigger();
    ASSERT_TRUE(status_shows("2件を表示"));
    const dravik::Preview& preview = window->preview_window->preview();
    EXPECT_EQ(preview.ruler, u"..");
    // Positions are typed from 1, while a UnitRange counts from 0 and excludes its end: position 1
    // with length 1 is {0, 1}, and position 2 below is {1, 2}.
    EXPECT_EQ(preview.records[0].keys[0], (dravik::UnitRange{0, 1}));
    EXPECT_TRUE(window->txt_ichi[1]->text().isEmpty()) << "the positions stay as typed";

    window->txt_ichi[0]->setText("2");
    // preview() is asked anew on every turn, and the size is tested before records[0] is read,
    // since the list may not be filled at that moment.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return window->preview_window->preview().records.size() == 2 &&
               window->preview_window->preview().records[0].keys[0] == dravik::UnitRange{1, 2};
    }, 5000)) << "redrawn after the change";

    window->preview_window->chk_sorted->setChecked(true);
    EXPECT_EQ(window->preview_window->lbl_sorted->text(), "全2件の並べ替え") << "the sample is the whole file";
    // The order holds indexes into the records as the file has them. The keys are now "2" and "1",
    // so record 1 ("a1") comes before record 0 ("b2").
    EXPECT_EQ(window->preview_window->preview().order(true), (std::vector<std::size_t>{1, 0}));

    window->txt_len[0]->setText("");
    window->txt_ichi[1]->setText("1");  // two rows without a length: refused
    EXPECT_TRUE(status_shows("ソートキーの長さを指定して下さい。"));
}

// The header line is drawn on the header's colour, which the legend names, without the keys'
// marks; the records below it have theirs.
TEST_F(PreviewWindowTest, DrawsTheHeaderLinePlainlyOnItsOwnColour) {
    write_file(dir / "in.csv", "head,x\r\nb,1\r\na,2\r\n");
    window->txt_ReadFile->setText(qt((dir / "in.csv").u16string()));
    window->txt_ichi[0]->setText("1");
    window->txt_ichi[1]->setText("");
    window->txt_ichi[2]->setText("");
    window->chk_hyoudai->setCheckState(Qt::Checked);
    window->mnu_preview->trigger();
    // The count takes in the header line: one header and two records make three.
    ASSERT_TRUE(status_shows("3件を表示"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->preview_window->preview().has_header(); }, 5000));
    EXPECT_TRUE(window->preview_window->lbl_header->isVisibleTo(window->preview_window));
    EXPECT_EQ(window->preview_window->lbl_header->text(), " 表題 ");
    // Which pixel rows of the records show the header's colour, and which the first key's.
    const QImage image = window->preview_window->findChild<QScrollArea*>()->widget()->grab().toImage();
    // Pixels are compared for exact equality, so the blended edges of the letters count as neither
    // colour.
    const auto colour = [](dravik::form::Colour c) { return qRgb(c.red, c.green, c.blue); };
    // last_header starts above the image and first_key below it, so the first row found replaces
    // either.
    int header_rows = 0, key_rows = 0, last_header = -1, first_key = image.height();
    for (int y = 0; y < image.height(); ++y) {
        bool header = false, key = false;
        for (int x = 0; x < image.width(); ++x) {
            header = header || image.pixel(x, y) == colour(dravik::header_colour);
            key = key || image.pixel(x, y) == colour(dravik::key_colours[0]);
        }
        EXPECT_FALSE(header && key) << "row " << y;
        // The comma keeps both updates under the one if. As y only grows, last_header ends as the
        // lowest header row, while min keeps the topmost key row.
        if (header) ++header_rows, last_header = y;
        if (key) ++key_rows, first_key = std::min(first_key, y);
    }
    // Both counts are needed: with no coloured row at all, -1 would still be less than the image's
    // height and the comparison below would pass.
    EXPECT_GT(header_rows, 0);
    EXPECT_GT(key_rows, 0);
    EXPECT_LT(last_header, first_key) << "the header line on top";

    window->chk_hyoudai->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->preview_window->preview().has_header(); }, 5000));
    EXPECT_FALSE(window->preview_window->lbl_header->isVisibleTo(window->preview_window));
}

TEST_F(PreviewWindowTest, ASlowJobShowsTheProgressWindowAndItsCancelLeavesTheFiles) {
    std::string input;
    // 7919 and 3000 share no factor, so every number from 0 to 2999 occurs once, in mixed order:
    // 0, 1919, 838 and so on.
    for (int i = 0; i < 3000; ++i) input += std::to_string((i * 7919) % 3000) + ",x\r\n";
    write_file(dir / "in.csv", input);
    write_file(dir / "out.csv", "old");
    dravik::QtServices qt_services(window.get());
    window->form.set_services(qt_services);
    window->form.set_sort_runner([](const dravik::SortRequest& request, const dravik::EngineHooks& hooks) {
        dravik::EngineHooks slowed = hooks;
        // A millisecond of sleep at each yield stretches the job so that the progress window has
        // time to appear. The lambda calls the original hooks.yield, as slowed.yield would call
        // itself. The reference stays valid because run_sort returns before hooks goes away.
        slowed.yield = [&hooks] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            hooks.yield();
        };
        return dravik::run_sort(request, slowed);
    });
    window->txt_ReadFile->setText(qt((dir / "in.csv").u16string()));
    window->txt_WriteFile->setText(qt((dir / "out.csv").u16string()));
    show_window();
    window->txt_WriteFile->setFocus();

    QString title, phase, cancel;
    bool bar_seen = false;
    dravik::testing::drive_modals(
        {[&](QWidget* modal) {
            title = modal->windowTitle();
            phase = modal->findChild<QLabel*>()->text();
            bar_seen = modal->findChild<QProgressBar*>() != nullptr;
            cancel = modal->findChild<QPushButton*>()->text();
            QTest::keyClick(modal, Qt::Key_Escape);
            return true;
        }},
        [&] { window->form.cmd_select_Click(); });
    EXPECT_EQ(title, "並べ替え中");
    // Which phase is running when the window appears depends on timing, so each of the three is
    // accepted.
    EXPECT_TRUE(phase == "読込み" || phase == "並べ替え" || phase == "書出し") << phase.toStdString();
    EXPECT_TRUE(bar_seen);
    EXPECT_EQ(cancel, "中止");
    EXPECT_EQ(qt_services.progress_window(), nullptr) << "gone after the job";
    EXPECT_EQ(read_file(dir / "in.csv"), input);
    EXPECT_EQ(read_file(dir / "out.csv"), "old");
    // A temporary file left by the cancelled job would show up here as a third name.
    EXPECT_EQ(listing(), (std::set<std::string>{"in.csv", "out.csv"}));
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == window->txt_WriteFile; }, 5000))
        << "the focus is back where it was";
    // qt_services is local to this test, so the form gets the fixture's services back before it is
    // destroyed.
    window->form.set_services(services);
}

TEST_F(PreviewWindowTest, ADropSetsTheFieldOfItsTarget) {
    show_window();
    write_file(dir / "drop.ptn", "");
    // Both events go to the main window, not to the target, which is told only by the position of
    // its centre in window coordinates. sendEvent returns after the handling, so data outlives its
    // use. The files need not exist for their paths to reach a field.
    const auto drop = [&](QWidget* target, const std::vector<std::string>& names) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& name : names) urls << QUrl::fromLocalFile(QString::fromStdString((dir / name).string()));
        data.setUrls(urls);
        const QPoint at = target->mapTo(window.get(), target->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    };
    const auto path = [&](const char* name) { return qt((dir / name).u16string()); };

    drop(window->txt_WriteFile, {"sorted.csv"});
    EXPECT_EQ(window->txt_WriteFile->text(), path("sorted.csv"));
    EXPECT_TRUE(window->txt_ReadFile->text().isEmpty());

    window->cmb_type->setCurrentIndex(dravik::type_csv_index);
    // The type was set to CSV just before, so the change to text must come from the drop. The
    // capital extension counts as .txt, and a drop on a button goes to the input field.
    drop(window->cmd_select, {"data.TXT"});
    EXPECT_EQ(window->txt_ReadFile->text(), path("data.TXT"));
    EXPECT_EQ(window->cmb_type->currentIndex(), dravik::type_text_index);

    drop(window->txt_ReadFile, {"a.csv", "b.csv"});
    EXPECT_EQ(window->txt_ReadFile->text(), path("data.TXT")) << "several files are refused";
    // The refusal is the first message of the whole test, so the single drops before it raised
    // none.
    ASSERT_EQ(services.messages.size(), 1u);

    drop(window->txt_WriteFile, {"drop.ptn"});
    EXPECT_EQ(window->txt_pattern->text(), path("drop.ptn")) << "a pattern is loaded wherever it lands";
    EXPECT_EQ(window->txt_WriteFile->text(), path("sorted.csv"));
}

}  // namespace
