// Writes docs/dravik-cli.1 from the table of dravik-cli's options; with --check, tells whether
// the committed page is what the table gives now. Usage: dravik_cli_manual [--check] FILE

#include <dravik/cli/usage.hpp>

#include "generated_file.hpp"

int main(int argc, char** argv) {
    return dravik::tools::write_or_check(argc, argv, "dravik_cli_manual", "the table of options",
                                         dravik::manual_page);
}
