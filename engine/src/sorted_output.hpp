#pragma once
// The write phase of a sort job.

#include "platform.hpp"

#include <dravik/engine/sort.hpp>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace dravik::detail {

// Writes the records that start at offset_list[1..] of `input`, in that order, each as its own
// bytes followed by CR LF, after the input's UTF-8 byte order mark if it has one. The output is `output_file`; when that is empty after trimming, or
// names the input, the result replaces the input and a copy goes to "DRAVIK.TMP" in the current
// folder unless `scratch_copy` is false. Nothing is renamed into place unless the input is
// still as it was when it was opened. With more than one thread, regular files are written by
// that many workers at once.
void write_sorted(std::span<const std::uint64_t> offset_list,
                     const platform::InputMap& input, std::u16string_view input_file,
                     std::u16string_view output_file, bool scratch_copy, unsigned threads,
                     const EngineHooks& hooks);

}  // namespace dravik::detail
