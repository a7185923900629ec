#pragma once
// The console front end.

#include <iosfwd>
#include <span>
#include <string>

namespace dravik {

// Runs dravik-cli with `arguments` (without the program's name). Returns the exit status.
int run_console(std::span<const std::string> arguments, std::ostream& out, std::ostream& err);

}  // namespace dravik
