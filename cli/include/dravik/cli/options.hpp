#pragma once
// dravik-cli's arguments, read once into one checked configuration: the pattern form
// (`dravik-cli PATTERN.ptn`) or the options form (`dravik-cli -k KEY ... [INPUT]`).

#include <dravik/engine/sort.hpp>
#include <dravik/window/sort_settings.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dravik {

// The settings of the options form. Names are UTF-8, as given.
struct SortOptions {
    std::string input;   // empty: standard input
    std::string output;  // empty: standard output
    FileType type = FileType::csv;
    bool header = false;
    Encoding encoding = Encoding::shift_jis;
    // One to three, in key order. For "CSV" the position is the field; for "TEXT" the first byte
    // and the length the bytes (0: to the end of the record), as in the window's key rows.
    std::vector<KeyPart> keys;
    // For each key, the name of its "CSV" field in the header line (UTF-8), whose number the
    // file's header line gives once it is read; empty for a key given by number.
    std::vector<std::string> key_names;
    bool stable = false;
    bool unique = false;
    std::string save_pattern;  // empty: none

    friend bool operator==(const SortOptions&, const SortOptions&) = default;
};

enum class ConsoleForm { help, version, pattern, options };

struct ConsoleConfig {
    ConsoleForm form = ConsoleForm::pattern;
    bool progress = false;
    bool check = false;        // write nothing; tell whether the input is in order
    std::int32_t threads = 0;  // 0: one per processor the program may run on
    std::uint64_t memory = 0;  // the memory budget in bytes; 0: the engine's default
    std::string temp_dir;      // the folder of scratch files (UTF-8); empty: the output's
    std::string pattern_file;  // the pattern form's file
    SortOptions sort;          // the options form's settings

    friend bool operator==(const ConsoleConfig&, const ConsoleConfig&) = default;
};

struct ParsedArguments {
    ConsoleConfig config;
    std::string error;  // not empty: a usage error, naming the option and what was wrong
    // With an error in a key read as a TEXT key because the input's name ends in ".txt" (no -t
    // given): that input. Empty otherwise.
    std::string text_by_name_input;
};

// Reads `arguments` (without the program's name).
ParsedArguments parse_console_arguments(std::span<const std::string> arguments);

// The sort settings of `options`, the keys in the window's rows. The file names are those
// given (empty for the standard streams).
SortSettings options_settings(const SortOptions& options);

}  // namespace dravik
