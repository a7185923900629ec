#pragma once
// The sort command's decisions, over the field values: the checks, the default output name,
// the filled-in start positions and the request handed to the engine.

#include <dravik/engine/parts.hpp>
#include <dravik/engine/sort.hpp>
#include <dravik/window/fields.hpp>
#include <dravik/window/services.hpp>
#include <dravik/window/sort_settings.hpp>

#include <functional>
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

// Runs the command's steps up to the busy state on `fields`: the checks and completions of
// the texts (the changes it makes, a default output name and filled-in positions, stay in
// `fields`, also when it then refuses), then the job from their sort_settings().
SortPlan plan_sort(Fields& fields, const JobOptions& job = {});

// The same checks for settings that come typed (the console's options): a "TEXT" job takes at
// most one key without a length, and none with a negative one. The file names must be given.
SortPlan plan_sort(const SortSettings& settings);

// What runs a planned job: the engine's run_sort unless a test puts its own.
using SortRunner = std::function<SortResult(const SortRequest&, const EngineHooks&)>;

// What the sort command needs from the window it runs in.
class SortCommandWindow {
public:
    virtual ~SortCommandWindow() = default;
    virtual Fields read_fields() const = 0;
    virtual void write_fields(const Fields& fields) = 0;
    // Puts only the output name into its field: the default name is shown while its notice is
    // up, before the filled-in start positions appear.
    virtual void show_output_file(std::u16string_view name) = 0;
    // The busy state: the whole window disabled, shown so at once and the hidden count labels
    // reset; or the window enabled again, with the focus where it was before.
    virtual void set_busy(bool busy) = 0;
    // A close request came while the job ran; the job stops at its next yield.
    virtual bool close_requested() const = 0;
};

// The sort command: the plan with its messages, then the job under the hourglass with the
// window disabled, the beeps at the ends of the scan and the ordering, and a failure shown
// once the window is usable again; after a job that removes duplicates, how many it removed. Returns true when a close request stopped the job: the
// window is to close now.
bool run_sort_command(SortCommandWindow& window, Services& services, const SortRunner& runner);

// After a job that removes duplicates, how many records it left out: "重複するレコードを3件除き
// ました。", or that there were none.
std::u16string removed_records_message(std::uint64_t removed);

// For each number or date part of `parts` that `counts` finds records with no value in (and
// not blank), in part order: "@1: 数値として読めない値 12件".
std::vector<std::u16string> unreadable_values_texts(const KeyParts& parts, const PartCounts& counts);

// The folder part of `path`, up to and including the last `separator`; empty when it has none.
std::u16string fnc_dirname(std::u16string_view path, char16_t separator);
// The separator that folders have on this system.
char16_t native_separator();

}  // namespace dravik
