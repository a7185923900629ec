#pragma once
// The engine's calls of the caller's hooks.

#include <dravik/engine/sort.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace dravik::detail {

inline void yield(const EngineHooks& hooks) {
    if (hooks.yield) hooks.yield();
}

// The end of the scan or the ordering, then the yield that follows it.
inline void finish_phase_and_yield(const EngineHooks& hooks, Phase phase) {
    if (hooks.phase_finished) hooks.phase_finished(phase);
    yield(hooks);
}

// Progress of one phase: reported at its start, at its end and about every 1% in between. An
// update costs one comparison when no report is due.
class PhaseProgress {
public:
    PhaseProgress(const EngineHooks& hooks, Phase phase, std::uint64_t total)
        : hooks_(hooks), phase_(phase), total_(total), step_(std::max<std::uint64_t>(total / 100, 1)) {
        report(0);
    }

    void update(std::uint64_t done) {
        if (done >= next_report_) report(done);
    }

    void finish() { report(total_); }

private:
    void report(std::uint64_t done) {
        if (!hooks_.progress) {
            next_report_ = std::numeric_limits<std::uint64_t>::max();
            return;
        }
        hooks_.progress(phase_, done, total_);
        next_report_ = done + step_;
    }

    const EngineHooks& hooks_;
    Phase phase_;
    std::uint64_t total_;
    std::uint64_t step_;
    std::uint64_t next_report_ = 0;
};

}  // namespace dravik::detail
