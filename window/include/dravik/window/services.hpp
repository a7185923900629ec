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
    // Lets the window process the events that wait (the sort command decides how often).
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

}  // namespace dravik
