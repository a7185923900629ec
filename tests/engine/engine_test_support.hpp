#pragma once
// Running sort jobs on files in a test's folder.

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/sort.hpp>
#include <dravik/engine/parts.hpp>

#include <filesystem>
#include <set>
#include <string>

namespace dravik::testing {

struct Job {
    std::u16string type = u"CSV";
    KeyNumbers ichi{0, 1, 0, 0};
    KeyNumbers len{};
    std::int32_t startrec = 1;
};

inline void run(const Job& job, const std::filesystem::path& input, std::u16string_view output,
                const EngineHooks& hooks = {}) {
    prc_sort(job.type, input.u16string(), output, job.startrec, job.ichi, job.len, hooks);
}

// The names in `folder`, to see that a job left no files of its own behind.
inline std::set<std::string> listing(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace dravik::testing
