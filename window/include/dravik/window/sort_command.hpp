#pragma once
// The sort command's decisions, over the field values: the checks, the default output name,
// the filled-in start positions and the request handed to the engine.

#include <dravik/engine/sort.hpp>
#include <dravik/window/fields.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

struct SortPlan {
    std::vector<std::u16string> messages;  // to show, in order, before anything runs
    std::optional<SortRequest> request;    // empty when the command refused
    // The output name was empty and got its default; the first message says so, and it comes
    // before the start positions are filled in.
    bool default_output = false;
};

// Runs the command's steps up to the busy state on `fields`: the changes it makes (a default
// output name, filled-in positions) stay in `fields`, also when it then refuses.
SortPlan plan_sort(Fields& fields);

// The folder part of `path`, up to and including the last `separator`; empty when it has none.
std::u16string fnc_dirname(std::u16string_view path, char16_t separator);
// The separator that folders have on this system.
char16_t native_separator();

}  // namespace dravik
