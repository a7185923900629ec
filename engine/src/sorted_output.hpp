#pragma once
// The write phase of a sort job, and the files its result goes to.

#include "platform.hpp"

#include <dravik/engine/sort.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace dravik::detail {

// One file the job writes, safely: see sorted_output.cpp.
class Target;

// The files the result of a job goes to: `output_file`; when that is empty after trimming, or
// names the input, the input itself, and a copy in "DRAVIK.TMP" in the current folder unless
// `scratch_copy` is false. Created when the object is; what is not committed is removed.
class SortedOutput {
public:
    SortedOutput(const platform::FileState& input, std::u16string_view input_file,
                 std::u16string_view output_file, bool scratch_copy);
    ~SortedOutput();

    const std::vector<Target*>& targets() const noexcept { return targets_; }
    // The file the result replaces or is written to, and that of its copy.
    const std::filesystem::path& result_path() const noexcept;
    std::optional<std::filesystem::path> copy_path() const;
    // Whether every target is a regular file, which takes writes at offsets.
    bool positional() const noexcept;
    // The same bytes to every target: in order, or at `offset` (positional() only; from any
    // number of threads at once).
    void write(std::string_view bytes);
    void write_at(std::uint64_t offset, std::string_view bytes);
    // Flushes and closes every target, runs `verify_input` (which throws when the input is not
    // as it was when it was opened), then renames each target into place. With `yielding` (a
    // large job), the flushes run on threads of their own while the calling thread yields, and
    // it yields once more just before the renames.
    void commit(const std::function<void()>& verify_input, const EngineHooks* yielding = nullptr);

private:
    std::unique_ptr<Target> result_;
    std::unique_ptr<Target> scratch_copy_;
    std::vector<Target*> targets_;
};

// Writes the records that start at offset_list[1..] of `input`, in that order, each as its own
// bytes followed by CR LF, after the input's UTF-8 byte order mark if it has one, to the files
// of a SortedOutput. Nothing is renamed into place unless the input is still as it was when it
// was opened. With more than one thread, regular files are written by that many workers at
// once.
void write_sorted(const std::vector<std::uint64_t>& offset_list,
                     const platform::InputMap& input, std::u16string_view input_file,
                     std::u16string_view output_file, bool scratch_copy, unsigned threads,
                     const EngineHooks& hooks);

}  // namespace dravik::detail
