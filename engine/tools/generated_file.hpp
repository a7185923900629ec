#pragma once
// The main of a program that writes a committed file from its source of truth: `PROGRAM FILE`
// writes it, `PROGRAM --check FILE` tells whether the committed file is what it would write (a
// test runs that, so that a stale file fails the build's tests).

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

namespace dravik::tools {

// `source` names where the content comes from, for the message of a stale file.
template <class Content>
int write_or_check(int argc, char** argv, std::string_view program, std::string_view source,
                   Content&& content) {
    const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::cerr << "Usage: " << program << " [--check] FILE\n";
        return 2;
    }
    const char* file = argv[argc - 1];
    const std::string text = content();
    if (check) {
        std::ifstream in(file, std::ios::binary);
        const std::string committed{std::istreambuf_iterator<char>(in), {}};
        if (committed == text) return 0;
        std::cerr << program << ": " << file << " is not what " << source
                  << " gives now; regenerate it with " << program << " FILE\n";
        return 1;
    }
    std::ofstream out(file, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::cerr << program << ": cannot write " << file << '\n';
        return 2;
    }
    return 0;
}

}  // namespace dravik::tools
