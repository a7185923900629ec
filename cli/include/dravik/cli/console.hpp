#pragma once
// The console front end.

#include <functional>
#include <iosfwd>
#include <span>
#include <string>

namespace dravik {

// The standard streams as dravik-cli uses them.
struct ConsoleStreams {
    std::istream& input;    // records to sort, when no input file is named
    std::ostream& records;  // the sorted records, bytes unchanged, when no output file is named
    std::ostream& out;      // texts asked for: the help and the version, UTF-8
    std::ostream& err;      // messages, UTF-8
    // Whether the user has asked the program to stop (Ctrl+C, a closed terminal, a polite
    // kill): the job then ends as a cancelled one, every file it made removed. None: never.
    std::function<bool()> stop_requested = {};
};

// Runs dravik-cli with `arguments` (without the program's name). Returns the exit status.
int run_console(std::span<const std::string> arguments, const ConsoleStreams& streams);

}  // namespace dravik
