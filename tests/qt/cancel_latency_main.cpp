// qt_cancel_latency INPUT [in-place] [presses=N]: sorts the CSV file INPUT by its fourth field
// from the Qt window, once to time it and then N times (10) with Escape pressed in the progress
// window at another moment each time, and prints how soon each press stopped the job, the
// longest time the window went without taking its events, and whether the files stayed as they
// were. The output is "sorted.csv" beside INPUT, or INPUT itself with "in-place".
// scripts/cancel-latency.sh runs it.
#include "cancel_latency.hpp"

#include <dravik/qt/frm_dravik.hpp>
#include <dravik/qt/qt_services.hpp>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <sched.h>

namespace {

using namespace dravik::testing::latency;

QString text_of(const std::filesystem::path& path) { return QString::fromStdU16String(path.u16string()); }

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::optional<Arguments> arguments = parse_arguments(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, "usage: qt_cancel_latency INPUT [in-place] [presses=N]\n");
        return 2;
    }
    dravik::frm_dravik window(u"");
    window.form.Form_Load();
    dravik::QtServices services(&window);
    window.form.set_services(services);
    window.show();
    QApplication::processEvents();
    window.txt_ReadFile->setText(text_of(arguments->input));
    window.txt_WriteFile->setText(text_of(arguments->output));
    window.cmb_type->setCurrentIndex(dravik::type_csv_index);
    window.txt_ichi[0]->setText(QStringLiteral("4"));
    window.txt_ichi[1]->clear();
    window.txt_ichi[2]->clear();

    QTimer ticker;
    Harness* measuring = nullptr;  // the harness below, for the press it makes
    Harness harness(
        {[&](dravik::SortRunner runner) { window.form.set_sort_runner(std::move(runner)); },
         [&] { window.form.cmd_select_Click(); },
         [&] {
             QMetaObject::invokeMethod(&window, [&] {
                 if (QWidget* progress = services.progress_window()) {
                     QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                     QCoreApplication::sendEvent(progress, &escape);
                 } else {
                     measuring->press_missed();
                 }
             }, Qt::QueuedConnection);
             return true;
         },
         [&](bool on) {
             if (on) ticker.start(5);
             else ticker.stop();
         }},
        *arguments);
    measuring = &harness;
    QObject::connect(&ticker, &QTimer::timeout, [&] { harness.tick(); });
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    harness.run("Qt window", static_cast<unsigned>(CPU_COUNT(&allowed)));
    return 0;
}
