// The progress window of a running sort in the Qt window: it comes up after half a second, the
// window repaints, and "中止" (Escape) takes, also while a job's threads work and late in the
// write.
#include "window_fixture.hpp"

#include <dravik/qt/qt_services.hpp>

#include <progress_jobs.hpp>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using dravik::testing::qt;

class SortProgressTest : public dravik::testing::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        qt_services_ = std::make_unique<dravik::QtServices>(window.get());
        window->form.set_services(*qt_services_);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window->form.set_services(services);
        qt_services_.reset();
        WindowTest::TearDown();
    }

    // Escape on the progress window as the user presses it: queued until the window takes
    // its events.
    void press_escape() {
        ASSERT_NE(qt_services_->progress_window(), nullptr) << "the progress window is up";
        QCoreApplication::postEvent(qt_services_->progress_window(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    }

    std::unique_ptr<dravik::QtServices> qt_services_;
};

TEST_F(SortProgressTest, AJobThatYieldsEveryFewMillisecondsKeepsTheWindowLive) {
    window->txt_ReadFile->setText("in.csv");
    window->txt_WriteFile->setText("out.csv");
    dravik::testing::LiveWindowJob job;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { job.tick(); });
    ticker.start(5);
    window->form.set_sort_runner(job.runner(
        [&] { return qt_services_->progress_window() && qt_services_->progress_window()->isVisible(); },
        [&] { press_escape(); }));
    window->form.cmd_select_Click();
    job.expect_live();
    EXPECT_EQ(qt_services_->progress_window(), nullptr);
}

TEST_F(SortProgressTest, ACancelLateInTheWriteOfAThreadedJobLeavesEveryFile) {
    dravik::testing::LateCancelJob job;
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "to another file");
        window->txt_ReadFile->setText(qt(job.input_name()));
        window->txt_WriteFile->setText(qt(job.output_name(in_place)));
        window->form.set_sort_runner(job.runner([&] { press_escape(); }));
        window->form.cmd_select_Click();
        job.expect_every_file_kept();
        EXPECT_EQ(qt_services_->progress_window(), nullptr);
        EXPECT_TRUE(window->isEnabled());
    }
}

}  // namespace
