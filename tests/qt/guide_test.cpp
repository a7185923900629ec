// The guide from the window: the menu item and F1 open the guide beside the program through the
// services, or say where they looked; the message box of the window's own services names the
// places and leaves the window usable; the Qt service hands the file to the desktop.
#include "gui_support.hpp"
#include "fakes.hpp"
#include "guide_cases.hpp"

#include <dravik/engine/text.hpp>
#include <dravik/qt/frm_dravik.hpp>
#include <dravik/qt/qt_services.hpp>
#include <dravik/window/texts.hpp>

#include <test_support.hpp>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

using dravik::frm_dravik;
using dravik::testing::drive_modals;
using dravik::testing::FakeServices;
using dravik::testing::qt;
using dravik::testing::queue_accept;
using dravik::testing::TempDir;
using dravik::testing::utf8;

class GuideTest : public dravik::testing::GuiTest {
protected:
    TempDir dir;
    std::filesystem::path program_dir = dir / "bin";
    std::filesystem::path guide = program_dir / dravik::text::file_path(u"使い方.html");
    std::filesystem::path package_guide = dir / "share" / "doc" / "dravik" / "guide.html";
    FakeServices services;  // for the tests that put it in; outlives the window
    std::unique_ptr<frm_dravik> window;

    void SetUp() override { std::filesystem::create_directory(program_dir); }
    void TearDown() override {
        window.reset();
        GuiTest::TearDown();
    }

    void create_window() {
        window = std::make_unique<frm_dravik>(dravik::text::path_text(program_dir), dravik::CommandLineStart{});
        window->form.Form_Load();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

TEST_F(GuideTest, TheItemAndF1OpenTheGuideOrSayWhereTheyLooked) {
    create_window();  // one window for every row: the command looks anew each time
    window->form.set_services(services);
    dravik::testing::run_guide_cases(services, guide, {guide, package_guide}, [&](bool by_key) {
        if (by_key) QTest::keyClick(window.get(), Qt::Key_F1);
        else window->mnu_guide->trigger();
    });
}

TEST_F(GuideTest, TheMissingGuidesBoxNamesThePlacesAndTheWindowStaysUsable) {
    create_window();  // the window's own services
    QString guide_box;
    QString help_box;
    drive_modals({[&](QWidget* modal) {
                      auto* box = qobject_cast<QMessageBox*>(modal);
                      if (!box) return false;
                      guide_box = box->text();
                      queue_accept(box);
                      return true;
                  },
                  [&](QWidget* modal) {
                      auto* box = qobject_cast<QMessageBox*>(modal);
                      if (!box || box->text() == guide_box) return false;
                      help_box = box->text();
                      queue_accept(box);
                      return true;
                  }},
                 [&] {
                     QTest::keyClick(window.get(), Qt::Key_F1);
                     EXPECT_TRUE(window->isEnabled());
                     window->mnu_help->trigger();  // the help box, at once
                 });
    EXPECT_TRUE(guide_box.startsWith(QStringLiteral("使い方 (説明書) のファイルが見つかりません。"))) << guide_box.toStdString();
    for (const auto& place : {guide, package_guide})
        EXPECT_TRUE(guide_box.contains(qt(dravik::text::path_text(place)))) << guide_box.toStdString();
    EXPECT_EQ(help_box, qt(dravik::help_text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// Stands in for the desktop's handler of files, as the system's browser would take the page.
class FileHandler : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST_F(GuideTest, TheServiceHandsTheFileToTheDesktop) {
    dravik::testing::write_file(guide, "<!DOCTYPE html>");
    FileHandler handler;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &handler, "open");
    dravik::QtServices qt_services(nullptr);
    const bool opened = qt_services.open_document(guide);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_TRUE(opened);
    ASSERT_EQ(handler.urls.size(), 1u);
    EXPECT_EQ(handler.urls[0], QUrl::fromLocalFile(qt(dravik::text::path_text(guide))));
    EXPECT_TRUE(handler.urls[0].toLocalFile().endsWith(QStringLiteral("/bin/使い方.html")));
}

}  // namespace

#include "guide_test.moc"
