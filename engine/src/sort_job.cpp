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
#include <cstring>
#include <memory>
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

// The records of bytes [begin, end) of the input, `begin` and `end` being record starts or the
// file's end, read through a buffer of their own rather than through the map: the scan maps no
// page of the file, so the file does not become part of the job's memory beside the keys, and
// no page has to be dropped again. A record longer than the buffer is read from the map, and
// its pages are dropped once the next record is asked for.
class BufferedRecords {
public:
    BufferedRecords(const platform::InputMap& input, std::uint64_t begin, std::uint64_t end)
        : input_(input), buffer_(std::make_unique_for_overwrite<char[]>(capacity)), first_(begin),
          offset_(begin), end_(end) {}

    // The next record and the offset of its first byte in the file; false when there is none.
    // The record is valid until the next call.
    bool next(std::string_view& record, std::uint64_t& offset) {
        if (mapped_end_ > mapped_begin_) {
            input_.release(mapped_begin_, mapped_end_);
            mapped_begin_ = mapped_end_;
        }
        for (;;) {
            const bool last = offset_ + filled_ == end_;  // the buffer holds the range's rest
            if (used_ == filled_ && last) return false;
            const char* const begin = buffer_.get() + used_;
            const char* const end = buffer_.get() + filled_;
            const char* const line_end = find_line_end(begin, end);
            const auto end_length = static_cast<std::size_t>(end - line_end);
            // A CR at the buffer's end may be the first byte of a CR LF.
            if (last || end_length > 1 || (end_length == 1 && *line_end == '\n')) {
                record = std::string_view(begin, static_cast<std::size_t>(line_end - begin));
                offset = offset_ + used_;
                used_ = filled_ - end_length + line_end_length(line_end, end);
                return true;
            }
            if (used_ == 0 && filled_ == capacity) {
                mapped(record, offset);
                return true;
            }
            refill();
        }
    }

    // Bytes of the range passed so far: the records returned and their line ends.
    std::uint64_t position() const noexcept { return offset_ + used_ - first_; }

private:
    // Large enough for most records many times over, small enough to stay in the processor's
    // cache while its keys are built.
    static constexpr std::size_t capacity = std::size_t{96} << 10;

    static std::size_t line_end_length(const char* line_end, const char* end) noexcept {
        if (line_end == end) return 0;
        return *line_end == '\r' && end - line_end > 1 && line_end[1] == '\n' ? 2 : 1;
    }

    // Keeps the bytes not yet returned and reads what follows them.
    void refill() {
        std::memmove(buffer_.get(), buffer_.get() + used_, filled_ - used_);
        offset_ += used_;
        filled_ -= used_;
        used_ = 0;
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(capacity - filled_, end_ - offset_ - filled_));
        input_.read(offset_ + filled_, buffer_.get() + filled_, wanted);
        filled_ += wanted;
    }

    // The record at offset_, longer than the buffer, from the map.
    void mapped(std::string_view& record, std::uint64_t& offset) {
        const char* const file = input_.bytes().data();
        const char* const end = file + end_;
        const char* const line_end = find_line_end(file + offset_, end);
        record = std::string_view(file + offset_, static_cast<std::size_t>(line_end - file) - offset_);
        offset = offset_;
        mapped_begin_ = offset_;
        mapped_end_ = static_cast<std::uint64_t>(line_end - file) + line_end_length(line_end, end);
        offset_ = mapped_end_;
        used_ = filled_ = 0;
    }

    const platform::InputMap& input_;
    std::unique_ptr<char[]> buffer_;
    std::uint64_t first_;   // the range's first byte
    std::uint64_t offset_;  // the file offset of buffer_[0]
    std::uint64_t end_;     // the range's end
    std::size_t used_ = 0;    // bytes of the buffer returned
    std::size_t filled_ = 0;  // bytes of the buffer read
    std::uint64_t mapped_begin_ = 0;  // pages of the map a long record was read from
    std::uint64_t mapped_end_ = 0;
};

// Room for the records of the input, estimated from its first MiB; a few more than there will
// be as a rule, so that the entries are not moved while they grow. The estimate is capped at
// one record per eight bytes, so that a first MiB of short lines does not reserve many times
// the file's size; past the cap the entries grow as needed.
std::size_t estimate_records(const platform::InputMap& input) {
    const std::uint64_t size = input.bytes().size();
    std::string sample(static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{1} << 20)), '\0');
    input.read(0, sample.data(), sample.size());
    RecordScanner scanner(sample);
    std::string_view record;
    std::size_t count = 0;
    while (scanner.next(record)) ++count;
    if (sample.size() == size) return count;
    const auto estimate = static_cast<std::size_t>(static_cast<double>(count) * 1.05 *
                                                   static_cast<double>(size) /
                                                   static_cast<double>(sample.size()));
    return std::min<std::size_t>(estimate, size / 8) + 16;
}

// The scan: one pass over the input in file order, one key and one offset per record handed to
// `keep`. The records begin after a UTF-8 byte order mark, and the mark makes the keys UTF-8.
// The scan's progress counts the bytes read (where the input is read rather than mapped) and
// then those scanned: `read` bytes were read before it. Returns the counts of unreadable parts.
template <class Keep>
PartCounts scan_keys(const platform::InputMap& input, const SortRequest& request,
                     const EngineHooks& hooks, detail::PhaseProgress& progress,
                     std::uint64_t read, Keep&& keep) {
    const std::string_view bytes = input.bytes();
    const std::size_t mark = utf8_mark_length(bytes);
    KeyBuilder builder(request.type, request.keys, file_encoding(bytes, request.encoding),
                       detail::unreadable_parts(request));
    BufferedRecords records(input, mark, bytes.size());
    // Like the write, the scan lets the window repaint (and cancel) every 64 KiB.
    constexpr std::uint64_t yield_step = std::uint64_t{64} << 10;
    std::uint64_t next_yield = yield_step;
    input.advise_sequential();
    const std::int64_t first = request.first_sorted_record;
    PartCounts head{};
    std::string_view record;
    std::uint64_t offset = 0;
    for (std::int64_t number = 1; records.next(record, offset); ++number) {
        keep(offset, builder.build(record));
        if (number < first) detail::count_parts(builder.last_unreadable(), head);
        const std::uint64_t scanned = mark + records.position();
        progress.update(read + scanned);
        if (scanned >= next_yield) {
            detail::yield(hooks);
            next_yield = scanned + yield_step;
        }
    }
    progress.finish();
    return detail::without_head(builder.unreadable(), head);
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
PartCounts scan_keys_in_parallel(const platform::InputMap& input, const SortRequest& request,
                                 unsigned threads, const EngineHooks& hooks,
                                 detail::PhaseProgress& progress, std::uint64_t read,
                                 detail::KeyStore& keys) {
    const std::string_view bytes = input.bytes();
    const std::size_t mark = utf8_mark_length(bytes);
    const Encoding keys_encoding = file_encoding(bytes, request.encoding);
    constexpr std::size_t bytes_per_check = std::size_t{64} << 10;
    const std::vector<std::size_t> starts = chunk_starts(bytes, mark, threads);
    input.advise_sequential();

    std::vector<std::size_t> first_entry(threads + 1, 1);
    detail::run_workers(threads, hooks, nullptr, 0, [&](unsigned w, detail::WorkShare& share) {
        BufferedRecords records(input, starts[w], starts[w + 1]);
        std::string_view record;
        std::uint64_t offset = 0;
        std::size_t count = 0;
        for (std::uint64_t next_check = bytes_per_check; records.next(record, offset); ++count) {
            if (records.position() < next_check) continue;
            share.check();
            next_check = records.position() + bytes_per_check;
        }
        first_entry[w + 1] = count;
    });
    for (unsigned w = 0; w < threads; ++w) first_entry[w + 1] += first_entry[w];
    keys.make_room(first_entry[threads] - 1, threads);

    std::vector<PartCounts> unreadable(threads);
    std::vector<PartCounts> head(threads);
    detail::run_workers(threads, hooks, &progress, read, [&](unsigned w, detail::WorkShare& share) {
        KeyBuilder builder(request.type, request.keys, keys_encoding, detail::unreadable_parts(request));
        detail::TailPool& pool = keys.pool(w);
        BufferedRecords records(input, starts[w], starts[w + 1]);
        std::string_view record;
        std::uint64_t offset = 0;
        std::uint64_t reported = 0;
        // No more entries than counted, should the file have changed in between (the check
        // after the scan reports that); and no fewer, so that every entry is set.
        std::size_t index = first_entry[w];
        for (; index < first_entry[w + 1] && records.next(record, offset); ++index) {
            keys.place(index, offset, builder.build(record), pool);
            // Entries are numbered as the records.
            if (static_cast<std::int64_t>(index) < request.first_sorted_record)
                detail::count_parts(builder.last_unreadable(), head[w]);
            const std::uint64_t scanned = records.position();
            if (scanned - reported < bytes_per_check) continue;
            share.add_done(scanned - reported);
            reported = scanned;
            share.check();
        }
        for (; index < first_entry[w + 1]; ++index) keys.place(index, 0, {}, pool);
        share.add_done(starts[w + 1] - starts[w] - reported);
        unreadable[w] = detail::without_head(builder.unreadable(), head[w]);
    });
    progress.finish();
    PartCounts total{};
    for (const PartCounts& counts : unreadable)
        for (std::size_t k = 0; k < key_part_count; ++k) total[k] += counts[k];
    return total;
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
    auto how = keys.packing();
    if (!how) return;
    detail::run_workers(threads, hooks, nullptr, 0, [&](unsigned w, detail::WorkShare& share) {
        in_pieces(1 + detail::share_begin(size - 1, threads, w), 1 + detail::share_begin(size - 1, threads, w + 1),
                  share, [&](std::size_t first, std::size_t last) { keys.repack(first, last, *how); });
    });
    keys.packed(std::move(*how));
}

// KeyStore::take_offsets() with the entries split among the workers, for a large job also on
// one thread, so that the calling thread stays free.
detail::Offsets take_offsets(detail::KeyStore& keys, unsigned threads, bool on_workers,
                             const EngineHooks& hooks) {
    if (!on_workers) return keys.take_offsets();
    const std::size_t size = keys.entries().size();
    detail::Offsets offsets(size);
    detail::run_workers(threads, hooks, nullptr, 0, [&](unsigned w, detail::WorkShare& share) {
        in_pieces(detail::share_begin(size, threads, w), detail::share_begin(size, threads, w + 1), share,
                  [&](std::size_t first, std::size_t last) { keys.copy_offsets(first, last, offsets.data()); });
    });
    keys.release();
    return offsets;
}

// A large job orders on its workers also with one thread: the sequential ordering yields only
// when it exchanges keys, and keys already in order are compared at length without one.
void order(detail::KeyStore& keys, std::int64_t low, std::int64_t high, detail::EqualKeys equal,
           unsigned threads, bool on_workers, const EngineHooks& hooks) {
    if (!on_workers) {
        detail::order_keys(keys, low, high, equal, hooks);
        return;
    }
    const std::uint64_t total = high >= low ? static_cast<std::uint64_t>(high - low + 1) : 0;
    detail::PhaseProgress progress(hooks, Phase::order, total);
    pack_prefixes(keys, threads, hooks);
    detail::EntryList list(keys, equal);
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

namespace {

// The path of the request's input, once the request's keys are ones the engine takes.
std::filesystem::path accepted_input(const SortRequest& request) {
    std::filesystem::path input_path = platform::to_path(request.input_file, FileOperation::open_input);
    if (!KeyBuilder::accepts(request.type, request.keys))
        throw SortError(FileOperation::invalid_key, input_path);
    return input_path;
}

}  // namespace

SortResult run_sort(const SortRequest& request, const EngineHooks& hooks) {
    return detail::run_sort_as_if(request, platform::processor_count(), hooks);
}

namespace {

// The job on `input` with `threads` workers, up to the end of the write.
SortResult sort_input(const SortRequest& request, platform::InputMap& input, unsigned threads,
                      const EngineHooks& hooks) {
    const bool on_workers = detail::keeps_caller_free(input.bytes().size());
    // A small input is read at once, a large one in pieces that count in the scan's progress
    // (and once only, should the job run again on fewer threads).
    if (!on_workers)
        while (input.unread() > 0) input.read_more();
    const std::uint64_t read = input.unread();
    detail::PhaseProgress progress(hooks, Phase::scan, read + input.bytes().size());
    read_on_worker(input, hooks, progress);
    detail::KeyStore keys(threads > 1 ? 0 : estimate_records(input));
    SortResult result;
    if (threads > 1)
        result.unreadable = scan_keys_in_parallel(input, request, threads, hooks, progress, read, keys);
    else
        result.unreadable = scan_keys(input, request, hooks, progress, read,
                                      [&keys](std::uint64_t offset, std::u16string_view key) { keys.add(offset, key); });
    input.verify();
    if (hooks.scanned) hooks.scanned(result.unreadable);
    detail::finish_phase_and_yield(hooks, Phase::scan);

    // Entry 0 never takes part, whatever the first record asked for.
    const std::int64_t first = std::max<std::int64_t>(request.first_sorted_record, 1);
    const auto last = static_cast<std::int64_t>(keys.entries().size()) - 1;
    order(keys, first, last, detail::equal_keys(request), threads, on_workers, hooks);
    if (on_workers)
        detail::run_workers(1, hooks, nullptr, 0, [&](unsigned, detail::WorkShare&) {
            result.removed = detail::drop_duplicates(keys, request, first, last);
        });
    else
        result.removed = detail::drop_duplicates(keys, request, first, last);
    detail::finish_phase_and_yield(hooks, Phase::order);

    const detail::Offsets offsets = take_offsets(keys, threads, on_workers, hooks);
    input.verify();
    detail::write_sorted(offsets, input, request.input_file, request.output_file,
                         request.scratch_copy, threads, hooks);
    return result;
}

}  // namespace

SortResult detail::run_sort_as_if(const SortRequest& request, unsigned processors,
                                  const EngineHooks& hooks) {
    const std::filesystem::path input_path = accepted_input(request);
    SortResult result;
    try {
        if (auto bounded = detail::bounded_job(request, input_path, processors))
            return detail::sort_bounded(*bounded, request, hooks);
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
            result = sort_input(request, input, threads, hooks);
        } catch (const std::bad_alloc&) {
            // What the threads took may be what was missing: one thread may fit. Nothing was
            // changed (the temporary files went as the job unwound), and the output is the same
            // for every count.
            if (threads == 1) throw;
            result = sort_input(request, input, 1, hooks);
        }
    } catch (const std::bad_alloc&) {
        // Whatever could not be had (room for the keys, the offsets, a buffer).
        throw SortError(FileOperation::out_of_memory, input_path);
    }
    if (hooks.phase_finished) hooks.phase_finished(Phase::write);
    return result;
}

CheckResult check_order(const SortRequest& request, const EngineHooks& hooks) {
    platform::InputMap input(accepted_input(request));
    const std::uint64_t read = input.unread();
    detail::PhaseProgress progress(hooks, Phase::scan, read + input.bytes().size());
    read_on_worker(input, hooks, progress);
    CheckResult result;
    const auto first = static_cast<std::uint64_t>(std::max<std::int64_t>(request.first_sorted_record, 1));
    std::uint64_t record = 0;
    std::u16string previous;
    result.unreadable = scan_keys(input, request, hooks, progress, read, [&](std::uint64_t, std::u16string_view key) {
        if (++record < first || result.out_of_order != 0) return;
        // Keys compare as the ordering compares them; without duplicates, equal is out of order.
        if (record > first) {
            const int order = key.compare(previous);
            if (order < 0 || (order == 0 && request.unique)) {
                result.out_of_order = record;
                return;
            }
        }
        previous.assign(key);
    });
    input.verify();
    if (hooks.scanned) hooks.scanned(result.unreadable);
    detail::finish_phase_and_yield(hooks, Phase::scan);
    return result;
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
    SortRequest request;
    request.type = type;
    request.keys = key_parts({key_pos, key_len});
    if (!KeyBuilder::accepts(type, request.keys)) throw SortError(FileOperation::invalid_key, input_path);
    platform::InputMap input(input_path);
    while (input.unread() > 0) input.read_more();
    const EngineHooks no_hooks;
    detail::PhaseProgress progress(no_hooks, Phase::scan, input.bytes().size());
    std::int32_t count = 0;
    scan_keys(input, request, no_hooks, progress, 0, [&](std::uint64_t offset, std::u16string_view key) {
        key_list.emplace_back(key);
        offset_list.push_back(static_cast<std::int64_t>(offset));
        ++count;
    });
    input.verify();
    return count;
}

}  // namespace dravik
