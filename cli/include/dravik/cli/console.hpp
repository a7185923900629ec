#pragma once
// The console front end.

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
};

// Runs dravik-cli with `arguments` (without the program's name). Returns the exit status.
int run_console(std::span<const std::string> arguments, const ConsoleStreams& streams);

}  // namespace dravik
