// dravik-cli: the console front end. Everything but the argument list lives in run_console.

#include <dravik/cli/console.hpp>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return dravik::run_console(arguments, std::cout, std::cerr);
}
