/*
 * Lets tests run code that blocks in modal dialogs. drive_modals starts a timer and then the
 * action; the timer keeps firing in the dialogs' own event loops and hands the active modal to the
 * current step. Steps can close it through queue_accept or queue_reject, and TearDown checks that
 * no top-level widget is left.
 */
#include "gui_support.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

namespace dravik::testing {

void GuiTest::TearDown() {
    // Deferred deletes wait for an event loop, so they are sent by hand before the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList left;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        left << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                    widget->windowTitle();
    EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral(", ")).toStdString();
}

void drive_modals(std::vector<ModalStep> steps, const std::function<void()>& action, int seconds) {
    std::size_t next = 0;
    bool in_step = false;
    QElapsedTimer clock;
    clock.start();
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (clock.elapsed() > seconds * 1000) {
            if (modal) modal->close();
            return;
        }
        if (in_step || !modal || next >= steps.size()) return;
        // A step may run an event loop itself; without this flag the timer would enter it again.
        in_step = true;
        // A step that returns false is tried again at a later tick.
        if (steps[next](modal)) ++next;
        in_step = false;
    });
    timer.start();
    action();
    timer.stop();
    EXPECT_EQ(next, steps.size()) << "the script stopped at step " << next;
    EXPECT_LE(clock.elapsed(), seconds * 1000) << "the dialogs were closed after a timeout";
}

void queue_accept(QWidget* dialog) {
    auto* box = qobject_cast<QDialog*>(dialog);
    ASSERT_NE(box, nullptr);
    // Queued, so the step can return before the dialog closes.
    QMetaObject::invokeMethod(box, &QDialog::accept, Qt::QueuedConnection);
}

void queue_reject(QWidget* dialog) {
    auto* box = qobject_cast<QDialog*>(dialog);
    ASSERT_NE(box, nullptr);
    QMetaObject::invokeMethod(box, &QDialog::reject, Qt::QueuedConnection);
}

}  // namespace dravik::testing
