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

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using namespace dravik::testing::latency;

QString text_of(const std::filesystem::path& path) { return QString::fromStdU16String(path.u16string()); }

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qt_cancel_latency INPUT [in-place] [presses=N]\n");
        return 2;
    }
    const std::filesystem::path input = std::filesystem::absolute(argv[1]);
    bool in_place = false;
    int presses = 10;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "in-place") == 0) in_place = true;
        if (std::strncmp(argv[i], "presses=", 8) == 0) presses = std::max(1, std::atoi(argv[i] + 8));
    }
    const std::filesystem::path folder = input.parent_path();

    dravik::frm_dravik window(u"");
    window.Form_Load({});
    dravik::QtServices services(&window);
    window.set_services(services);
    window.show();
    QApplication::processEvents();
    window.txt_ReadFile->setText(text_of(input));
    window.txt_WriteFile->setText(text_of(in_place ? input : folder / "sorted.csv"));
    window.cmb_type->setCurrentIndex(dravik::type_csv_index);
    window.txt_ichi[0]->setText(QStringLiteral("4"));
    window.txt_ichi[1]->clear();
    window.txt_ichi[2]->clear();

    Observer observer;
    window.set_sort_runner(observer.runner());
    const Clock::time_point timed = Clock::now();
    window.cmd_select_Click();
    const Clock::duration length = observer.stopped - timed;
    std::printf("one job without a cancel: %.2f s\n", seconds(length));

    // Escape as the user presses it: it waits in the queue until the window takes its events.
    std::mutex noted;
    std::optional<Clock::time_point> pressed;
    std::string pressed_in;
    bool window_up = true;  // the progress window, when the press came through
    const auto press = [&] {
        if (!observer.running) return;
        {
            std::lock_guard lock(noted);
            pressed = Clock::now();
            pressed_in = observer.where();
        }
        QMetaObject::invokeMethod(&window, [&] {
            window_up = services.progress_window() != nullptr;
            if (window_up) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(services.progress_window(), &escape);
            }
        }, Qt::QueuedConnection);
    };
    std::vector<Outcome> outcomes;
    for (const auto& moment : press_moments(length, presses)) {
        const Listing before = listing(folder);
        Clock::time_point last_tick = Clock::now();
        Clock::duration longest_pause{};
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (!observer.running) return;
            const auto now = Clock::now();
            longest_pause = std::max(longest_pause, now - last_tick);
            last_tick = now;
        });
        ticker.start(5);
        pressed.reset();
        window_up = true;
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::thread presser;
        const Clock::time_point clicked = Clock::now();
        if (moment) {
            presser = std::thread([&, at = clicked + *moment] {
                std::unique_lock lock(mutex);
                if (!ended.wait_until(lock, at, [&] { return done; })) press();
            });
            window.set_sort_runner(observer.runner());
        } else {
            window.set_sort_runner(observer.runner(press));
        }
        last_tick = clicked;
        window.cmd_select_Click();
        const Clock::time_point end = observer.stopped;
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        ended.notify_all();
        if (presser.joinable()) presser.join();
        ticker.stop();
        Outcome outcome;
        outcome.where = pressed_in;
        if (pressed && window_up) outcome.after = end - *pressed;
        outcome.longest_pause = std::max(longest_pause, end - last_tick);
        outcome.files_kept = listing(folder) == before;
        outcomes.push_back(outcome);
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    report(outcomes, "Qt window", static_cast<unsigned>(CPU_COUNT(&allowed)));
    return 0;
}
