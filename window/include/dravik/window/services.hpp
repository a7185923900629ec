#pragma once
// What the commands need from the window around them. The window provides the real ones;
// tests and the console front end provide their own.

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
};

}  // namespace dravik
