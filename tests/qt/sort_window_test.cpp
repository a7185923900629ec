// The sort command as the window runs it: messages, fields written back, the busy state and
// the job handed to the sort entry.
#include "window_fixture.hpp"

#include <test_support.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using dravik::testing::utf8;
using dravik::testing::WindowTest;

// The sort starts from the window's own controls and ends in the runner of the base class, which
// notes the request in jobs, calls while_sorting if it is set and returns job_result. That runner
// opens no file, so the paths in these tests need not exist.
class SortCommandTest : public WindowTest {
protected:
    // The click is delivered synchronously: when this returns, the command and its job have run to
    // the end, so checks can follow at once and while_sorting may refer to locals of the test.
    void press_sort() { QTest::mouseClick(window->cmd_select, Qt::LeftButton); }

    void set_rows(std::array<const char*, 3> ichi, std::array<const char*, 3> len) {
        for (std::size_t row = 0; row < dravik::key_rows; ++row) {
            window->txt_ichi[row]->setText(QString::fromUtf8(ichi[row]));
            window->txt_len[row]->setText(QString::fromUtf8(len[row]));
        }
    }

    // Converted to UTF-8 so that the texts compare directly with the literals in this file.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& m : services.messages) texts.push_back(utf8(m.text));
        return texts;
    }
};

// Both file names are empty at the start, yet only the input is asked for: its check comes first
// and ends the command before the default output name is set.
TEST_F(SortCommandTest, WithoutAnInputItOnlyAsks) {
    press_sort();
    EXPECT_EQ(messages(), std::vector<std::string>{"読込むファイルを指定してください。"});
    EXPECT_FALSE(services.messages[0].information_icon);
    EXPECT_TRUE(jobs.empty());
    EXPECT_TRUE(services.busy_calls.empty());
    EXPECT_TRUE(window->isEnabled());
}

// Empty positions are filled from the lengths before them: row one starts at 1, row two at 1 + 5 =
// 6, row three at 6 + 3 = 9.
TEST_F(SortCommandTest, WritesDefaultsBackAndHandsTheJobOver) {
    window->txt_ReadFile->setText("/data/in.txt");
    window->cmb_type->setCurrentIndex(dravik::type_text_index);
    window->chk_hyoudai->setCheckState(Qt::Checked);
    set_rows({"", "", ""}, {"5", "3", "2"});
    // The order lists are hidden and disabled in a freshly loaded window, but their values are
    // still read: this one gives the second key its true.
    window->cmb_sort[1]->setCurrentIndex(1);
    // The notice comes with the default name in its field, before the positions are filled.
    QString output_at_notice, position_at_notice = QStringLiteral("unset");
    // Runs while the notice is up, so it catches the fields between two steps of the command. The
    // position starts as "unset" because the expected value is empty, which a callback that did
    // not run would otherwise satisfy.
    services.on_message = [&] {
        output_at_notice = window->txt_WriteFile->text();
        position_at_notice = window->txt_ichi[0]->text();
    };

    press_sort();

    EXPECT_EQ(messages(), std::vector<std::string>{
                              "書き出しファイル名が空白だったのでデフォルトファイル名を設定しました。"});
    EXPECT_EQ(output_at_notice, "/data/tmp.txt");
    EXPECT_EQ(position_at_notice, "");
    EXPECT_EQ(window->txt_WriteFile->text(), "/data/tmp.txt");
    EXPECT_EQ(window->txt_ichi[0]->text(), "1");
    EXPECT_EQ(window->txt_ichi[1]->text(), "6");
    EXPECT_EQ(window->txt_ichi[2]->text(), "9");
    ASSERT_EQ(jobs.size(), 1u);
    // The fourth member is 2 because the header box is ticked; a job without a header line carries
    // 1 there, as the pattern with HYOUDAI=0 in start_test.cpp shows.
    EXPECT_EQ(jobs[0], (dravik::SortRequest{dravik::FileType::text,
                                            u"/data/in.txt",
                                            u"/data/tmp.txt",
                                            2,
                                            {{{1, 5, false}, {6, 3, true}, {9, 2, false}}}}));
}

TEST_F(SortCommandTest, IsBusyWhileTheJobRuns) {
    window->txt_ReadFile->setText("/data/in.csv");
    window->txt_WriteFile->setText("/data/out.csv");
    // Counts as an earlier sort would leave them, to show that the numbers are gone before the
    // runner starts.
    window->lbl_ReadCount->setText("読込件数:12");
    window->lbl_WriteCount->setText("書出件数:12");
    // Both flags start with the opposite of what is expected, so the test also fails if the runner
    // is not reached.
    bool enabled_during = true;
    bool busy_during = false;
    QString counts_during;
    while_sorting = [&](const dravik::EngineHooks& hooks) {
        // The menu bar is asked as well, since a command chosen there during the job would be just
        // as unwelcome; one of the two being enabled is enough to fail.
        enabled_during = window->isEnabled() || window->menuBar()->isEnabled();
        busy_during = services.busy;
        counts_during = window->lbl_ReadCount->text() + window->lbl_WriteCount->text();
        // The window takes its events right after each phase.
        hooks.phase_finished(dravik::Phase::scan);
        hooks.yield();
        hooks.phase_finished(dravik::Phase::write);
        hooks.yield();
    };

    press_sort();

    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_FALSE(enabled_during);
    EXPECT_TRUE(busy_during);
    EXPECT_EQ(counts_during, "読込件数:書出件数:");
    // Two phases are reported but one beep is expected, so not every phase beeps. A whole sort
    // through the real engine in start_test.cpp gives two.
    EXPECT_EQ(services.beeps, 1);
    EXPECT_EQ(services.yields, 2);
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(services.busy_calls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(services.messages.empty()) << "success is never reported";
}

// The boxes under the details switch go into the job as the user ticks them; after a job that
// removes duplicates a message says how many went, the window usable again.
TEST_F(SortCommandTest, TheBoxesForEqualKeysGoIntoTheJobAndTheRemovedRecordsAreTold) {
    window->txt_ReadFile->setText("/data/in.csv");
    window->txt_WriteFile->setText("/data/out.csv");
    window->mnu_details->trigger();
    // The window is not shown here, so isVisible would be false for every control; isVisibleTo
    // tells whether the box would appear along with the window.
    ASSERT_TRUE(window->chk_stable->isVisibleTo(window.get()));
    EXPECT_EQ(window->chk_stable->text(), "同じキーは元の順");
    EXPECT_EQ(window->chk_unique->text(), "重複を除く");
    // Stays at 2 for all cases. The first case has duplicates kept and expects no message, which
    // shows that the message depends on the box and not on this number alone.
    job_result.removed = 2;
    // The cases build on each other, as each click toggles one box and the ticks carry over:
    // stable alone, then both, then unique alone. Their order cannot be changed without changing
    // the expected values.
    const struct {
        QCheckBox* box;
        bool stable, unique;
        std::vector<std::string> messages;
    } cases[] = {
        {window->chk_stable, true, false, {}},
        {window->chk_unique, true, true, {"重複するレコードを2件除きました。"}},
        {window->chk_stable, false, true, {"重複するレコードを2件除きました。"}},
    };
    for (const auto& c : cases) {
        services.messages.clear();
        jobs.clear();
        // click() does nothing on a disabled box, so this also needs the details switch turned on
        // above.
        c.box->click();
        press_sort();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].stable, c.stable);
        EXPECT_EQ(jobs[0].unique, c.unique);
        EXPECT_EQ(messages(), c.messages);
        for (const auto& shown : services.messages) {
            EXPECT_TRUE(shown.information_icon);
            // The fake notes this at the moment of the message, through the callback set by the
            // fixture; looking at the window afterwards would not show the order of the two steps.
            EXPECT_TRUE(shown.window_enabled);
        }
    }
}

TEST_F(SortCommandTest, AFailureIsReportedWithTheWindowUsableAgain) {
    window->txt_ReadFile->setText("/data/missing.csv");
    window->txt_WriteFile->setText("/data/out.csv");
    while_sorting = [](const dravik::EngineHooks&) {
        throw dravik::SortError(dravik::FileOperation::open_input, "/data/missing.csv",
                                std::make_error_code(std::errc::no_such_file_or_directory));
    };

    press_sort();

    ASSERT_EQ(services.messages.size(), 1u);
    const auto& shown = services.messages[0];
    const std::string text = utf8(shown.text);
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // leading line.
    EXPECT_EQ(text.rfind("ソート処理に失敗しました。\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("/data/missing.csv"), std::string::npos) << text;
    // The busy state has to be left before the message appears, not after it is closed.
    EXPECT_TRUE(shown.window_enabled);
    EXPECT_FALSE(shown.busy);
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(window->txt_WriteFile->text(), "/data/out.csv");
}

// std::bad_alloc is not a SortError, so the command must catch more than its own error type. An
// exception that left the handler would pass through Qt's event delivery, which does not support
// that.
TEST_F(SortCommandTest, OtherFailuresAreReportedToo) {
    window->txt_ReadFile->setText("/data/huge.csv");
    while_sorting = [](const dravik::EngineHooks&) { throw std::bad_alloc(); };

    press_sort();

    ASSERT_EQ(services.messages.size(), 2u);  // the default output name, then the failure
    EXPECT_EQ(utf8(services.messages[1].text).rfind("ソート処理に失敗しました。\r\n", 0), 0u);
    EXPECT_TRUE(window->isEnabled());
    EXPECT_FALSE(services.busy);
}

TEST_F(SortCommandTest, RefusesBadKeyNumbersBeforeTheBusyState) {
    struct Refusal {
        int type;
        std::array<const char*, 3> ichi, len;
        const char* message;
    };
    // The first entry is a number below the permitted range, the second a well-formed one too
    // large for a 32-bit int. The second is a position under "CSV", so the limit is not tied to
    // the text type.
    const Refusal refusals[] = {
        {dravik::type_text_index, {"1", "", ""}, {"-2", "", ""},
         "ソートキーの長さには0以上の数値を指定して下さい。"},
        {dravik::type_csv_index, {"99999999999", "", ""}, {"", "", ""},
         "ソートキーの数値が大きすぎます。"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.message);
        services.messages.clear();
        // Every field is set again on each pass because the window is shared. With the output name
        // filled, no notice about a default name mixes with the refusal.
        window->txt_ReadFile->setText("/data/in.txt");
        window->txt_WriteFile->setText("/data/out.txt");
        window->cmb_type->setCurrentIndex(refusal.type);
        set_rows(refusal.ichi, refusal.len);
        press_sort();
        EXPECT_EQ(messages(), std::vector<std::string>{refusal.message});
        EXPECT_TRUE(services.messages[0].window_enabled);
    }
    // Neither list is cleared in the loop, so these two checks cover both refusals.
    EXPECT_TRUE(jobs.empty());
    EXPECT_TRUE(services.busy_calls.empty());
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(SortCommandTest, TheTextRuleRefusesAndKeepsTheFilledPositions) {
    window->txt_ReadFile->setText("/data/in.txt");
    window->cmb_type->setCurrentIndex(dravik::type_text_index);
    // The first row lacks its position, the other two their lengths. One row without a length is
    // accepted, as the pattern in start_test.cpp shows; here there are two.
    set_rows({"", "2", "3"}, {"4", "", ""});
    press_sort();
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "書き出しファイル名が空白だったのでデフォルトファイル名を設定しました。",
                              "ソートキーの長さを指定して下さい。\r\n"
                              "0を指定するとレコード全体がキーになりますが、指定できるのは1項目だけです。"}));
    // The refusal comes after the fields were written back and does not undo that: both the
    // position and the default name stay.
    EXPECT_EQ(window->txt_ichi[0]->text(), "1");
    EXPECT_EQ(window->txt_WriteFile->text(), "/data/tmp.txt");
    EXPECT_TRUE(jobs.empty());
}

TEST_F(SortCommandTest, ACloseRequestDuringTheSortCancelsItAndEnds) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->txt_ReadFile->setText("/data/in.csv");
    window->txt_WriteFile->setText("/data/out.csv");
    int yields_after_close = 0;
    bool unwound = false;
    while_sorting = [&](const dravik::EngineHooks& hooks) {
        // The destructor runs however the job is left, so the flag shows that its stack was
        // cleaned up when it was cancelled.
        struct Unwinding {
            bool& flag;
            ~Unwinding() { flag = true; }
        } unwinding{unwound};
        // A yield before the request returns normally; cancelling starts with the close below.
        hooks.yield();
        window->close();
        EXPECT_TRUE(window->isVisible()) << "the window waits for the job to stop";
        // The first yield is expected to throw, so the increment is not reached and the count
        // stays 0. The bound of 3 keeps the test from hanging if cancelling fails.
        for (; yields_after_close < 3; ++yields_after_close) hooks.yield();
    };

    press_sort();

    EXPECT_TRUE(unwound);
    EXPECT_EQ(yields_after_close, 0) << "cancelled at the first yield after the request";
    EXPECT_FALSE(window->isVisible());
    // A cancelled sort ends the program with status 0 and, as the next check shows, is not
    // reported as a failure.
    EXPECT_EQ(window->form.end_status(), 0);
    EXPECT_TRUE(services.messages.empty());
    EXPECT_FALSE(services.busy);
}

// The window is disabled while the job runs, which takes the keyboard focus away; afterwards it
// is where it was, so that a keyboard user can go on.
TEST_F(SortCommandTest, TheFocusReturnsWhereItWasAfterTheSort) {
    struct Case {
        const char* what;
        std::function<void()> prepare;  // the job, or what stops it before it runs
        bool from_the_button;           // started with the space key on the sort button
    };
    const Case cases[] = {
        {"a sort started from the button", [] {}, true},
        {"a sort started with the focus in a field", [] {}, false},
        {"a failed sort",
         [&] {
             while_sorting = [](const dravik::EngineHooks&) {
                 throw dravik::SortError(dravik::FileOperation::open_input, "/data/in.csv");
             };
         },
         true},
        {"a refused sort", [&] { window->txt_len[0]->setText("-2"); }, true},
    };
    window->show();
    // QApplication::focusWidget() gives a widget only while a window of the program is active, so
    // showing it is not enough.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->txt_ReadFile->setText("/data/in.txt");
        window->txt_WriteFile->setText("/data/out.txt");
        window->cmb_type->setCurrentIndex(dravik::type_text_index);
        set_rows({"1", "", ""}, {"2", "", ""});
        // The failed case leaves its throwing callback behind; without this the refused case would
        // inherit it. The reset has to come before prepare(), which may set the callback or a
        // field anew.
        while_sorting = nullptr;
        services.messages.clear();
        c.prepare();
        // The cast gives both branches a common type, since the two controls are of different
        // classes.
        QWidget* const focused = c.from_the_button ? static_cast<QWidget*>(window->cmd_select)
                                                   : window->txt_WriteFile;
        focused->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focused);
        // The space key presses the focused button. Calling the form directly starts the sort
        // without a click that could move the focus out of the field.
        if (c.from_the_button)
            QTest::keyClick(window->cmd_select, Qt::Key_Space);
        else
            window->form.cmd_select_Click();
        EXPECT_TRUE(window->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), focused);
    }
}

}  // namespace
