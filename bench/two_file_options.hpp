#pragma once
// The command line of the benchmark's tools that write two files of seeded records:
//
//   TOOL [--records N] [--seed S] FIRST_FILE SECOND_FILE

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

namespace dravik::bench {

struct TwoFileOptions {
    std::uint64_t records = 0;
    std::uint64_t seed = 0;
    std::filesystem::path first;
    std::filesystem::path second;
};

// Ends the program with status 2 after the problem and the usage line on standard error.
[[noreturn]] inline void usage_error(std::string_view tool, std::string_view usage, std::string_view problem) {
    std::cerr << tool << ": " << problem << "\n" << "usage: " << usage << "\n";
    std::exit(2);
}

// The options of the command line, `given` for those it leaves out; a usage error on anything
// else.
inline TwoFileOptions parse_two_file_options(int argc, char** argv, std::string_view tool,
                                             std::string_view usage, TwoFileOptions given) {
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--records" || arg == "--seed") {
            if (i + 1 == argc) usage_error(tool, usage, std::string(arg) + " needs a value");
            const std::string_view text = argv[++i];
            std::uint64_t& value = arg == "--records" ? given.records : given.seed;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc{} || end != text.data() + text.size())
                usage_error(tool, usage, std::string(arg) + " needs a whole number, not \"" + std::string(text) + "\"");
        } else if (files < 2) {
            (files++ == 0 ? given.first : given.second) = arg;
        } else {
            usage_error(tool, usage, "too many file names");
        }
    }
    if (files != 2) usage_error(tool, usage, "two file names needed");
    return given;
}

}  // namespace dravik::bench
