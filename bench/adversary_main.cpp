// dravik-adversary: writes two CSV files of the same distinct keys, one arranged against the
// engine's ordering (McIlroy's adversary, see adversary.hpp) and one in a seeded random order.
//
//   dravik-adversary [--records N] [--seed S] ADVERSARIAL_FILE RANDOM_FILE
//
// Each record is "KEY,PLACE": KEY the key's value as seven or more digits, so that the text
// order is the values' order, and PLACE the record's place in the file, counted from 1. The
// adversary plays against the ordering of the whole file, records 1 to N.

#include "adversary.hpp"
#include "records.hpp"
#include "two_file_options.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool write_file(const std::filesystem::path& path, const std::vector<std::uint32_t>& keys) {
    const std::size_t digits = std::max<std::size_t>(7, std::to_string(keys.size()).size());
    std::string bytes;
    for (std::size_t place = 0; place < keys.size(); ++place) {
        dravik::bench::append_number(keys[place], digits, bytes);
        bytes += ',';
        dravik::bench::append_number(place + 1, 0, bytes);
        bytes += "\r\n";
    }
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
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
    constexpr std::string_view usage = "dravik-adversary [--records N] [--seed S] ADVERSARIAL_FILE RANDOM_FILE";
    const dravik::bench::TwoFileOptions options = dravik::bench::parse_two_file_options(
        argc, argv, "dravik-adversary", usage, {200'000, 20240601, {}, {}});
    if (options.records > std::numeric_limits<std::uint32_t>::max())
        dravik::bench::usage_error("dravik-adversary", usage, "--records needs a whole number below 2^32");

    const std::vector<std::uint32_t> adversarial =
        dravik::bench::Adversary::keys(static_cast<std::uint32_t>(options.records));
    std::vector<std::uint32_t> random = adversarial;
    std::mt19937 generator(static_cast<std::mt19937::result_type>(options.seed));
    // Fisher-Yates with the generator's raw output, the same on every system.
    for (std::size_t i = random.size(); i > 1; --i) std::swap(random[i - 1], random[generator() % i]);
    return write_file(options.first, adversarial) && write_file(options.second, random) ? 0 : 1;
}
