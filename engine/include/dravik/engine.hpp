#pragma once
// The sort engine: one job reads the input file, builds one key per record, orders the keys
// and copies the records, byte for byte, in key order to the output file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace dravik {

// Key positions or lengths of one job: entries 1..3 belong to key parts 1..3, entry 0 is unused.
using KeyNumbers = std::array<std::int32_t, 4>;

enum class Phase { scan, order, write };

// Services the engine calls while a job runs. Empty functions do nothing.
struct EngineHooks {
    // Called after the scan, after the ordering, after every exchange of two keys, after every
    // record written and once per 64 KiB within a long record. May throw (to cancel the job):
    // the engine then removes the temporary files it created and lets the exception pass.
    std::function<void()> yield;
    // Called after the scan and after the ordering, each time before the yield.
    std::function<void()> beep;
    // Coarse progress: called at the start and end of each phase and now and then in between.
    std::function<void(Phase, std::uint64_t done, std::uint64_t total)> progress;
};

// What the engine was doing when a job failed.
enum class FileOperation {
    open_input,       // the input file cannot be opened or mapped
    read_input,       // reading the input failed
    input_changed,    // the input changed (shrank, grew, vanished) while the job ran
    create_output,    // the output (or a temporary file beside it) cannot be created
    write_output,     // writing, flushing or closing the output failed (a full disk among others)
    replace_output,   // the finished result cannot be renamed into place
    invalid_key,      // a key setting the engine refuses (a negative length for "TEXT")
};

// A job that failed. Nothing was changed: the input keeps its content, an existing output keeps
// its old content, and the temporary files the job created are gone.
class SortError : public std::runtime_error {
public:
    SortError(FileOperation operation, std::filesystem::path file, std::error_code code = {});

    FileOperation operation() const noexcept { return operation_; }
    const std::filesystem::path& file() const noexcept { return file_; }
    std::error_code code() const noexcept { return code_; }

private:
    FileOperation operation_;
    std::filesystem::path file_;
    std::error_code code_;
};

// Runs one sort job. `p_type` is "CSV" or "TEXT" (compared exactly; any other text gives every
// record an empty key). `p_startrec` is the first record that takes part in the ordering.
// A negative position sorts that key part in descending order. Throws SortError on failure.
void prc_sort(std::u16string_view p_type, std::u16string_view p_readfile,
              std::u16string_view p_writefile, std::int32_t p_startrec, const KeyNumbers& p_ichi,
              const KeyNumbers& p_len, const EngineHooks& hooks = {});

// Makes `bytes` the whole new content of `target` the way the engine writes its output: through a
// uniquely named temporary file beside it, renamed into place once complete, keeping the
// permission bits of the file it replaces. Throws SortError naming the file; `target` is then
// unchanged.
void replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace dravik
