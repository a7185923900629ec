#pragma once
// Fixtures of the fault tests: a seeded CSV input and the runs of a sort job in a child process.

#include <dravik/engine.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace dravik::testing {

// A CSV file of `records` seeded random records, some quoted, some with kanji, mixed line ends.
std::string seeded_csv(std::uint32_t seed, std::size_t records);

std::u16string u16(const std::filesystem::path& path);

// Sorts `input` into `output` by fields 2 and 1 ("CSV").
void sort_csv(const std::filesystem::path& input, const std::filesystem::path& output,
              const EngineHooks& hooks = {});

// How a child process ended.
struct ChildEnd {
    bool killed = false;  // by SIGKILL
    int exit_code = -1;   // when it exited
};

// Runs `job` in a child process (fork); the child exits 0 when it returns, 1 when it throws.
ChildEnd run_in_child(const std::function<void()>& job);

}  // namespace dravik::testing
