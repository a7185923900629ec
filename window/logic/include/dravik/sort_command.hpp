#pragma once
// The sort command's decisions, over the field values: the checks, the default output name,
// the filled-in start positions and the job handed to the engine.

#include <dravik/engine.hpp>
#include <dravik/fields.hpp>

#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace dravik {

struct SortJob {
    std::u16string type;
    std::u16string readfile;
    std::u16string writefile;
    std::int32_t startrec = 1;
    KeyNumbers ichi{};
    KeyNumbers len{};

    friend bool operator==(const SortJob&, const SortJob&) = default;
};

struct SortPlan {
    std::vector<std::u16string> messages;  // to show, in order, before anything runs
    std::optional<SortJob> job;            // empty when the command refused
    // The output name was empty and got its default; the first message says so, and it comes
    // before the start positions are filled in.
    bool default_output = false;
};

// Runs the command's steps up to the busy state on `fields`: the changes it makes (a default
// output name, filled-in positions) stay in `fields`, also when it then refuses.
SortPlan plan_sort(Fields& fields);

// Runs a planned job with the engine.
void run_sort_job(const SortJob& job, const EngineHooks& hooks);

// The folder part of `path`, up to and including the last `separator`; empty when it has none.
std::u16string fnc_dirname(std::u16string_view path, char16_t separator);
// The separator that folders have on this system.
char16_t native_separator();

// The texts of the help and version boxes.
std::u16string help_text();
std::u16string version_text(int major, int minor, int revision);

}  // namespace dravik
