/*
 * Builds CSV text from a seed and sorts files by one fixed key order through either of two entry
 * points, so tests can compare their outputs byte for byte.
 */
#include "fault_support.hpp"

#include <random>

namespace dravik::testing {

std::string seeded_csv(std::uint32_t seed, std::size_t records) {
    static constexpr const char* names[] = {"\x8e\x52\x93\x63", "\xb1\xb2\xb3", "tanaka", "\"a,b\"", "",
                                            "\x93\x8c\x8b\x9e"};
    // CRLF stands twice, so about half of the records end in it.
    static constexpr const char* line_ends[] = {"\r\n", "\r\n", "\n", "\r"};
    std::mt19937 random(seed);
    std::string csv;
    for (std::size_t i = 0; i < records; ++i) {
        // The index i makes each record unique, so a changed order among equal keys shows in the
        // bytes.
        csv += std::to_string(random() % 100000) + ',' + names[random() % std::size(names)] + ',' +
               std::to_string(i) + line_ends[random() % std::size(line_ends)];
    }
    return csv;
}

std::u16string u16(const std::filesystem::path& path) { return path.u16string(); }

void sort_csv(const std::filesystem::path& input, const std::filesystem::path& output,
              const EngineHooks& hooks, std::uint64_t memory, unsigned threads) {
    if (memory == 0 && threads == 0) {
        prc_sort(u"CSV", u16(input), u16(output), 1, {0, 2, 1, 0}, {0, 0, 0, 0}, hooks);
        return;
    }
    // Reached when either value is nonzero, the other going on as 0; the keys must match the call
    // above.
    SortRequest job{FileType::csv, u16(input), u16(output), 1, key_parts({{0, 2, 1, 0}, {0, 0, 0, 0}})};
    job.memory = memory;
    job.threads = threads;
    run_sort(job, hooks);
}

}  // namespace dravik::testing
