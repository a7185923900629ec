#pragma once
// Jobs whose input does not fit their memory budget: sorted through scratch files, reading and
// writing files only in order, with exactly the output of the job in memory.

#include "platform.hpp"
#include "scratch_items.hpp"

#include <dravik/engine/sort.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace dravik::detail {

// The memory budget of a job: `requested`, or for 0 half of what the system can give the
// program now, at least 64 MiB.
std::uint64_t memory_budget(std::uint64_t requested);

// What a job's input takes, counted on its records: all of them for an input of at most 1 MiB,
// else those of 16 pieces of 64 KiB spread evenly over it, scaled to its size.
struct InputEstimate {
    std::uint64_t records = 0;
    std::uint64_t key_tail_bytes = 0;  // the key store's bytes: 2 per unit beyond the fourth
    std::uint64_t output_bytes = 0;    // each record and its CR LF
    std::uint64_t item_bytes = 0;      // the items of the scratch files
    std::uint64_t key_file_bytes = 0;  // the keys too long for their items

    // The memory of the job in memory beside its input: 24 bytes per record's entry and the
    // keys' bytes in the key store.
    std::uint64_t entries_and_keys() const noexcept { return 24 * records + key_tail_bytes; }
};

// A job sorted through scratch files: its input, opened for reading in pieces, and its plan.
struct BoundedJob {
    std::unique_ptr<platform::InputFile> input;
    std::uint64_t budget = 0;
    unsigned threads = 1;
    ItemLimits limits{};
    // A range of records is ordered in memory when ordering it takes at most this: a quarter
    // of the budget, so that several threads order ranges at once.
    std::uint64_t range_memory = 0;
    InputEstimate estimate;

    // How a pass that leaves threads idle partitions a range on two threads: for ranges of at
    // least `from_bytes`, each side claiming `claim_block` positions at a time, sending its
    // stops `batch` bytes at a time and holding back at most about `held_limit` bytes.
    struct TwoThreads {
        std::uint64_t from_bytes = std::uint64_t{32} << 20;
        std::int64_t claim_block = 4096;
        std::size_t batch = std::size_t{32} << 10;
        std::size_t held_limit = std::size_t{256} << 10;
    } two_threads;
};

// The route of a job. Nothing when its input of S bytes and its entries and keys E fit the
// budget B, S + 1.05 E <= B (E estimated as InputEstimate says; an input of at most B / 64
// bytes is taken to fit without counting): the job then runs in memory as it always has.
// Otherwise the bounded job, with its input open, on the threads asked for (0: one per
// processor), at most `processors` and 16.
std::optional<BoundedJob> bounded_job(const SortRequest& request,
                                      const std::filesystem::path& input_path, unsigned processors);

// Sorts the job through scratch files in the scratch folder (the request's, or the output's
// folder). Peak memory: the budget and a fixed amount for buffers (see the definition).
SortResult sort_bounded(BoundedJob& job, const SortRequest& request, const EngineHooks& hooks);

}  // namespace dravik::detail
