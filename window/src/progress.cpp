/*
 * Turns progress reports into a phase text and a percentage; update() hands them out only after
 * show_after has passed since its first call, and only when they changed.
 */
#include <dravik/window/progress.hpp>

namespace dravik {

std::u16string_view phase_name(Phase phase) {
    switch (phase) {
    case Phase::scan: return u"読込み";
    case Phase::order: return u"並べ替え";
    case Phase::write: return u"書出し";
    }
    return {};
}

// Pass 2 of 3 while ordering gives "並べ替え (2/3回目)"; pass 0 means no pass count.
std::u16string phase_text(Phase phase, unsigned pass, unsigned passes) {
    std::u16string text(phase_name(phase));
    if (pass == 0) return text;
    const std::string count = " (" + std::to_string(pass) + "/" + std::to_string(passes);
    text.append(count.begin(), count.end());
    return text + u"回目)";
}

void SortProgress::report(Phase phase, std::uint64_t done, std::uint64_t total) {
    // Must precede the assignment below, or a new phase would keep the old pass count.
    if (phase != phase_) pass_ = passes_ = 0;
    phase_ = phase;
    // An empty total counts as finished; 50 of 200 gives 25.
    percent_ = total == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
}

void SortProgress::pass_started(Phase phase, unsigned pass, unsigned passes) {
    phase_ = phase;
    percent_ = 0;
    pass_ = pass;
    passes_ = passes;
}

std::optional<ProgressView> SortProgress::update(Clock::time_point now) {
    if (!start_) start_ = now;
    if (now - *start_ < show_after) return std::nullopt;
    const ProgressView view{phase_text(phase_, pass_, passes_), percent_};
    if (shown_ == view) return std::nullopt;
    shown_ = view;
    return view;
}

}  // namespace dravik
