#pragma once
// Fixtures of the fault tests: a seeded CSV input and the runs of a sort job in a child process.

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/sort.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace dravik::testing {

// A CSV file of `records` seeded random records, some quoted, some with kanji, mixed line ends.
std::string seeded_csv(std::uint32_t seed, std::size_t records);

std::u16string u16(const std::filesystem::path& path);

// Sorts `input` into `output` by fields 2 and 1 ("CSV"); with `memory`, the job has that
// memory budget (a file over it goes through scratch files) and runs on `threads` threads.
void sort_csv(const std::filesystem::path& input, const std::filesystem::path& output,
              const EngineHooks& hooks = {}, std::uint64_t memory = 0, unsigned threads = 0);

}  // namespace dravik::testing
