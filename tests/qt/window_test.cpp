/*
 * Checks the main window apart from sorting: its state after loading, colours, menus, layout, tab
 * order, and the way its controls react and match the form's fields. Each test gets a freshly
 * loaded window from WindowTest, with fake services and a scripted dialog that note what they are
 * asked. Tests change a control or pass Fields to write_fields, then compare the controls and
 * read_fields(), so both directions are held in place. Tests that depend on focus, screen position
 * or closing call show_active first; the others leave the window unshown and ask isHidden or
 * isVisibleTo instead of isVisible.
 */
#include "window_fixture.hpp"

#include <dravik/window/texts.hpp>

#include <print_fields.hpp>
#include <test_support.hpp>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using dravik::testing::qt;
using dravik::testing::utf8;
using dravik::testing::WindowTest;

// The captions in list order. Comparing the whole list also fixes which index stands for which
// entry, and the fields store indexes.
QStringList items(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
}

// A window becomes active some time after show(), and until then no widget has the focus. The
// ASSERT macro needs a function returning void and leaves only this helper, not the calling test.
void show_active(QWidget* window) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

TEST_F(WindowTest, StartsWithTheDefaults) {
    const auto& w = *window;
    EXPECT_EQ(w.windowTitle(), "dravik");
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(items(w.cmb_type), QStringList({"TEXT", "CSV"}));
    EXPECT_EQ(w.cmb_type->currentIndex(), 1);
    EXPECT_EQ(w.lbl_ichi->text(), "並替えする列");
    // "CSV" is selected at the start and its keys are whole columns, so the length boxes and their
    // caption are hidden. They keep their texts all the same, which is why hidden controls are
    // checked too.
    EXPECT_TRUE(w.lbl_len->isHidden());
    EXPECT_EQ(w.lbl_len->text(), "長さ");
    EXPECT_TRUE(w.Label4->isHidden());
    EXPECT_EQ(w.Label4->text(), "並替え順");
    for (std::size_t row = 0; row < dravik::key_rows; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(w.lbl_selectNo[row]->text(), QStringLiteral("@%1").arg(row + 1));
        // The alignment also holds a vertical flag, so only the bit for the right side is tested.
        EXPECT_TRUE(w.lbl_selectNo[row]->alignment() & Qt::AlignRight);
        // Each row starts with its own number as the column: 1, 2, 3.
        EXPECT_EQ(w.txt_ichi[row]->text(), QString::number(row + 1));
        EXPECT_FALSE(w.txt_ichi[row]->isHidden());
        EXPECT_EQ(w.txt_len[row]->text(), "");
        EXPECT_TRUE(w.txt_len[row]->isHidden());
        EXPECT_EQ(items(w.cmb_sort[row]), QStringList({"昇順", "降順"}));
        EXPECT_EQ(w.cmb_sort[row]->currentIndex(), 0);
        EXPECT_TRUE(w.cmb_sort[row]->isHidden());
        EXPECT_FALSE(w.cmb_sort[row]->isEnabled());
    }
    EXPECT_EQ(w.txt_ReadFile->text(), "");
    EXPECT_EQ(w.txt_WriteFile->text(), "");
    EXPECT_EQ(w.chk_hyoudai->checkState(), Qt::Unchecked);
    EXPECT_EQ(w.chk_hyoudai->text(), "表題行有り");
    EXPECT_EQ(w.txt_RecordLength->text(), "100");
    EXPECT_TRUE(w.txt_RecordLength->isHidden());
    EXPECT_TRUE(w.lbl_RecordLength->isHidden());
    EXPECT_EQ(w.lbl_RecordLength->text(), "長さ：");
    EXPECT_TRUE(w.lbl_ReadCount->isHidden());
    EXPECT_EQ(w.lbl_ReadCount->text(), "読込件数:");
    EXPECT_TRUE(w.lbl_WriteCount->isHidden());
    EXPECT_EQ(w.lbl_WriteCount->text(), "書出件数:");
    EXPECT_TRUE(w.txt_pattern->isHidden());
    EXPECT_EQ(w.txt_pattern->text(), "");
    EXPECT_EQ(w.Frame2->title(), "並べ替え処理");
    EXPECT_EQ(w.Frame_sortkey->title(), "ソートキー");
    EXPECT_EQ(w.cmd_ReadFileOpen->text(), "読込みファイル");
    EXPECT_EQ(w.cmd_WriteFile->text(), "書出しファイル");
    EXPECT_EQ(w.cmd_select->text(), "読込みファイルをソートキーで並べかえ、書出す");
    // Holds the default values of Fields and the loaded controls together: changing a default in
    // one place only fails here.
    EXPECT_EQ(w.form.read_fields(), dravik::Fields{});
}

TEST_F(WindowTest, HasItsColours) {
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(224, 224, 224));
    EXPECT_EQ(window->Frame2->palette().color(QPalette::Window), QColor(255, 255, 192));
    // A child widget paints its window colour only when this is set, so the colour and the flag
    // are checked separately.
    EXPECT_TRUE(window->Frame2->autoFillBackground());
    EXPECT_EQ(window->Frame_sortkey->palette().color(QPalette::Window), QColor(224, 224, 224));
    EXPECT_EQ(window->chk_hyoudai->palette().color(QPalette::Window), QColor(255, 255, 192));
    // The box carries the colour of its frame but does not fill its background; the frame behind
    // it shows through.
    EXPECT_FALSE(window->chk_hyoudai->autoFillBackground());
    EXPECT_FALSE(window->lbl_ichi->autoFillBackground());  // transparent
    EXPECT_TRUE(window->lbl_ReadCount->autoFillBackground());
    EXPECT_EQ(window->lbl_ReadCount->frameShape(), QFrame::Box);
}

TEST_F(WindowTest, HasTheMenuBar) {
    const auto& w = *window;
    const QList<QAction*> bar = w.menuBar()->actions();
    // Fatal, because the entries are then taken by index.
    ASSERT_EQ(bar.size(), 4);
    EXPECT_EQ(bar[0], w.mnu_file->menuAction());
    EXPECT_EQ(w.mnu_file->title(), "ファイル(&F)");
    // The details switch stands between the file and help menus, off at start.
    EXPECT_EQ(bar[1], w.mnu_view);
    EXPECT_EQ(w.mnu_view->text(), "表示(&V)");
    // Fatal, because the next line goes through this pointer.
    ASSERT_NE(w.mnu_view->menu(), nullptr);
    EXPECT_EQ(w.mnu_view->menu()->actions().value(0), w.mnu_details);
    EXPECT_EQ(w.mnu_details->text(), "詳細設定(&D)");
    EXPECT_TRUE(w.mnu_details->isCheckable());
    EXPECT_FALSE(w.mnu_details->isChecked());
    EXPECT_EQ(bar[2], w.mnu_help);
    EXPECT_EQ(w.mnu_help->text(), "ヘルプ(&H)");
    // Without a menu of its own the entry acts as soon as it is chosen. The same holds for the
    // guide below.
    EXPECT_EQ(w.mnu_help->menu(), nullptr);
    EXPECT_TRUE(w.mnu_help->isVisible());
    // The guide, last, on F1.
    EXPECT_EQ(bar[3], w.mnu_guide);
    EXPECT_EQ(w.mnu_guide->text(), "使い方(&G)");
    EXPECT_EQ(w.mnu_guide->menu(), nullptr);
    EXPECT_TRUE(w.mnu_guide->isVisible());
    EXPECT_EQ(w.mnu_guide->shortcut(), QKeySequence(Qt::Key_F1));

    struct Item {
        QAction* action;
        const char* caption;  // nothing for a separator
        bool visible;
    };
    // The whole file menu from top to bottom, with its hidden entries, since actions() returns
    // those as well. An entry that is added, removed or moved has to be changed here too.
    const Item expected[] = {
        {w.mnu_ReadfileOpen, "読込ファイルを選択く", false},
        {w.mnu_WriteFileOpen, "書出ファイルを選択", false},
        {w.mnu_file_bar0, nullptr, false},
        {w.mnu_Select_FileRead, "抽出パターン読込み", true},
        {w.mnu_Select_FileWrite, "抽出パターン保管", true},
        {w.mnu_file_bar1, nullptr, true},
        {w.mnu_Version, "バージョン", true},
        {w.mnu_end, "終了", true},
    };
    const QList<QAction*> actions = w.mnu_file->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(expected)));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[static_cast<qsizetype>(i)], expected[i].action);
        // A missing caption stands for a separator, so this checks both directions: separators
        // where expected and nowhere else.
        EXPECT_EQ(expected[i].action->isSeparator(), expected[i].caption == nullptr);
        if (expected[i].caption) {
            EXPECT_EQ(expected[i].action->text(), expected[i].caption);
        }
        // For an action this is its own setting, so it can be asked although the window is not
        // shown.
        EXPECT_EQ(expected[i].action->isVisible(), expected[i].visible);
    }
}

TEST_F(WindowTest, OpensCentredWithTheFocusInTheInputField) {
    show_active(window.get());
    EXPECT_EQ(QApplication::focusWidget(), window->txt_ReadFile);
    const QRect screen = window->screen()->geometry();
    // The outer frame with the title bar is what has to be centred, not the client area. Its size
    // is known only once the window is on the screen.
    const QRect outer = window->frameGeometry();
    // One pixel of tolerance, because the centre of a rectangle is rounded to whole pixels when
    // its size is even.
    EXPECT_LE(std::abs(outer.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(outer.center().y() - screen.center().y()), 1);
}

TEST_F(WindowTest, TabVisitsTheControlsInItsOrder) {
    show_active(window.get());
    const auto& w = *window;
    // Returns the starting widget and one more for each step, so a full round has its first widget
    // at both ends. Each key goes to the widget that has the focus at that moment, because the
    // previous one has moved it.
    const auto visit = [&](int steps) {
        std::vector<QWidget*> seen{QApplication::focusWidget()};
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen.push_back(QApplication::focusWidget());
        }
        return seen;
    };

    // Under "CSV" the hidden length boxes are passed over.
    std::vector<QWidget*> csv_order{w.txt_ReadFile,  w.cmb_type,   w.txt_WriteFile,
                                    w.cmd_select,    w.txt_ichi[0], w.txt_ichi[1],
                                    w.txt_ichi[2],   w.cmd_WriteFile, w.cmd_ReadFileOpen,
                                    w.chk_hyoudai,   w.txt_ReadFile};
    // Ten stops, so the tenth step is back at the input field; this shows that the circle is
    // closed and that no control was missed.
    EXPECT_EQ(visit(10), csv_order);

    // Under "TEXT" the three length boxes join in, each right after its position, which makes 13
    // steps for the round.
    window->cmb_type->setCurrentIndex(dravik::type_text_index);
    window->txt_ReadFile->setFocus();
    std::vector<QWidget*> text_order{w.txt_ReadFile, w.cmb_type,    w.txt_WriteFile, w.cmd_select,
                                     w.txt_ichi[0],  w.txt_len[0],  w.txt_ichi[1],   w.txt_len[1],
                                     w.txt_ichi[2],  w.txt_len[2],  w.cmd_WriteFile,
                                     w.cmd_ReadFileOpen, w.chk_hyoudai, w.txt_ReadFile};
    EXPECT_EQ(visit(13), text_order);
}

// Where a control stands in its frame, in twips. Labels size themselves to their captions, so
// only their corner is given (width and height 0).
struct Place {
    const char* name;
    const QWidget* control;
    const QWidget* frame;
    int left, top, width, height;
};

// The numbers are twips, 15 to a pixel: Frame2 at 90, 135 with 6945 by 2355 becomes 6, 9 with 463
// by 157 pixels. All values divide by 15 without a remainder.
TEST_F(WindowTest, PlacesEveryControlAsLaidOut) {
    const auto& w = *window;
    const QWidget* client = w.centralWidget();
    std::vector<Place> places{
        {"Frame2", w.Frame2, client, 90, 135, 6945, 2355},
        {"cmd_ReadFileOpen", w.cmd_ReadFileOpen, w.Frame2, 180, 225, 1410, 330},
        {"txt_ReadFile", w.txt_ReadFile, w.Frame2, 1665, 225, 5145, 375},
        {"cmb_type", w.cmb_type, w.Frame2, 1665, 720, 1365, 300},
        {"chk_hyoudai", w.chk_hyoudai, w.Frame2, 3690, 720, 1275, 240},
        {"lbl_RecordLength", w.lbl_RecordLength, w.Frame2, 1710, 765, 0, 0},
        {"txt_RecordLength", w.txt_RecordLength, w.Frame2, 2205, 720, 915, 285},
        {"lbl_ReadCount", w.lbl_ReadCount, w.Frame2, 5265, 720, 1545, 285},
        {"cmd_WriteFile", w.cmd_WriteFile, w.Frame2, 180, 1080, 1410, 330},
        {"txt_WriteFile", w.txt_WriteFile, w.Frame2, 1665, 1080, 5145, 375},
        {"lbl_WriteCount", w.lbl_WriteCount, w.Frame2, 5265, 1530, 1545, 285},
        {"cmd_select", w.cmd_select, w.Frame2, 180, 1665, 4965, 510},
        {"Frame_sortkey", w.Frame_sortkey, client, 135, 2565, 5370, 2085},
        {"lbl_ichi", w.lbl_ichi, w.Frame_sortkey, 540, 360, 0, 0},
        {"lbl_len", w.lbl_len, w.Frame_sortkey, 1575, 360, 0, 0},
        {"Label4", w.Label4, w.Frame_sortkey, 2070, 360, 0, 0},
        {"txt_pattern", w.txt_pattern, client, 3915, 675, 1500, 330},
    };
    // The rows are 450 twips apart. The first number stands 45 twips, or 3 pixels, below the top
    // of its box (720 against 675), the other two level with theirs; the order lists stand 3
    // pixels lower than the boxes in every row.
    const int row_tops[] = {675, 1125, 1575};
    const int label_tops[] = {720, 1125, 1575};
    const int order_tops[] = {720, 1170, 1620};
    for (std::size_t row = 0; row < dravik::key_rows; ++row) {
        places.push_back({"lbl_selectNo", w.lbl_selectNo[row], w.Frame_sortkey, 270, label_tops[row], 0, 0});
        places.push_back({"txt_ichi", w.txt_ichi[row], w.Frame_sortkey, 495, row_tops[row], 780, 330});
        places.push_back({"txt_len", w.txt_len[row], w.Frame_sortkey, 1395, row_tops[row], 510, 330});
        places.push_back({"cmb_sort", w.cmb_sort[row], w.Frame_sortkey, 2025, order_tops[row], 1050, 300});
    }

    EXPECT_EQ(client->size(), QSize(483, 322));
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge.
    EXPECT_EQ(client->geometry().bottom() + 1, w.height()) << "client area below the menu bar";
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        // Geometry is relative to the parent widget, so the numbers mean something only if the
        // control sits in the expected frame.
        EXPECT_EQ(p.control->parentWidget(), p.frame);
        const QRect at = p.control->geometry();
        EXPECT_EQ(at.topLeft(), QPoint(p.left / 15, p.top / 15));
        if (p.width > 0) {
            EXPECT_EQ(at.size(), QSize(p.width / 15, p.height / 15));
        } else if (const auto* label = qobject_cast<const QLabel*>(p.control)) {
            // A label placed by its corner has to have room for its whole caption, whatever font
            // the machine supplies; fixed numbers would fail with another font.
            EXPECT_GE(at.width(), label->fontMetrics().horizontalAdvance(label->text()));
            EXPECT_GE(at.height(), label->fontMetrics().height());
        }
    }
}

// Every member of the fields goes into the control that shows it and comes back from there.
TEST_F(WindowTest, EveryFieldReachesItsControlAndComesBack) {
    const dravik::Fields fields = dravik::every_member_set();
    window->form.write_fields(fields);
    // A round trip alone would not notice two controls exchanged in both directions, as the values
    // would still come back. The checks of the single controls below close that gap.
    EXPECT_EQ(window->form.read_fields(), fields);
    const auto& w = *window;
    EXPECT_EQ(w.txt_ReadFile->text(), "/data/in.txt");
    EXPECT_EQ(w.txt_WriteFile->text(), "/data/out.txt");
    EXPECT_EQ(w.cmb_type->currentText(), "TEXT");
    EXPECT_EQ(w.txt_RecordLength->text(), "80");
    EXPECT_EQ(w.chk_hyoudai->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(w.txt_pattern->text(), "/data/job.ptn");
    EXPECT_EQ(w.cmb_encoding->currentText(), "UTF-8");
    EXPECT_TRUE(w.chk_stable->isChecked());
    EXPECT_TRUE(w.chk_unique->isChecked());
    const char* starts[] = {"5", "7", "9"};
    const char* lengths[] = {"2", "1", "4"};
    const char* types[] = {"自然順", "日付", "五十音"};
    for (std::size_t row = 0; row < dravik::key_rows; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(w.txt_ichi[row]->text(), starts[row]);
        EXPECT_EQ(w.txt_len[row]->text(), lengths[row]);
        EXPECT_EQ(w.cmb_sort[row]->currentText(), "降順");
        EXPECT_EQ(w.cmb_keytype[row]->currentText(), types[row]);
        // Each row has a different fold ticked, width, kana and case in turn, so an exchange of
        // rows or of boxes shows.
        EXPECT_EQ(w.chk_width[row]->isChecked(), row == 0);
        EXPECT_EQ(w.chk_kana[row]->isChecked(), row == 1);
        EXPECT_EQ(w.chk_case[row]->isChecked(), row == 2);
    }
}

// With the details switch on, the encoding's label shows every character beside its list, and
// the list ends with the file fields.
TEST_F(WindowTest, TheEncodingFitsBesideTheHeaderBox) {
    window->mnu_details->trigger();
    const QRect label = window->lbl_encoding->geometry();
    const QRect list = window->cmb_encoding->geometry();
    EXPECT_EQ(window->lbl_encoding->text(), "文字コード");
    // The size hint is the room that the label needs for its text; a smaller width would cut off
    // characters.
    EXPECT_GE(label.width(), window->lbl_encoding->sizeHint().width());
    EXPECT_FALSE(label.intersects(list)) << "the label ends at " << label.right() << ", the list starts at " << list.left();
    EXPECT_FALSE(label.intersects(window->chk_hyoudai->geometry()));
    EXPECT_LE(list.right(), window->txt_ReadFile->geometry().right());
    EXPECT_LE(list.right(), window->txt_WriteFile->geometry().right());
}

// The folds apply to text: the boxes of a row of numbers or dates are disabled.
TEST_F(WindowTest, TheFoldBoxesFollowTheirRowsType) {
    window->mnu_details->trigger();
    // Two helpers, because the negation of this one would already be true with a single box
    // disabled, while the tests below want all three to change together.
    const auto folds_enabled = [this](std::size_t row) {
        return window->chk_width[row]->isEnabled() && window->chk_kana[row]->isEnabled() &&
               window->chk_case[row]->isEnabled();
    };
    const auto folds_disabled = [this](std::size_t row) {
        return !window->chk_width[row]->isEnabled() && !window->chk_kana[row]->isEnabled() &&
               !window->chk_case[row]->isEnabled();
    };
    EXPECT_TRUE(folds_enabled(1));
    // Setting the index in code changes the list as a user's choice would, so the form's reaction
    // to the change is tested here, not only its state after loading.
    window->cmb_keytype[1]->setCurrentIndex(dravik::key_type_number);
    EXPECT_TRUE(folds_disabled(1));
    EXPECT_TRUE(folds_enabled(0)) << "the other rows keep theirs";
    window->cmb_keytype[1]->setCurrentIndex(dravik::key_type_date);
    EXPECT_TRUE(folds_disabled(1));
    window->cmb_keytype[1]->setCurrentIndex(dravik::key_type_text);
    EXPECT_TRUE(folds_enabled(1));

    // The second way a type can change: fields written as a whole, starting from the present ones
    // so that only the third row differs.
    dravik::Fields loaded = window->form.read_fields();
    loaded.key_type[2] = dravik::key_type_date;
    window->form.write_fields(loaded);
    EXPECT_TRUE(folds_disabled(2)) << "also when a pattern sets the type";
    window->mnu_details->trigger();
    // Row 0 still has a text type, so its boxes are disabled by the switch alone.
    EXPECT_TRUE(folds_disabled(0) && folds_disabled(2)) << "the switch off disables them all";
}

// The field counts 0 for clear, 1 for ticked and 2 for partly ticked, while Qt's own values for
// the last two are the other way round; the form has to translate and cannot cast.
TEST_F(WindowTest, TheHeaderBoxTogglesOnlyBetweenTickedAndNot) {
    dravik::Fields fields = window->form.read_fields();
    fields.header = 2;
    window->form.write_fields(fields);
    EXPECT_EQ(window->chk_hyoudai->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(window->form.read_fields().header, 2);

    // From 2 the clicks give 1, 0, 1. A box left in Qt's three-state mode would come past the
    // partly ticked state again.
    std::vector<int> after_clicks;
    for (int click = 0; click < 3; ++click) {
        QTest::mouseClick(window->chk_hyoudai, Qt::LeftButton);
        after_clicks.push_back(window->form.read_fields().header);
    }
    EXPECT_EQ(after_clicks, (std::vector<int>{1, 0, 1}));
}

TEST_F(WindowTest, TheTypeSwitchRearrangesTheRowsAndKeepsTheirValues) {
    auto& w = *window;
    dravik::Fields fields = w.form.read_fields();
    // The rows differ from each other and the last has a length without a position, so a value
    // that is moved, filled in or dropped by the switch shows in the comparison.
    fields.key_start = {u"1", u"6", u""};
    fields.key_length = {u"5", u"3", u"2"};
    w.form.write_fields(fields);

    // Takes fields by reference: each step below first changes the expected type there, and the
    // check then wants everything else unchanged.
    const auto check = [&](const char* caption, bool lengths_shown) {
        EXPECT_EQ(w.lbl_ichi->text(), caption);
        // The caption changes with the type, so the label has to be resized each time or the
        // longer text would be cut off.
        EXPECT_GE(w.lbl_ichi->width(), w.lbl_ichi->fontMetrics().horizontalAdvance(caption));
        EXPECT_EQ(!w.lbl_len->isHidden(), lengths_shown);
        // Stays hidden under both types, as do the order lists in the loop; only the lengths
        // follow the type.
        EXPECT_TRUE(w.Label4->isHidden());
        for (std::size_t row = 0; row < dravik::key_rows; ++row) {
            EXPECT_EQ(!w.txt_len[row]->isHidden(), lengths_shown);
            EXPECT_FALSE(w.txt_ichi[row]->isHidden());
            EXPECT_FALSE(w.lbl_selectNo[row]->isHidden());
            EXPECT_TRUE(w.cmb_sort[row]->isHidden());
        }
        EXPECT_TRUE(w.txt_RecordLength->isHidden());
        EXPECT_EQ(w.form.read_fields(), fields);
    };

    // As a user picks it: with the keyboard on the focused list.
    show_active(window.get());
    w.cmb_type->setFocus();
    // "CSV" is the second entry, so one step up selects "TEXT".
    QTest::keyClick(w.cmb_type, Qt::Key_Up);
    fields.type_index = dravik::type_text_index;
    check("開始位置", true);

    w.cmb_type->setCurrentIndex(dravik::type_csv_index);
    fields.type_index = dravik::type_csv_index;
    check("並替えする列", false);

    // The third way to switch: written fields must rearrange the rows as well, not just set the
    // list.
    fields.type_index = dravik::type_text_index;
    w.form.write_fields(fields);
    check("開始位置", true);
}

TEST_F(WindowTest, HelpAndVersionBoxes) {
    window->mnu_help->trigger();
    window->mnu_Version->trigger();
    // Fatal, because both messages are then read by index. Each command shows one box, in the
    // order triggered.
    ASSERT_EQ(services.messages.size(), 2u);
    EXPECT_EQ(services.messages[0].text, dravik::help_text());
    EXPECT_TRUE(services.messages[0].information_icon);
    EXPECT_EQ(utf8(services.messages[1].text), "Version 1.02.02");
    EXPECT_FALSE(services.messages[1].information_icon);
}

TEST_F(WindowTest, TheExitItemClosesTheWindow) {
    show_active(window.get());
    window->mnu_end->trigger();
    EXPECT_FALSE(window->isVisible());
    // Status 0 is the normal end; a start with a missing pattern gives 1.
    EXPECT_EQ(window->form.end_status(), 0);
}

TEST_F(WindowTest, TheInputChooserSetsTheFieldAndTheType) {
    window->txt_ReadFile->setText("/data/old.txt");
    // The unusual capitals show that the ending is recognised whatever its case.
    dialog.answer = u"/data/new.Csv";
    // Set to "TEXT" so that the change to "CSV" can be seen, as "CSV" is already the type at the
    // start.
    window->cmb_type->setCurrentIndex(dravik::type_text_index);
    QTest::mouseClick(window->cmd_ReadFileOpen, Qt::LeftButton);
    ASSERT_EQ(dialog.shown.size(), 1u);
    // The dialog opens with the name already in the field and, as the next check shows, with the
    // program's folder as its starting place.
    EXPECT_EQ(dialog.shown[0].file_name, u"/data/old.txt");
    EXPECT_EQ(dialog.shown[0].init_dir, dravik::testing::test_program_dir);
    EXPECT_EQ(window->txt_ReadFile->text(), "/data/new.Csv");
    EXPECT_EQ(window->cmb_type->currentIndex(), dravik::type_csv_index);
    EXPECT_TRUE(window->txt_len[0]->isHidden()) << "the type switch ran";

    // Without an answer the dialog counts as cancelled, and the name chosen before has to stay.
    dialog.answer.reset();
    QTest::mouseClick(window->cmd_ReadFileOpen, Qt::LeftButton);
    EXPECT_EQ(window->txt_ReadFile->text(), "/data/new.Csv");
}

TEST_F(WindowTest, TheOutputChooserSetsOnlyTheOutputField) {
    window->txt_ReadFile->setText("/data/in.csv");
    dialog.answer = u"/data/out.txt";
    // Taken before the click and compared as a whole, so a change to any other field fails. In
    // particular the type stays "CSV" although the chosen name ends in ".txt"; only the input's
    // name decides it.
    const dravik::Fields before = window->form.read_fields();
    QTest::mouseClick(window->cmd_WriteFile, Qt::LeftButton);
    dravik::Fields expected = before;
    expected.output_file = u"/data/out.txt";
    EXPECT_EQ(window->form.read_fields(), expected);
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0].flags, 6);
}

}  // namespace
