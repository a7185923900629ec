#pragma once
// The settings of one sort as typed values: what the window's fields mean once their texts are
// read, and what the console's options give directly. The sort command plans the engine's job
// from these; nothing below them reads a text or a list index again.

#include <dravik/engine/parts.hpp>
#include <dravik/engine/sort.hpp>
#include <dravik/window/fields.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace dravik {

// How a job may run, which no window field holds: the console's options give them.
struct JobOptions {
    unsigned threads = 0;         // 0: one per processor
    std::uint64_t memory = 0;     // in bytes; 0: the engine's default budget
    std::u16string scratch_folder;  // of the scratch files; empty: the output's folder

    friend bool operator==(const JobOptions&, const JobOptions&) = default;
};

struct SortSettings {
    FileType type = FileType::csv;
    std::u16string input_file;
    std::u16string output_file;
    // The records before this one keep their places on top: 2 keeps a header line.
    std::int64_t first_record = 1;
    // Positions and lengths as the window's rows give them: a start of 0 leaves the part
    // unused, a length of 0 takes the record to its end.
    KeyParts keys{};
    Encoding encoding = Encoding::shift_jis;
    bool stable = false;  // equal keys keep their order in the file
    bool unique = false;  // of equal keys only the first in the file is written
    JobOptions job;

    friend bool operator==(const SortSettings&, const SortSettings&) = default;
};

// The first record the job sorts: the header box keeps that many records on top (a greyed
// box two).
std::int64_t first_sorted_record(const Fields& fields);

// What the fields mean: each number read once, rounded half to even into 32 bits; the order
// list and the sign of a typed start together give the order (a typed negative start turns
// it, as the list does); an index the list does not offer gives the list's first meaning
// (text, unfolded, Shift_JIS), and no type selected gives `FileType::none`. Nothing when a
// number does not fit 32 bits.
std::optional<SortSettings> sort_settings(const Fields& fields);

// The fields that show `settings`, as the window would hold them (the reverse of
// sort_settings for every value it gives): an unused part's row is empty, a length of 0 an
// empty box. The other fields keep their defaults.
Fields settings_fields(const SortSettings& settings);

}  // namespace dravik
