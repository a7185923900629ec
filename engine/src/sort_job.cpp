// The sort job: scan, ordering and write, one after the other, each on every thread the job
// has.

#include "bounded_sort.hpp"
#include "job_hooks.hpp"
#include "key_order.hpp"
#include "key_store.hpp"
#include "parallel_quicksort.hpp"
#include "platform.hpp"
#include "sort_job.hpp"
#include "sorted_output.hpp"

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>
#include <dravik/engine/text.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace dravik {
namespace {

std::string describe(FileOperation operation, const std::filesystem::path& file,
                     std::error_code code) {
    std::string text;
    switch (operation) {
    case FileOperation::open_input: text = "cannot open the input file"; break;
    case FileOperation::read_input: text = "cannot read the input file"; break;
    case FileOperation::input_changed: text = "the input file changed while it was sorted"; break;
    case FileOperation::create_output: text = "cannot create the output file"; break;
    case FileOperation::write_output: text = "cannot write the output file"; break;
    case FileOperation::replace_output: text = "cannot put the output file in place"; break;
    case FileOperation::invalid_key: text = "a key position or \"TEXT\" key length is negative"; break;
    case FileOperation::create_scratch: text = "cannot create a scratch file in"; break;
    case FileOperation::write_scratch: text = "cannot write a scratch file in"; break;
    case FileOperation::read_scratch: text = "cannot read a scratch file back in"; break;
    case FileOperation::no_room: text = "not enough free space for the job in"; break;
    case FileOperation::out_of_memory: text = "not enough memory to sort the input file"; break;
    }
    text += " '" + text::to_utf8(text::path_text(file)) + "'";
    if (code) text += ": " + code.message();
    return text;
}

// Room for the records of `bytes`, estimated from the first MiB; a few more than there will be
// as a rule, so that the entries are not moved while they grow. The estimate is capped at one
// record per eight bytes, so that a first MiB of short lines does not reserve many times the
// file's size; past the cap the entries grow as needed.
std::size_t estimate_records(std::string_view bytes) {
    const std::string_view sample = bytes.substr(0, std::size_t{1} << 20);
    RecordScanner scanner(sample);
    std::string_view record;
    std::size_t count = 0;
    while (scanner.next(record)) ++count;
    if (sample.size() == bytes.size()) return count;
    const auto estimate = static_cast<std::size_t>(static_cast<double>(count) * 1.05 *
                                                   static_cast<double>(bytes.size()) /
                                                   static_cast<double>(sample.size()));
    return std::min(estimate, bytes.size() / 8) + 16;
}

// The scan: one pass over the input in file order, one key and one offset per record handed to
// `keep`. Pages already scanned are dropped from memory as the scan goes. The records begin
// after a UTF-8 byte order mark, and the mark makes the keys UTF-8. The scan's progress counts
// the bytes read (where the input is read rather than mapped) and then those scanned: `read`
// bytes were read before it.
template <class Keep>
void scan_keys(platform::InputMap& input, FileType type, const KeyParts& parts,
               Encoding encoding, const EngineHooks& hooks, detail::PhaseProgress& progress,
               std::uint64_t read, Keep&& keep) {
    const std::string_view bytes = input.bytes();
    const std::size_t mark = utf8_mark_length(bytes);
    KeyBuilder builder(type, parts, file_encoding(bytes, encoding));
    RecordScanner scanner(bytes.substr(mark));
    constexpr std::uint64_t release_step = std::uint64_t{8} << 20;
    std::uint64_t next_release = release_step;
    // Like the write, the scan lets the window repaint (and cancel) every 64 KiB.
    constexpr std::uint64_t yield_step = std::uint64_t{64} << 10;
    std::uint64_t next_yield = yield_step;
    input.advise_sequential();
    std::string_view record;
    while (scanner.next(record)) {
        if (input.lost_pages()) break;  // the check after the scan reports it
        keep(static_cast<std::uint64_t>(record.data() - bytes.data()), builder.build(record));
        const std::uint64_t scanned = mark + scanner.position();
        if (scanned >= next_release) {
            input.release_before(scanned);
            next_release = scanned + release_step;
        }
        progress.update(read + scanned);
        if (scanned >= next_yield) {
            detail::yield(hooks);
            next_yield = scanned + yield_step;
        }
    }
    input.release_before(bytes.size());
    progress.finish();
}

// The first record start at or after `position`: after the next line end, a CR LF counted as
// one (so a position on the LF of a CR LF moves past the LF); the end when no line end follows.
std::size_t next_record_start(std::string_view bytes, std::size_t position) noexcept {
    const char* const end = bytes.data() + bytes.size();
    const char* line_end = find_line_end(bytes.data() + position, end);
    if (line_end == end) return bytes.size();
    const bool crlf = *line_end == '\r' && end - line_end > 1 && line_end[1] == '\n';
    return static_cast<std::size_t>(line_end - bytes.data()) + (crlf ? 2 : 1);
}

// Where the scan of several threads splits `bytes`: `chunks` + 1 positions, each the start of
// a record, the first after the byte order mark and the last the end.
std::vector<std::size_t> chunk_starts(std::string_view bytes, std::size_t mark, unsigned chunks) {
    std::vector<std::size_t> starts(chunks + 1, mark);
    for (unsigned c = 1; c < chunks; ++c) {
        const std::size_t even = mark + detail::share_begin(bytes.size() - mark, chunks, c);
        starts[c] = std::max(starts[c - 1], next_record_start(bytes, even));
    }
    starts[chunks] = bytes.size();
    return starts;
}

// scan_keys() on `threads` workers for a sort job, into `keys`: each worker counts the records
// of its chunk, then builds their keys with a builder of its own and places each entry at its
// record's place in file order, so the entries are those one thread would have made.
void scan_keys_in_parallel(platform::InputMap& input, FileType type, const KeyParts& parts,
                           Encoding encoding, unsigned threads, const EngineHooks& hooks,
                           detail::PhaseProgress& progress, std::uint64_t read,
                           detail::KeyStore& keys) {
    const std::string_view bytes = input.bytes();
    const std::size_t mark = utf8_mark_length(bytes);
    const Encoding keys_encoding = file_encoding(bytes, encoding);
    constexpr std::size_t bytes_per_check = std::size_t{64} << 10;
    const std::vector<std::size_t> starts = chunk_starts(bytes, mark, threads);
    const auto chunk = [&](unsigned w) { return bytes.substr(starts[w], starts[w + 1] - starts[w]); };
    input.advise_sequential();

    std::vector<std::size_t> first_entry(threads + 1, 1);
    detail::run_workers(threads, hooks, nullptr, 0, [&](unsigned w, detail::WorkShare& share) {
        RecordScanner scanner(chunk(w));
        std::string_view record;
        std::size_t count = 0;
        for (std::uint64_t next_check = bytes_per_check; scanner.next(record); ++count) {
            if (scanner.position() < next_check) continue;
            // Counted pages go too: the whole file resident beside the entries would be the
            // job's peak of memory.
            input.release(starts[w], starts[w] + scanner.position());
            share.check();
            next_check = scanner.position() + bytes_per_check;
        }
        input.release(starts[w], starts[w + 1]);
        first_entry[w + 1] = count;
    });
    for (unsigned w = 0; w < threads; ++w) first_entry[w + 1] += first_entry[w];
    detail::run_aside(hooks, [&](detail::WorkShare& share) {
        keys.make_room(first_entry[threads] - 1, threads, [&share] { share.check(); });
    });

    detail::run_workers(threads, hooks, &progress, read, [&](unsigned w, detail::WorkShare& share) {
        KeyBuilder builder(type, parts, keys_encoding);
        detail::TailPool& pool = keys.pool(w);
        const std::string_view part = chunk(w);
        RecordScanner scanner(part);
        std::string_view record;
        std::uint64_t reported = 0;
        // No more entries than counted, should the file have changed in between (the check
        // after the scan reports that).
        for (std::size_t index = first_entry[w]; index < first_entry[w + 1] && scanner.next(record); ++index) {
            if (input.lost_pages()) return;
            keys.place(index, static_cast<std::uint64_t>(record.data() - bytes.data()),
                       builder.build(record), pool);
            const std::uint64_t scanned = scanner.position();
            if (scanned - reported < bytes_per_check) continue;
            share.add_done(scanned - reported);
            input.release(starts[w], starts[w] + scanned);
            reported = scanned;
            share.check();
        }
        share.add_done(part.size() - reported);
        input.release(starts[w], starts[w + 1]);
    });
    progress.finish();
}

// Reads what the platform has not mapped (Windows reads the input into memory) on a worker
// while the calling thread yields, so that the progress window and a cancel work from the start
// however slow the drive.
void read_on_worker(platform::InputMap& input, const EngineHooks& hooks, detail::PhaseProgress& progress) {
    if (input.unread() == 0) return;
    detail::run_workers(1, hooks, &progress, 0, [&](unsigned, detail::WorkShare& share) {
        while (input.unread() > 0) {
            share.check();
            const std::uint64_t before = input.unread();
            input.read_more();
            share.add_done(before - input.unread());
        }
    });
}

// Entries a worker handles between two looks at the cancel flag; ranges of the ordering this
// small are not handed to another worker.
constexpr std::size_t entries_per_check = std::size_t{1} << 13;

// Calls work(first, last) for consecutive pieces of [begin, end), looking at the cancel flag
// before each.
template <class Work>
void in_pieces(std::size_t begin, std::size_t end, detail::WorkShare& share, Work&& work) {
    for (std::size_t first = begin; first < end; first += entries_per_check) {
        share.check();
        work(first, std::min(end, first + entries_per_check));
    }
}

// KeyStore::pack_prefixes() with the entries split among the workers.
void pack_prefixes(detail::KeyStore& keys, unsigned threads, const EngineHooks& hooks) {
    const std::size_t size = keys.entries().size();
    if (size < 3) return;
    const auto share_of = [&](unsigned w) {
        return std::pair<std::size_t, std::size_t>(1 + detail::share_begin(size - 1, threads, w),
                                                   1 + detail::share_begin(size - 1, threads, w + 1));
    };
    std::vector<detail::KeyStore::UnitSet> used(threads, detail::KeyStore::no_units());
    detail::run_workers(threads, hooks, nullptr, 0, [&](unsigned w, detail::WorkShare& share) {
        const auto [begin, end] = share_of(w);
        in_pieces(begin, end, share, [&](std::size_t first, std::size_t last) {
            keys.collect_units(first, last, used[w]);
        });
    });
    for (unsigned w = 1; w < threads; ++w)
        for (std::size_t k = 0; k < used[0].size(); ++k) used[0][k] |= used[w][k];
    const auto how = detail::KeyStore::packing(used[0]);
    if (!how) return;
    detail::run_workers(threads, hooks, nullptr, 0, [&](unsigned w, detail::WorkShare& share) {
        const auto [begin, end] = share_of(w);
        in_pieces(begin, end, share, [&](std::size_t first, std::size_t last) {
            keys.repack(first, last, *how);
        });
    });
    keys.packed(*how);
}

// A large job orders on its workers also with one thread: the sequential ordering yields only
// when it exchanges keys, and keys already in order are compared at length without one.
void order(detail::KeyStore& keys, std::int64_t low, std::int64_t high, unsigned threads,
           bool on_workers, const EngineHooks& hooks) {
    if (!on_workers) {
        detail::order_keys(keys, low, high, hooks);
        return;
    }
    const std::uint64_t total = high >= low ? static_cast<std::uint64_t>(high - low + 1) : 0;
    detail::PhaseProgress progress(hooks, Phase::order, total);
    pack_prefixes(keys, threads, hooks);
    detail::EntryList list(keys);
    detail::parallel_quicksort(list, low, high, threads, static_cast<std::int64_t>(entries_per_check),
                               hooks, &progress);
    progress.finish();
}

}  // namespace

const std::error_category& file_cause_category() noexcept {
    class Category final : public std::error_category {
    public:
        const char* name() const noexcept override { return "dravik"; }
        std::string message(int code) const override {
            switch (static_cast<FileCause>(code)) {
            case FileCause::read_only_file: return "the file is read-only";
            case FileCause::not_a_file: return "not a regular file";
            }
            return "unknown cause " + std::to_string(code);
        }
    };
    static const Category category;
    return category;
}

SortError::SortError(FileOperation operation, std::filesystem::path file, std::error_code code)
    : std::runtime_error(describe(operation, file, code)), operation_(operation),
      file_(std::move(file)), code_(code) {}

SortError::SortError(std::filesystem::path folder, std::uint64_t needed, std::uint64_t available)
    : std::runtime_error(describe(FileOperation::no_room, folder, {}) + ": " +
                         std::to_string(needed) + " bytes needed, " + std::to_string(available) +
                         " free"),
      operation_(FileOperation::no_room), file_(std::move(folder)), needed_(needed),
      available_(available) {}

void run_sort(const SortRequest& request, const EngineHooks& hooks) {
    detail::run_sort_as_if(request, platform::processor_count(), hooks);
}

namespace {

// The job on `input` with `threads` workers, up to the end of the write.
void sort_input(const SortRequest& request, platform::InputMap& input, unsigned threads,
                const EngineHooks& hooks) {
    const bool on_workers = detail::keeps_caller_free(input.bytes().size());
    // A small input is read at once, a large one in pieces that count in the scan's progress
    // (and once only, should the job run again on fewer threads).
    if (!on_workers)
        while (input.unread() > 0) input.read_more();
    const std::uint64_t read = input.unread();
    detail::PhaseProgress progress(hooks, Phase::scan, read + input.bytes().size());
    read_on_worker(input, hooks, progress);
    detail::KeyStore keys(threads > 1 ? 0 : estimate_records(input.bytes()));
    if (threads > 1)
        scan_keys_in_parallel(input, request.type, request.keys, request.encoding, threads, hooks,
                              progress, read, keys);
    else
        scan_keys(input, request.type, request.keys, request.encoding, hooks, progress, read,
                  [&keys](std::uint64_t offset, std::u16string_view key) { keys.add(offset, key); });
    input.verify();
    detail::finish_phase_and_yield(hooks, Phase::scan);

    // Entry 0 never takes part, whatever the first record asked for.
    const auto last = static_cast<std::int64_t>(keys.entries().size()) - 1;
    order(keys, std::max<std::int64_t>(request.first_sorted_record, 1), last, threads, on_workers, hooks);
    detail::finish_phase_and_yield(hooks, Phase::order);

    std::vector<std::uint64_t> offsets;
    if (on_workers)
        detail::run_aside(hooks, [&](detail::WorkShare& share) {
            offsets = keys.take_offsets([&share] { share.check(); });
        });
    else
        offsets = keys.take_offsets();
    input.verify();
    detail::write_sorted(offsets, input, request.input_file, request.output_file,
                         request.scratch_copy, threads, hooks);
}

}  // namespace

void detail::run_sort_as_if(const SortRequest& request, unsigned processors, const EngineHooks& hooks) {
    const std::filesystem::path input_path =
        platform::to_path(request.input_file, FileOperation::open_input);
    if (!KeyBuilder::accepts(request.type, request.keys))
        throw SortError(FileOperation::invalid_key, input_path);
    try {
        if (auto bounded = detail::bounded_job(request, input_path, processors)) {
            detail::sort_bounded(*bounded, request, hooks);
            return;
        }
        platform::InputMap input(input_path);
        if (input.bytes().size() > detail::KeyStore::max_offset)
            throw SortError(FileOperation::open_input, input_path,
                            std::make_error_code(std::errc::file_too_large));
        // A file another program holds fails the job now rather than after the sort.
        platform::check_not_in_use(text::trim_spaces(request.output_file).empty()
                                       ? input_path
                                       : platform::to_path(request.output_file, FileOperation::create_output));
        const unsigned threads = detail::useful_threads(request.threads, input.bytes().size(), processors);
        try {
            sort_input(request, input, threads, hooks);
        } catch (const std::bad_alloc&) {
            // What the threads took may be what was missing: one thread may fit. Nothing was
            // changed (the temporary files went as the job unwound), and the output is the same
            // for every count.
            if (threads == 1) throw;
            sort_input(request, input, 1, hooks);
        }
    } catch (const std::bad_alloc&) {
        // Whatever could not be had (room for the keys, the offsets, a buffer).
        throw SortError(FileOperation::out_of_memory, input_path);
    }
    if (hooks.phase_finished) hooks.phase_finished(Phase::write);
}

FileType file_type(std::u16string_view name) {
    if (name == u"CSV") return FileType::csv;
    if (name == u"TEXT") return FileType::text;
    return FileType::none;
}

KeyParts key_parts(const KeySettings& settings) {
    KeyParts parts;
    for (std::size_t k = 0; k < key_part_count; ++k) {
        // The entry points' one signed form: a negative start asks for descending order from
        // the absolute position.
        const std::int64_t start = settings.key_pos[k + 1];
        parts[k] = {start < 0 ? -start : start, settings.key_len[k + 1], start < 0};
    }
    return parts;
}

void prc_sort(std::u16string_view p_type, std::u16string_view p_readfile,
              std::u16string_view p_writefile, std::int32_t p_startrec, const KeyNumbers& p_ichi,
              const KeyNumbers& p_len, const EngineHooks& hooks) {
    run_sort({file_type(p_type), std::u16string(p_readfile), std::u16string(p_writefile),
              p_startrec, key_parts({p_ichi, p_len})},
             hooks);
}

std::int32_t fnc_readkeys(std::vector<std::u16string>& key_list,
                          std::vector<std::int64_t>& offset_list, std::u16string_view p_readfile,
                          std::u16string_view p_type, const KeyNumbers& key_pos,
                          const KeyNumbers& key_len) {
    const std::filesystem::path input_path = platform::to_path(p_readfile, FileOperation::open_input);
    const FileType type = file_type(p_type);
    const KeyParts parts = key_parts({key_pos, key_len});
    if (!KeyBuilder::accepts(type, parts)) throw SortError(FileOperation::invalid_key, input_path);
    platform::InputMap input(input_path);
    while (input.unread() > 0) input.read_more();
    const EngineHooks no_hooks;
    detail::PhaseProgress progress(no_hooks, Phase::scan, input.bytes().size());
    std::int32_t count = 0;
    scan_keys(input, type, parts, Encoding::shift_jis, no_hooks, progress, 0, [&](std::uint64_t offset, std::u16string_view key) {
        key_list.emplace_back(key);
        offset_list.push_back(static_cast<std::int64_t>(offset));
        ++count;
    });
    input.verify();
    return count;
}

}  // namespace dravik
