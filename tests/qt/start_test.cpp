// The window's start from the command line, its pattern commands, and whole sorts through the
// real engine.
#include "window_fixture.hpp"

#include <test_support.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using dravik::CommandLineStart;
using dravik::testing::read_file;
using dravik::testing::TempDir;
using dravik::testing::utf8;
using dravik::testing::WindowTest;
using dravik::testing::write_file;

// A pattern for a "TEXT" sort of `input` by bytes 3 to 4, then the whole record.
std::string text_pattern(const std::filesystem::path& input, const std::filesystem::path& output) {
    // Each ITEM line holds a position and a length first. The empty length of ITEM001 reaches the
    // job as 0, and the empty ITEM002 as position 0 and length 0. READFILETYPE=0 selects "TEXT".
    return "READFILE=" + input.string() + "\r\n" +
           "READFILETYPE=0\r\n"
           "RECORDLENGTH=100\r\n"
           "HYOUDAI=0\r\n"
           "ITEM000=     3,     2,00,\r\n"
           "ITEM001=     1,      ,00,\r\n"
           "ITEM002=      ,      ,00,\r\n"
           "WRITEFILE=" + output.string() + "\r\n"
           "[WRITEPATTERN]\r\n";
}

// The command line is given to the window's constructor, so the window cannot be built in SetUp as
// in the base class.
class StartTest : public WindowTest {
protected:
    TempDir folder;
    void SetUp() override {}  // each test loads the window with its own command line

    // Calling this again replaces the window but keeps the fake services and the noted jobs, so a
    // test that starts repeatedly has to clear the messages itself.
    void start(const std::filesystem::path& pattern, bool run) {
        create_window(CommandLineStart{true, run, pattern.u16string()});
    }
};

TEST_F(StartTest, AMissingPatternEndsTheProgramUnshown) {
    // A folder with a pattern's name exists but is no file; it has to count as missing just like
    // the absent name and the empty one.
    std::filesystem::create_directory(folder / "folder.ptn");
    for (const auto& name : {folder / "missing.ptn", folder / "folder.ptn", std::filesystem::path()}) {
        SCOPED_TRACE(name.string());
        services.messages.clear();
        // The run switch is given too, so the empty job list below shows that a missing pattern
        // also stops the sort.
        start(name, true);
        EXPECT_EQ(services.texts(), std::vector<std::u16string>{std::u16string(dravik::pattern_missing_message)});
        // Status 1 marks the failed start; closing the window gives 0.
        EXPECT_EQ(window->form.end_status(), 1);
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(jobs.empty());
        EXPECT_EQ(window->form.read_fields(), dravik::Fields{}) << "nothing loaded";
    }
}

TEST_F(StartTest, APatternIsLoadedWithTheTypeSwitchApplied) {
    write_file(folder / "a.ptn", text_pattern("/data/in.txt", "/data/out.txt"));
    start(folder / "a.ptn", false);

    // No status means that the program goes on and the window may be shown.
    EXPECT_FALSE(window->form.end_status().has_value());
    EXPECT_TRUE(services.messages.empty());
    EXPECT_TRUE(jobs.empty()) << "no sort without the switch";
    EXPECT_EQ(window->txt_ReadFile->text(), "/data/in.txt");
    EXPECT_EQ(window->cmb_type->currentIndex(), dravik::type_text_index);
    EXPECT_EQ(window->lbl_ichi->text(), "開始位置");
    // The window has not been shown, so isHidden is asked: it tells the control's own state, while
    // isVisible would be false in any case.
    EXPECT_FALSE(window->txt_len[0]->isHidden());
    EXPECT_EQ(window->txt_ichi[0]->text(), "3");
    EXPECT_EQ(window->txt_len[0]->text(), "2");
    EXPECT_EQ(window->txt_ichi[2]->text(), "");
    EXPECT_EQ(window->txt_pattern->text(), "") << "the start does not note the pattern's name";
    // No job ran, so this pair belongs to loading the pattern, which enters and leaves the busy
    // state by itself.
    EXPECT_EQ(services.busy_calls, (std::vector<bool>{true, false}));
}

TEST_F(StartTest, TheRunSwitchSortsBeforeTheWindowIsShown) {
    write_file(folder / "a.ptn", text_pattern("/data/in.txt", "/data/out.txt"));
    // Starts as true so that the check fails if the runner is not called. The sort happens inside
    // Form_Load, before start() returns.
    bool visible_during = true;
    while_sorting = [&](const dravik::EngineHooks&) { visible_during = window->isVisible(); };
    start(folder / "a.ptn", true);

    ASSERT_EQ(jobs.size(), 1u);
    // The row left empty in the pattern stays in the job as {0, 0, false}; the request always has
    // three keys.
    EXPECT_EQ(jobs[0], (dravik::SortRequest{dravik::FileType::text,
                                            u"/data/in.txt",
                                            u"/data/out.txt",
                                            1,
                                            {{{3, 2, false}, {1, 0, false}, {0, 0, false}}}}));
    EXPECT_FALSE(visible_during);
    EXPECT_FALSE(window->form.end_status().has_value()) << "the window opens afterwards";
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(StartTest, AnUnreadablePatternIsReportedAndNotRun) {
    // A pattern that exists but cannot be read: one without read permission or, for the
    // superuser whom permissions do not stop, a file whose every read fails.
    std::filesystem::path pattern = folder / "a.ptn";
    write_file(pattern, "READFILE=x\r\n");
    std::filesystem::permissions(pattern, std::filesystem::perms::none);
    // Opening succeeds despite the missing permission when the tests run as the superuser, so
    // another file has to take its place.
    if (std::ifstream(pattern)) {
#ifdef __linux__
        // This file opens, but reading from its beginning fails because the lowest addresses of a
        // process are not mapped.
        pattern = "/proc/self/mem";
#else
        GTEST_SKIP() << "permissions are not enforced here";
#endif
    }
    start(pattern, true);
    ASSERT_EQ(services.messages.size(), 1u);
    // Only the last part of the path is looked for, "a.ptn" or "mem" depending on the branch taken
    // above.
    EXPECT_NE(utf8(services.messages[0].text).find(pattern.filename().string()), std::string::npos);
    EXPECT_TRUE(jobs.empty());
    // Unlike a missing pattern, an unreadable one leaves the program running with its window.
    EXPECT_FALSE(window->form.end_status().has_value());
    EXPECT_FALSE(services.busy);
}

TEST_F(StartTest, ThePatternCommandsSaveAndLoadTheFields) {
    create_window();
    window->txt_ReadFile->setText("/data/in.csv");
    // The leading zeros are there to be lost: the value goes through the pattern as a number and
    // comes back as "7".
    window->txt_ichi[1]->setText("007");
    window->chk_hyoudai->setCheckState(Qt::Checked);
    const auto pattern = (folder / "saved.ptn").u16string();
    // The same answer serves both dialogs, so the load below reads the file just saved.
    dialog.answer = pattern;
    window->mnu_Select_FileWrite->trigger();
    // The menu command notes the pattern's name in this field, which loading at the start does not
    // do.
    EXPECT_EQ(window->txt_pattern->text(), QString::fromStdU16String(pattern));
    ASSERT_TRUE(std::filesystem::exists(folder / "saved.ptn"));

    // The fields are changed after saving, so the values checked below can only come from the
    // file.
    window->txt_ReadFile->setText("/data/other.csv");
    window->txt_ichi[1]->setText("");
    window->chk_hyoudai->setCheckState(Qt::Unchecked);
    window->mnu_Select_FileRead->trigger();
    EXPECT_EQ(window->txt_ReadFile->text(), "/data/in.csv");
    EXPECT_EQ(window->txt_ichi[1]->text(), "7");
    EXPECT_EQ(window->chk_hyoudai->checkState(), Qt::Checked);
    ASSERT_EQ(dialog.shown.size(), 2u);
    EXPECT_EQ(utf8(dialog.shown[0].title), "抽出パターン保管");
    EXPECT_EQ(utf8(dialog.shown[1].title), "抽出パターン読込み");
}

// Sorts through the real engine.
class EngineSortTest : public dravik::testing::GuiTest {
protected:
    // No sort runner is set in this fixture, unlike in WindowTest, so the form keeps its own and
    // real files are sorted. The window is declared last, after the services and the dialog it is
    // given.
    TempDir folder;
    dravik::testing::FakeServices services;
    dravik::testing::ScriptedDialog dialog;
    std::unique_ptr<dravik::frm_dravik> window;

    void SetUp() override {
        window = std::make_unique<dravik::frm_dravik>(dravik::testing::test_program_dir);
        services.window_enabled = [this] { return window->isEnabled(); };
        window->form.set_services(services);
        window->form.set_dialog(dialog);
        // Has to come after the services and the dialog are set, because loading can already show
        // messages.
        window->form.Form_Load();
    }
    void TearDown() override {
        // The window goes before the base class cleans up, while the services and the dialog still
        // exist.
        window.reset();
        GuiTest::TearDown();
    }
};

TEST_F(EngineSortTest, SortsACodePage932CsvFromTheWindow) {
    // 表題 / さくら / あか / いぬ in code page 932, with a header line.
    const std::string header = "\x95\x5c\x91\xe8,no\r\n";
    // All three names begin with the byte 0x82; the second bytes decide, 0xa0 before 0xa2 before
    // 0xb3, so the expected order is 2, 3, 1.
    const std::string sakura = "\x82\xb3\x82\xad\x82\xe7,1\r\n";
    const std::string aka = "\x82\xa0\x82\xa9,2\r\n";
    const std::string inu = "\x82\xa2\x82\xca,3\r\n";
    write_file(folder / "in.csv", header + sakura + aka + inu);
    window->txt_ReadFile->setText(QString::fromStdString((folder / "in.csv").string()));
    window->txt_WriteFile->setText(QString::fromStdString((folder / "out.csv").string()));
    window->chk_hyoudai->setCheckState(Qt::Checked);
    // The rows start with columns 1, 2 and 3, but the records have only two; emptying the last two
    // rows leaves column 1 as the only key.
    window->txt_ichi[1]->setText("");
    window->txt_ichi[2]->setText("");

    QTest::mouseClick(window->cmd_select, Qt::LeftButton);

    EXPECT_TRUE(services.messages.empty());
    EXPECT_EQ(read_file(folder / "out.csv"), header + aka + inu + sakura);
    EXPECT_EQ(read_file(folder / "in.csv"), header + sakura + aka + inu);
    EXPECT_EQ(services.beeps, 2);
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(EngineSortTest, AMissingInputIsReported) {
    window->txt_ReadFile->setText(QString::fromStdString((folder / "missing.csv").string()));
    window->txt_WriteFile->setText(QString::fromStdString((folder / "out.csv").string()));
    QTest::mouseClick(window->cmd_select, Qt::LeftButton);
    ASSERT_EQ(services.messages.size(), 1u);
    const std::string text = utf8(services.messages[0].text);
    // The path comes directly after the leading line, so the user sees at once which file is
    // meant.
    EXPECT_EQ(text.rfind("ソート処理に失敗しました。\r\n" + (folder / "missing.csv").string(), 0), 0u) << text;
    // A failed job must not leave an empty output file behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "out.csv"));
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(EngineSortTest, ACloseRequestLeavesInputAndOutputAsTheyWere) {
    std::string input;
    // Descending numbers, so a finished sort would have to move records, and enough of them that
    // the job does not end at once.
    for (int i = 5000; i > 0; --i) input += std::to_string(i) + ",x\r\n";
    write_file(folder / "in.csv", input);
    // Known old contents: a job that replaced or emptied the output before it was cancelled would
    // show below.
    write_file(folder / "out.csv", "old\r\n");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->txt_ReadFile->setText(QString::fromStdString((folder / "in.csv").string()));
    window->txt_WriteFile->setText(QString::fromStdString((folder / "out.csv").string()));

    // Arrives while the sort runs: the window processes events once it is busy.
    QTimer::singleShot(0, window.get(), [this] { window->close(); });
    QTest::mouseClick(window->cmd_select, Qt::LeftButton);

    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->form.end_status(), 0);
    EXPECT_TRUE(services.messages.empty());
    EXPECT_EQ(read_file(folder / "in.csv"), input);
    EXPECT_EQ(read_file(folder / "out.csv"), "old\r\n");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        left.push_back(entry.path().filename().string());
    // The directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in.csv", "out.csv"})) << "no temporary file left";
}

}  // namespace

namespace {

// A pattern whose settings under the details switch differ from their defaults ticks the switch
// when it loads, at start-up or from the menu; one with default settings leaves it as it is.
TEST_F(StartTest, APatternWithDetailedSettingsTicksTheDetailsSwitch) {
    // Each line departs from the defaults in a single setting, so a setting that the check forgets
    // shows up by itself. The empty line is the counterpart that must leave the switch off.
    const struct {
        const char* extra_line;
        bool ticks;
    } cases[] = {{"", false},
                 {"KEYTYPE001=1\r\n", true},
                 {"KEYFOLD002=4\r\n", true},
                 {"ENCODING=1\r\n", true},
                 {"KEYTYPE000=4\r\n", true},
                 {"STABLE=1\r\n", true},
                 {"UNIQUE=1\r\n", true},
                 {"ITEM002=     1,      ,01,\r\n", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra_line);
        write_file(folder / "a.ptn", std::string("READFILE=x.csv\r\n") + c.extra_line + "[WRITEPATTERN]\r\n");
        // A new window for each case, so the switch starts off and a tick from the previous case
        // cannot carry over.
        start(folder / "a.ptn", false);
        EXPECT_EQ(window->mnu_details->isChecked(), c.ticks);
        EXPECT_EQ(window->cmb_keytype[0]->isVisibleTo(window.get()), c.ticks);

        // Turned off so that a tick after the next load can only come from that load and not from
        // the start.
        if (window->form.details_shown()) window->mnu_details->trigger();  // the switch off again
        dialog.answer = (folder / "a.ptn").u16string();
        window->form.mnu_Select_FileRead_Click();
        EXPECT_EQ(window->mnu_details->isChecked(), c.ticks);
    }
}

}  // namespace
