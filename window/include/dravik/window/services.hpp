#pragma once
// What the commands need from the window around them. The window provides the real ones;
// tests and the console front end provide their own.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace dravik {

class Services {
public:
    virtual ~Services() = default;
    // A modal message box with caption "dravik" and an OK button; returns when it is closed.
    virtual void message(std::u16string_view text, bool information_icon = false) = 0;
    // The application-wide hourglass pointer on or off.
    virtual void busy_pointer(bool on) = 0;
    virtual void beep() = 0;
    // Lets the window process pending events.
    virtual void yield() = 0;

    // The modal progress window of a sort ("並べ替え中"): shown, or brought up to date, with the
    // phase's name and its percent; hidden again once the job ends. A front end without one
    // keeps these as they are.
    virtual void show_progress(std::u16string_view /*phase*/, int /*percent*/) {}
    virtual void hide_progress() {}
    // Whether "中止" was pressed since the progress window was last shown.
    virtual bool cancel_requested() { return false; }
    virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
    // Opens a document in the program the system has for it (an HTML page in the browser);
    // whether the system took it. A front end that cannot open documents keeps this.
    virtual bool open_document(const std::filesystem::path& /*file*/) { return false; }
};

// When a window's yield should process its events: about every 15 ms. A sort yields millions of
// times, so the clock is read only every few hundred calls, and right after the end of a phase
// (its beep) so that the window repaints between the phases.
class YieldPace {
public:
    bool due() {
        if (calls_until_clock_read_ > 0) {
            --calls_until_clock_read_;
            return false;
        }
        calls_until_clock_read_ = calls_between_clock_reads;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_events_ < events_interval) return false;
        last_events_ = now;
        return true;
    }
    void phase_ended() { calls_until_clock_read_ = 0; }

private:
    static constexpr int calls_between_clock_reads = 256;
    static constexpr std::chrono::milliseconds events_interval{15};

    int calls_until_clock_read_ = 0;
    std::chrono::steady_clock::time_point last_events_{};
};

}  // namespace dravik
