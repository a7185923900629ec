// dravik-cli: the console front end. Everything but the argument list, the streams and the
// signals lives in run_console.

#include <dravik/cli/console.hpp>

#include <signal.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stop_signal = 0;

// The first SIGINT, SIGTERM or SIGHUP asks the job to stop: it ends as a cancelled one, every
// file it made removed, and the program then ends by that signal. A second one ends it at once.
extern "C" void on_stop(int signal_number) {
    if (stop_signal != 0) {
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        return;
    }
    stop_signal = signal_number;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away (a closed pipe) is a failed write that run_console sees: it
    // removes its temporary files and ends with its exit status, instead of being killed.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction stop = {};
    stop.sa_handler = on_stop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;  // without SA_RESTART: a read of standard input that waits returns
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored when the program starts (nohup, a background job) stays ignored.
        struct sigaction previous = {};
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(signal_number, &stop, nullptr);
    }
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = dravik::run_console(
        arguments, {std::cin, std::cout, std::cout, std::cerr, [] { return stop_signal != 0; }});
    if (stop_signal != 0) {
        std::cout.flush();
        std::signal(stop_signal, SIG_DFL);
        std::raise(stop_signal);
    }
    return status;
}
