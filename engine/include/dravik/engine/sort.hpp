#pragma once
// The sort engine: one job reads the input file, builds one key per record, orders the keys
// and copies the records in key order to the output file, each unchanged and ending in CR LF.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace dravik {

// How the records of a file are keyed. `none`, the type list with nothing chosen, gives every
// record an empty key, so the records come out in the ordering's own order for equal keys.
enum class FileType : std::uint8_t { none, csv, text };

inline constexpr std::size_t key_part_count = 3;

// How a key part compares: as text, code unit by code unit; by the value of the number or
// date it holds, with parts that hold none after every value in both orders; as text whose runs
// of digits compare by their value (natural); or kana by their reading in dictionary order
// (kana). The last two compare the part's text after its folds.
enum class KeyType : std::uint8_t { text = 0, number = 1, date = 2, natural = 3, kana = 4 };

// Folds of a text, natural or kana part, summed; switched-on folds apply in the order width,
// kana, case, and change only the comparison.
enum KeyFold : std::uint8_t {
    fold_width = 1,  // full-width ASCII and half-width katakana as their other forms
    fold_kana = 2,   // hiragana as katakana
    fold_case = 4,   // A-Z as a-z
};

// How the bytes of the input's keys are decoded. A file that begins with the UTF-8 byte order
// mark is UTF-8 whatever the request says.
enum class Encoding : std::uint8_t { shift_jis = 0, utf8 = 1 };

// One part of the key.
struct KeyPart {
    // Field number ("CSV") or first byte ("TEXT"), counted from 1; 0 leaves the part unused.
    std::int64_t position = 0;
    // Bytes of a "TEXT" part; 0 takes the record to its end. Not used for "CSV".
    std::int64_t length = 0;
    bool descending = false;
    KeyType type = KeyType::text;
    std::uint8_t folds = 0;  // KeyFold values summed; not for number and date parts

    friend bool operator==(const KeyPart&, const KeyPart&) = default;
};

// One sort job.
struct SortRequest {
    FileType type = FileType::none;
    // The files as the user named them. The output may name the input, or be empty: the input
    // is then sorted in place and a copy of the result goes to "DRAVIK.TMP" in the current
    // folder.
    std::u16string input_file;
    std::u16string output_file;
    // The records before this one keep their places on top (a header line).
    std::int64_t first_sorted_record = 1;
    std::array<KeyPart, key_part_count> keys{};
    Encoding encoding = Encoding::shift_jis;
    // Whether an in-place sort also leaves its copy "DRAVIK.TMP" (the window's way); the
    // console program's options form does without it.
    bool scratch_copy = true;
    // Threads the job may use; 0 takes one per processor the program may run on. A job uses no
    // more than that whatever is asked, and fewer on a small input (a small file is sorted on
    // the calling thread alone). Every count gives the same output.
    unsigned threads = 0;
    // Records with equal keys keep their order in the file (otherwise they come out in the
    // order the ordering gives them).
    bool stable = false;
    // Of the records with equal keys, only the first in the file is written; the records
    // before `first_sorted_record` all stay. Number and date parts that are not values are
    // equal here only when their texts are, so that unreadable values are not merged.
    bool unique = false;
    // Memory the job may use, in bytes; 0 takes half of what the system can give the program
    // now, at least 64 MiB. A file whose records, entries and keys do not fit is sorted through
    // scratch files within the budget, with the same output.
    std::uint64_t memory = 0;
    // The folder of those scratch files; empty: the output's folder.
    std::u16string scratch_folder = {};

    friend bool operator==(const SortRequest&, const SortRequest&) = default;
};

// For each key part, a count of records.
using PartCounts = std::array<std::uint64_t, key_part_count>;

// What a finished job found.
struct SortResult {
    // For each number or date part, the records sorted (from `first_sorted_record` on) whose
    // text there is not blank and yet no value of the part's type (such records sort after
    // every value).
    PartCounts unreadable{};
    // Records left out as duplicates (`unique`).
    std::uint64_t removed = 0;

    friend bool operator==(const SortResult&, const SortResult&) = default;
};

enum class Phase { scan, order, write };

// Services the engine calls while a job runs. Empty functions do nothing.
struct EngineHooks {
    // Called on the calling thread: on one thread once per 64 KiB of input scanned, after the
    // scan, after the ordering, after every exchange of two keys, after every record written
    // and once per 64 KiB within a long record, and in a job through scratch files also once
    // per 64 KiB it reads or writes; while workers run, every few milliseconds instead. May
    // throw (to cancel the job): the engine then stops its workers, removes the temporary files
    // it created and lets the exception pass. While the results are renamed into place, at the
    // very end, it is still called, but a throw there is let go: the job is complete by then.
    std::function<void()> yield;
    // Called when the scan and the ordering end, each time before the yield that follows, and
    // when the write ends.
    std::function<void(Phase)> phase_finished;
    // Coarse progress: called at the start and end of each phase and now and then in between.
    std::function<void(Phase, std::uint64_t done, std::uint64_t total)> progress;
    // Called once the whole input is scanned, before phase_finished(scan), with the counts of
    // SortResult::unreadable (again when a job starts over on one thread for want of memory).
    std::function<void(const PartCounts& unreadable)> scanned;
    // A phase that runs in several passes over scratch files (a file larger than the memory
    // budget) announces each: pass 1, 2, ... of about `passes`, an estimate that may grow. The
    // progress reports that follow count within the pass.
    std::function<void(Phase, unsigned pass, unsigned passes)> pass_started;
};

// What the engine was doing when a job failed.
enum class FileOperation {
    open_input,       // the input file cannot be opened or mapped
    read_input,       // reading the input failed
    input_changed,    // the input changed (shrank, grew, vanished) while the job ran
    create_output,    // the output (or a temporary file beside it) cannot be created
    write_output,     // writing, flushing or closing the output failed (a full disk among others)
    replace_output,   // the finished result cannot be renamed into place
    invalid_key,      // a key setting the engine refuses (a negative position or "TEXT" length)
    create_scratch,   // a scratch file cannot be created in the scratch folder
    write_scratch,    // writing a scratch file failed (a full disk among others)
    read_scratch,     // reading a scratch file back failed
    no_room,          // the folder's file system has less free space than the job needs
    out_of_memory,    // the memory for the job's keys and offsets could not be had
};

// Causes of a failure that the engine finds itself, where the system has no code of its own:
// error codes of file_cause_category(), compared with `==` like the system's.
enum class FileCause {
    read_only_file = 1,  // the file's own permission (or read-only attribute) forbids changing it
    not_a_file,          // the path names no regular file but a device, a pipe or a socket
};
const std::error_category& file_cause_category() noexcept;
inline std::error_code make_error_code(FileCause cause) noexcept {
    return {static_cast<int>(cause), file_cause_category()};
}

// A job that failed. Nothing was changed: the input keeps its content, an existing output keeps
// its old content, and the temporary files the job created are gone.
class SortError : public std::runtime_error {
public:
    SortError(FileOperation operation, std::filesystem::path file, std::error_code code = {});
    // no_room: the bytes the job needs in the folder's file system and the bytes free there.
    SortError(std::filesystem::path folder, std::uint64_t needed, std::uint64_t available);

    FileOperation operation() const noexcept { return operation_; }
    const std::filesystem::path& file() const noexcept { return file_; }
    std::error_code code() const noexcept { return code_; }
    std::uint64_t needed() const noexcept { return needed_; }
    std::uint64_t available() const noexcept { return available_; }

private:
    FileOperation operation_;
    std::filesystem::path file_;
    std::error_code code_;
    std::uint64_t needed_ = 0;
    std::uint64_t available_ = 0;
};

// Runs one sort job. Throws SortError on failure.
SortResult run_sort(const SortRequest& request, const EngineHooks& hooks = {});

// What check_order found.
struct CheckResult {
    // The first record, counted from 1 in the file, whose key is below the key of the record
    // before it (with `unique`, not above it); 0 when every record is in order.
    std::uint64_t out_of_order = 0;
    PartCounts unreadable{};
};

// Whether the input of `request` is already in the order a sort with it would give, from
// `first_sorted_record` on; writes nothing (the output and `stable` play no part). Hooks as for
// the scan of run_sort. Throws SortError when the input cannot be read.
CheckResult check_order(const SortRequest& request, const EngineHooks& hooks = {});

}  // namespace dravik

template <>
struct std::is_error_code_enum<dravik::FileCause> : std::true_type {};
