/*
 * Spaces out clock reads by sizing each batch of calls from the time the last one took, and tells
 * when window events are due.
 */
#include <dravik/window/yield_pace.hpp>

#include <algorithm>

namespace dravik {

bool YieldPace::events_due(Clock::time_point now) noexcept {
    bool slow = false;
    if (last_read_) {
        const Clock::duration elapsed = std::max(now - *last_read_, Clock::duration(1));
        slow = calls_ == 1 && elapsed >= slow_calls;
        const auto wanted = static_cast<std::uint64_t>(static_cast<double>(calls_) *
                                                       static_cast<double>(clock_interval.count()) /
                                                       static_cast<double>(elapsed.count()));
        // 100 calls that took twice clock_interval shrink to 50; growth is at most a doubling, so
        // one fast batch cannot overshoot.
        calls_ = std::clamp<std::uint64_t>(wanted, 1, std::min(2 * calls_, most_calls));
    }
    last_read_ = now;
    countdown_ = calls_;
    if (last_events_ && now - *last_events_ < events_interval && !slow) return false;
    last_events_ = now;
    return true;
}

}  // namespace dravik
