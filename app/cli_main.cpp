// dravik-cli: the console front end. Everything but the argument list and the streams lives in
// run_console.

#include <dravik/cli/console.hpp>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A reader that went away (a closed pipe) is a failed write that run_console sees: it
    // removes its temporary files and ends with its exit status, instead of being killed.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return dravik::run_console(arguments, {std::cin, std::cout, std::cout, std::cerr});
}
