#pragma once
// The progress window of a sort, decided without a toolkit: shown once a job has run for about
// half a second, with the phase and how far it is.

#include <dravik/engine/sort.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

inline constexpr std::u16string_view progress_caption = u"並べ替え中";
inline constexpr std::u16string_view cancel_caption = u"中止";

// "読込み", "並べ替え", "書出し".
std::u16string_view phase_name(Phase phase);
// The phase as the user reads it: its name, and for pass P of about N of a phase that runs in
// several passes (pass > 0) "(P/N回目)" after it.
std::u16string phase_text(Phase phase, unsigned pass = 0, unsigned passes = 0);

struct ProgressView {
    // The phase's name, and within a phase of several passes "(P/N回目)" after it.
    std::u16string phase;
    int percent;  // 0..100, of the phase or of its pass
    friend bool operator==(const ProgressView&, const ProgressView&) = default;
};

class SortProgress {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration show_after = std::chrono::milliseconds(500);

    // The engine's progress report, and the start of a pass of a phase that takes several.
    void report(Phase phase, std::uint64_t done, std::uint64_t total);
    void pass_started(Phase phase, unsigned pass, unsigned passes);
    // What the window is to show now, when that differs from what it shows; nothing while the
    // job is younger than show_after (counted from the first report or update).
    std::optional<ProgressView> update(Clock::time_point now);
    bool shown() const { return shown_.has_value(); }

private:
    std::optional<Clock::time_point> start_;
    Phase phase_ = Phase::scan;
    int percent_ = 0;
    unsigned pass_ = 0;  // 0: the phase runs in one pass
    unsigned passes_ = 0;
    std::optional<ProgressView> shown_;
};

}  // namespace dravik
