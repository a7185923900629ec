#pragma once
// When a sort's yields look at the clock, and when they let the window take its events.

#include <chrono>
#include <cstdint>
#include <optional>

namespace dravik {

// A job on one thread yields by the million per second (after every record and exchange); the
// calling thread of a job on several yields every few milliseconds while the workers run. The
// clock is read about every `clock_interval` whatever the rate: the number of calls between two
// reads follows the rate seen at the last read, at most doubling from one read to the next. On
// a read, the window takes its events when `events_interval` has passed since it last did, and
// on every read when the calls come `slow_calls` apart or more (it costs nothing then).
class YieldPace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration clock_interval = std::chrono::microseconds(100);
    static constexpr Clock::duration events_interval = std::chrono::milliseconds(15);
    static constexpr Clock::duration slow_calls = std::chrono::milliseconds(1);

    // Whether this call is one on which to read the clock.
    bool clock_due() noexcept {
        if (countdown_ > 1) {
            --countdown_;
            return false;
        }
        return true;
    }
    // The clock read on a call that clock_due() chose: whether the window is to take its events
    // now.
    bool events_due(Clock::time_point now) noexcept;
    // The rate of the calls may change now (a phase ended, progress was reported): the next
    // call reads the clock, and after a phase's end the window takes its events on it.
    void restart() noexcept { calls_ = countdown_ = 1; }
    void phase_ended() noexcept {
        restart();
        last_events_.reset();
    }

private:
    static constexpr std::uint64_t most_calls = std::uint64_t{1} << 16;

    std::uint64_t calls_ = 1;      // between two reads
    std::uint64_t countdown_ = 1;  // calls until the next read
    std::optional<Clock::time_point> last_read_;
    std::optional<Clock::time_point> last_events_;
};

}  // namespace dravik
