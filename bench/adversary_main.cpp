// dravik-adversary: writes two CSV files of the same distinct keys, one arranged against the
// engine's ordering (McIlroy's adversary, see adversary.hpp) and one in a seeded random order.
//
//   dravik-adversary [--records N] [--seed S] ADVERSARIAL_FILE RANDOM_FILE
//
// Each record is "KEY,PLACE": KEY the key's value as seven or more digits, so that the text
// order is the values' order, and PLACE the record's place in the file, counted from 1. The
// adversary plays against the ordering of the whole file, records 1 to N.

#include "adversary.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void usage_error(std::string_view problem) {
    std::cerr << "dravik-adversary: " << problem << "\n"
              << "usage: dravik-adversary [--records N] [--seed S] ADVERSARIAL_FILE RANDOM_FILE\n";
    std::exit(2);
}

std::uint32_t parse_count(std::string_view option, std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        usage_error(std::string(option) + " needs a whole number below 2^32, not \"" + std::string(text) + "\"");
    return value;
}

void append_number(std::uint64_t value, std::size_t min_digits, std::string& out) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    if (length < min_digits) out.append(min_digits - length, '0');
    out.append(digits, length);
}

bool write_file(const char* path, const std::vector<std::uint32_t>& keys) {
    const std::size_t digits = std::max<std::size_t>(7, std::to_string(keys.size()).size());
    std::string bytes;
    for (std::size_t place = 0; place < keys.size(); ++place) {
        append_number(keys[place], digits, bytes);
        bytes += ',';
        append_number(place + 1, 0, bytes);
        bytes += "\r\n";
    }
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::cerr << "dravik-adversary: cannot create " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::cerr << "dravik-adversary: cannot write " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t records = 200'000;
    std::uint32_t seed = 20240601;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--records" || arg == "--seed") {
            if (i + 1 == argc) usage_error(std::string(arg) + " needs a value");
            (arg == "--records" ? records : seed) = parse_count(arg, argv[++i]);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) usage_error("two file names needed");

    const std::vector<std::uint32_t> adversarial = dravik::bench::Adversary::keys(records);
    std::vector<std::uint32_t> random = adversarial;
    std::mt19937 generator(seed);
    // Fisher-Yates with the generator's raw output, the same on every system.
    for (std::size_t i = random.size(); i > 1; --i) std::swap(random[i - 1], random[generator() % i]);
    return write_file(files[0], adversarial) && write_file(files[1], random) ? 0 : 1;
}
