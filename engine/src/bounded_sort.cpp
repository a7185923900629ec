// A job larger than its memory budget, in passes over scratch files:
//
// - The scan reads the input in pieces, on every thread a chunk, and writes one item per record
//   (its key and its bytes, scratch_items.hpp) to a file per chunk.
// - Each pass of the ordering partitions every range of records that does not fit in memory as
//   the in-memory quicksort partitions it: around the key at the middle position, the k-th
//   record from the left whose key is not below the pivot exchanged with the k-th from the right
//   whose key is not above it, as long as the first lies before the second. Both searches are
//   sequential, so one stream reads the range from its start and another from its end, and each
//   side of the partition is written in its own order to a new file: the left side ascending,
//   the right side descending (a range reads from either end). A range that fits in memory is
//   ordered there by the quicksort itself and its records written to their place in the output.
//   Positions are the record numbers of the job in memory and every partition gives the same
//   sides, so the output is the one of the job in memory, for every budget and thread count.
//   Where equal keys keep their file order, each item carries its record's offset, which
//   orders equal keys here as the job in memory orders them.
// - Where duplicates go, each range ordered in memory marks the positions whose key equals the
//   one before, and once every range is final the keys at the ends of neighbouring ranges are
//   compared; the output goes through a scratch file, from which the records are copied in
//   order without the marked ones.
// - The passes run the independent ranges on every thread; the output is written at each
//   range's offset and renamed into place as the job in memory does.
//
// Memory: the budget B holds the ranges ordered in memory (up to B / 4 each, as many at once as
// fit) and a record too long for the scan's piece while its key is built; beyond it each thread
// takes about 2 MiB of buffers.

#include "bounded_sort.hpp"

#include "job_hooks.hpp"
#include "key_order.hpp"
#include "key_store.hpp"
#include "large_blocks.hpp"
#include "parallel.hpp"
#include "quicksort.hpp"
#include "sorted_output.hpp"

#include <dravik/engine/parts.hpp>
#include <dravik/engine/text.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace dravik::detail {
namespace {

constexpr std::uint64_t kib = 1024;
constexpr std::uint64_t mib = kib * kib;

// More threads than this add little beside the disk and take their buffers each.
constexpr unsigned max_threads = 16;
// Buffers of one thread: the scan's piece of the input, the partition's two streams, the
// writers.
constexpr std::size_t input_piece = 512 * kib;
constexpr std::size_t stream_buffer = 320 * kib;
constexpr std::size_t writer_buffer = 128 * kib;
// What buffers of items take for `limits`: never less than the largest item.
std::size_t reader_room(const ItemLimits& limits) noexcept {
    return std::max(stream_buffer, limits.largest_item());
}
std::size_t writer_room(const ItemLimits& limits) noexcept {
    return std::max(writer_buffer, limits.largest_item());
}
constexpr std::size_t copy_piece = 64 * kib;
// Work between two yields (one thread) or two looks at the cancel flag (workers).
constexpr std::uint64_t pace_step = 64 * kib;
// The largest record and key an item holds: both less than half a stream buffer.
constexpr std::size_t largest_held = 128 * kib;
// Marks of a range's items kept for finding its middle: at most about this many per pass.
constexpr std::uint64_t marks_per_pass = 8192;
// What ordering a range in memory takes beyond its items' share (entry 0, padding).
constexpr std::uint64_t range_overhead = 64;

// ---- Pace ------------------------------------------------------------------------------------

// How a task reports its work and notices a cancel: on the calling thread through the hooks
// (a yield about every 64 KiB, and after every exchange of an ordering in memory, as the job in
// memory yields), on a worker through its share.
class Pace {
public:
    Pace(const EngineHooks& hooks, PhaseProgress& progress) : hooks_(&hooks), progress_(&progress) {}
    explicit Pace(WorkShare& share) : share_(&share) {}

    void worked(std::uint64_t bytes) {
        pending_ += bytes;
        if (pending_ >= pace_step) settle();
    }

    void exchanged() {
        if (share_) share_->check(); else yield(*hooks_);
    }

    // The share of a worker; null on the calling thread.
    WorkShare* share() const noexcept { return share_; }

    // Reports what is pending.
    void settle() {
        if (share_) {
            share_->add_done(pending_);
            share_->check();
        } else {
            done_ += pending_;
            progress_->update(done_);
            yield(*hooks_);
        }
        pending_ = 0;
    }

private:
    const EngineHooks* hooks_ = nullptr;
    PhaseProgress* progress_ = nullptr;
    WorkShare* share_ = nullptr;
    std::uint64_t pending_ = 0;
    std::uint64_t done_ = 0;
};

// Runs task(i, worker, pace) for i = 0..count-1: on the calling thread for one thread, else
// on `threads` workers that take the tasks in order.
template <class Task>
void run_tasks(std::size_t count, unsigned threads, const EngineHooks& hooks,
               PhaseProgress& progress, Task&& task) {
    if (threads <= 1) {
        Pace pace(hooks, progress);
        for (std::size_t i = 0; i < count; ++i) task(i, 0u, pace);
        pace.settle();
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto workers = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    run_workers(workers, hooks, &progress, 0, [&](unsigned w, WorkShare& share) {
        Pace pace(share);
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) task(i, w, pace);
        pace.settle();
    });
}

// The budget's memory for ranges ordered in memory: a worker takes a range's share before it
// reads the range, waiting while others hold the rest, and gives it back after.
class MemoryPool {
public:
    explicit MemoryPool(std::uint64_t bytes) : free_(bytes) {}

    void take(std::uint64_t bytes, Pace& pace) {
        std::unique_lock lock(mutex_);
        while (free_ < bytes) {
            lock.unlock();
            pace.settle();  // a cancel stops the wait
            lock.lock();
            freed_.wait_for(lock, std::chrono::milliseconds(2), [&] { return free_ >= bytes; });
        }
        free_ -= bytes;
    }

    void give(std::uint64_t bytes) {
        std::lock_guard lock(mutex_);
        free_ += bytes;
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::uint64_t free_;
};

// Memory of the pool held while it lives.
class PoolShare {
public:
    PoolShare(MemoryPool& pool, std::uint64_t bytes, Pace& pace) : pool_(pool), bytes_(bytes) {
        pool.take(bytes, pace);
    }
    ~PoolShare() { pool_.give(bytes_); }
    PoolShare(const PoolShare&) = delete;
    PoolShare& operator=(const PoolShare&) = delete;

private:
    MemoryPool& pool_;
    std::uint64_t bytes_;
};

// ---- Reading the input in pieces -------------------------------------------------------------

// The records of bytes [begin, end) of the input, read in pieces: a record is held in the piece
// unless it is longer than the piece, and the reading reports its progress to `pace`.
class RecordReader {
public:
    struct Record {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        const char* bytes = nullptr;  // null for a record longer than the piece
    };

    RecordReader(const platform::InputFile& input, std::uint64_t begin, std::uint64_t end,
                 std::size_t capacity, Pace& pace)
        : input_(input), buffer_(make_buffer(capacity)),
          capacity_(capacity), base_(begin), end_(end), reported_(begin), pace_(pace) {}

    bool next(Record& record) {
        for (;;) {
            if (base_ + cursor_ == end_) return false;
            char* const buffer = buffer_.get();
            const char* begin = buffer + cursor_;
            const char* stop = buffer + filled_;
            const char* line_end = find_line_end(begin, stop);
            const bool more = base_ + filled_ < end_;
            // A CR at the end of the piece may be the first half of a CR LF.
            if (line_end != stop && !(more && *line_end == '\r' && line_end + 1 == stop)) {
                const bool crlf = *line_end == '\r' && line_end + 1 != stop && line_end[1] == '\n';
                record = {base_ + cursor_, static_cast<std::uint64_t>(line_end - begin), begin};
                cursor_ = static_cast<std::size_t>(line_end - buffer) + (crlf ? 2 : 1);
                report(base_ + cursor_);
                return true;
            }
            if (!more) {  // the last record, without a line end
                record = {base_ + cursor_, static_cast<std::uint64_t>(stop - begin), begin};
                cursor_ = filled_;
                report(end_);
                return true;
            }
            if (cursor_ > 0 || filled_ < capacity_) {
                refill();
                continue;
            }
            read_long_record(record);
            return true;
        }
    }

private:
    void report(std::uint64_t position) {
        pace_.worked(position - reported_);
        reported_ = position;
    }

    // Keeps the unread bytes, then fills the piece.
    void refill() {
        std::memmove(buffer_.get(), buffer_.get() + cursor_, filled_ - cursor_);
        base_ += cursor_;
        filled_ -= cursor_;
        cursor_ = 0;
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(capacity_ - filled_, end_ - (base_ + filled_)));
        input_.read(base_ + filled_, buffer_.get() + filled_, count);
        filled_ += count;
    }

    // The record that starts at base_ and fills the whole piece: its end is found by reading on.
    void read_long_record(Record& record) {
        const std::uint64_t start = base_;
        char* const buffer = buffer_.get();
        for (std::uint64_t position = start;;) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, end_ - position));
            input_.read(position, buffer, count);
            const char* line_end = find_line_end(buffer, buffer + count);
            if (line_end != buffer + count || position + count == end_) {
                const std::uint64_t end_of_record = position + static_cast<std::uint64_t>(line_end - buffer);
                std::uint64_t after = end_of_record;
                if (line_end != buffer + count) {
                    bool crlf = false;
                    if (*line_end == '\r') {
                        char next = 0;
                        if (line_end + 1 != buffer + count) next = line_end[1];
                        else if (end_of_record + 1 < end_) input_.read(end_of_record + 1, &next, 1);
                        crlf = next == '\n';
                    }
                    after += crlf ? 2 : 1;
                }
                record = {start, end_of_record - start, nullptr};
                base_ = after;
                cursor_ = filled_ = 0;
                report(after);
                return;
            }
            position += count;
            report(position);
        }
    }

    const platform::InputFile& input_;
    Buffer buffer_;
    std::size_t capacity_;
    std::uint64_t base_;  // the input offset of the piece's first byte
    std::size_t cursor_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t end_;
    std::uint64_t reported_;
    Pace& pace_;
};

// The first record start at or after `position` in [position, end): after the next line end, a
// CR LF counted as one; `end` when no line end follows.
std::uint64_t next_record_start(const platform::InputFile& input, std::uint64_t position,
                                std::uint64_t end) {
    char piece[4096];
    while (position < end) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, end - position));
        input.read(position, piece, count);
        const char* line_end = find_line_end(piece, piece + count);
        if (line_end != piece + count) {
            const std::uint64_t at = position + static_cast<std::uint64_t>(line_end - piece);
            if (*line_end != '\r' || at + 1 == end) return at + 1;
            char next = 0;
            if (line_end + 1 != piece + count) next = line_end[1];
            else input.read(at + 1, &next, 1);
            return at + (next == '\n' ? 2 : 1);
        }
        position += count;
    }
    return end;
}

// ---- Estimates -------------------------------------------------------------------------------

std::size_t utf8_mark_of(const platform::InputFile& input) {
    char start[3] = {};
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), 3));
    input.read(0, start, count);
    return utf8_mark_length(std::string_view(start, count));
}

// Counts the records of `bytes`, skipping a first partial one unless `from_start`, and leaving
// out a last one without a line end unless `to_end`. Returns the bytes those records cover.
std::uint64_t count_records(std::string_view bytes, bool from_start, bool to_end,
                            KeyBuilder& builder, const ItemLimits& limits, InputEstimate& counted) {
    std::size_t first = 0;
    if (!from_start) {
        const char* line_end = find_line_end(bytes.data(), bytes.data() + bytes.size());
        if (line_end == bytes.data() + bytes.size()) return 0;
        first = static_cast<std::size_t>(line_end - bytes.data()) + 1;
        if (*line_end == '\r' && first < bytes.size() && bytes[first] == '\n') ++first;
    }
    RecordScanner scanner(bytes.substr(first));
    std::string_view record;
    std::uint64_t covered = 0;
    while (scanner.next(record)) {
        const std::uint64_t after = scanner.position();
        const bool ended = record.data() + record.size() != bytes.data() + bytes.size();
        if (!ended && !to_end) break;
        const std::u16string_view key = builder.build(record);
        counted.records += 1;
        counted.key_tail_bytes += key.size() > 4 ? 2 * (key.size() - 4) : 0;
        counted.output_bytes += record.size() + 2;
        counted.item_bytes += item_size(key.size(), record.size(), limits);
        if (2 * key.size() > limits.key_bytes) counted.key_file_bytes += 2 * key.size();
        covered = after;
    }
    return covered;
}

InputEstimate estimate_input(const platform::InputFile& input, const SortRequest& request,
                             const ItemLimits& limits) {
    constexpr std::uint64_t whole = mib;
    constexpr std::uint64_t sample = 64 * kib;
    constexpr int samples = 16;
    const std::size_t mark = utf8_mark_of(input);
    KeyBuilder builder(request.type, request.keys, mark != 0 ? Encoding::utf8 : request.encoding,
                       unreadable_parts(request));
    const std::uint64_t size = input.size() - mark;
    InputEstimate counted;
    if (size <= whole) {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        input.read(mark, bytes.data(), bytes.size());
        count_records(bytes, true, true, builder, limits, counted);
        return counted;
    }
    std::string bytes(static_cast<std::size_t>(sample), '\0');
    std::uint64_t covered = 0;
    for (int k = 0; k < samples; ++k) {
        const std::uint64_t at = mark + (size - sample) * static_cast<std::uint64_t>(k) / (samples - 1);
        input.read(at, bytes.data(), bytes.size());
        covered += count_records(bytes, k == 0, k == samples - 1, builder, limits, counted);
    }
    InputEstimate estimate;
    if (covered == 0) {
        // Records longer than a sample: few of them, each standing in its item for its offset.
        estimate.records = size / sample + 1;
        estimate.output_bytes = size + 2 * estimate.records;
        estimate.item_bytes = size;
        estimate.key_file_bytes = size;
        return estimate;
    }
    // Scaled to the whole input, with 5% to spare.
    const auto scale = [&](std::uint64_t value) {
        return static_cast<std::uint64_t>(static_cast<long double>(value) * size / covered * 1.05L) + 1;
    };
    estimate.records = scale(counted.records);
    estimate.key_tail_bytes = scale(counted.key_tail_bytes);
    estimate.output_bytes = scale(counted.output_bytes);
    estimate.item_bytes = scale(counted.item_bytes);
    estimate.key_file_bytes = scale(counted.key_file_bytes);
    return estimate;
}

// ---- Ranges of items -------------------------------------------------------------------------

// A span's item at every so many items in file order, with what the items before it add up to.
struct Mark {
    std::int64_t item = 0;
    std::uint64_t byte = 0;    // its offset in the file
    std::uint64_t output = 0;  // the output bytes of the items before it
    std::uint64_t memory = 0;  // their ordering memory
};

// A run of items in one file holding the positions low..low+count-1.
struct Span {
    platform::ScratchFile* file = nullptr;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::int64_t low = 0;
    std::int64_t count = 0;
    bool ascending = true;    // positions ascend with the file's bytes
    std::vector<Mark> marks;  // in file order, the first at `begin`
};

// Positions low..high: the records the ordering puts there, in spans of items.
struct Range {
    std::int64_t low = 1;
    std::int64_t high = 0;
    std::vector<Span> spans;  // in position order
    std::uint64_t output_offset = 0;  // where its records begin in the output
    std::uint64_t output = 0;         // its records' bytes with their line ends
    std::uint64_t memory = 0;         // the ordering memory of its items
    std::uint64_t bytes = 0;          // its items' bytes
    DepthBudget budget = DepthBudget(0);  // what is left of the ordering's guard

    std::int64_t count() const noexcept { return high - low + 1; }
};

// The items of a range in position order, ascending (up) or descending; with `discard`, each
// item's bytes are given back once read.
class RangeReader {
public:
    RangeReader(const Range& range, bool up, ItemReader& reader, bool discard)
        : range_(range), up_(up), discard_(discard), reader_(reader) {}

    bool next(Item& item) {
        for (;;) {
            if (started_ && reader_.next(item)) return true;
            if (next_span_ == range_.spans.size()) return false;
            const Span& span = range_.spans[up_ ? next_span_ : range_.spans.size() - 1 - next_span_];
            ++next_span_;
            reader_.start(*span.file, span.begin, span.end, span.ascending == up_, discard_);
            started_ = true;
        }
    }

private:
    const Range& range_;
    bool up_;
    bool discard_;
    ItemReader& reader_;
    std::size_t next_span_ = 0;
    bool started_ = false;
};

// Where item `t` (in file order) of `span` begins, with what the items before it add up to; the
// reader is left on it.
Mark seek(const Span& span, std::int64_t t, ItemReader& reader) {
    const auto after = std::upper_bound(span.marks.begin(), span.marks.end(), t,
                                        [](std::int64_t item, const Mark& mark) { return item < mark.item; });
    Mark at = *(after - 1);
    reader.start(*span.file, at.byte, span.end, true);
    Item item;
    for (; at.item < t; ++at.item) {
        reader.next(item);
        at.byte += item.size;
        at.output += item.record_length + 2;
        at.memory += ordering_memory(item);
    }
    return at;
}

// Splits an ascending span before item `t`: the part before is described by what seek() gives,
// the part after is returned.
Span split_span(const Span& span, std::int64_t t, const Mark& at) {
    Span rest{span.file, at.byte, span.end, span.low + t, span.count - t, true, {}};
    rest.marks.push_back({0, at.byte, 0, 0});
    for (const Mark& mark : span.marks)
        if (mark.item > t)
            rest.marks.push_back(
                {mark.item - t, mark.byte, mark.output - at.output, mark.memory - at.memory});
    return rest;
}

// One output run of a partition: items appended to a file in order, with their marks and sums.
class RunWriter {
public:
    RunWriter(ItemWriter& writer, platform::ScratchFile& file, std::int64_t marks_every)
        : writer_(writer), file_(file), every_(marks_every), begin_(writer.position()) {}

    void append(const Item& item) {
        if (count_ % every_ == 0) marks_.push_back({count_, writer_.position(), output_, memory_});
        writer_.append(item.bytes, item.size);
        ++count_;
        output_ += item.record_length + 2;
        memory_ += ordering_memory(item);
        bytes_ += item.size;
    }

    // The range of the run, holding positions from `low` (ascending) or down to it.
    Range range(std::int64_t low, bool ascending, std::uint64_t output_offset) {
        Range range;
        range.low = low;
        range.high = low + count_ - 1;
        range.output_offset = output_offset;
        range.output = output_;
        range.memory = memory_;
        range.bytes = bytes_;
        range.spans.push_back(
            {&file_, begin_, writer_.position(), low, count_, ascending, std::move(marks_)});
        return range;
    }

    std::int64_t count() const noexcept { return count_; }
    std::uint64_t output() const noexcept { return output_; }

private:
    ItemWriter& writer_;
    platform::ScratchFile& file_;
    std::int64_t every_;
    std::uint64_t begin_;
    std::int64_t count_ = 0;
    std::uint64_t output_ = 0;
    std::uint64_t memory_ = 0;
    std::uint64_t bytes_ = 0;
    std::vector<Mark> marks_;
};

// ---- The output ------------------------------------------------------------------------------

// Where the records go: the result's files, or a scratch file that is copied to them in order
// at the end when they do not take writes at offsets (a device, a pipe).
class OutputSink {
public:
    OutputSink(SortedOutput& output, platform::ScratchFile* staging) : output_(output), staging_(staging) {}

    void write_at(std::uint64_t offset, std::string_view bytes) {
        if (staging_) staging_->write(offset, bytes.data(), bytes.size());
        else output_.write_at(offset, bytes);
    }

private:
    SortedOutput& output_;
    platform::ScratchFile* staging_;
};

// Records for one place of the output, gathered in a buffer.
class PlacedWriter {
public:
    PlacedWriter(OutputSink& sink, std::uint64_t offset)
        : sink_(sink), buffer_(make_buffer(writer_buffer)), offset_(offset) {}

    void append(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t piece = std::min(bytes.size(), writer_buffer - used_);
            std::memcpy(buffer_.get() + used_, bytes.data(), piece);
            used_ += piece;
            bytes.remove_prefix(piece);
            if (used_ == writer_buffer) flush();
        }
    }

    void flush() {
        sink_.write_at(offset_, std::string_view(buffer_.get(), used_));
        offset_ += used_;
        used_ = 0;
    }

private:
    OutputSink& sink_;
    Buffer buffer_;
    std::uint64_t offset_;
    std::size_t used_ = 0;
};

// For a job that removes duplicates: the positions first..last whose key equals the key at the
// position before. Ranges mark them within themselves and note the keys at their ends, from
// any thread; once every range is final, join() compares the ends of neighbouring ranges.
class Duplicates {
public:
    Duplicates(std::int64_t first, std::int64_t last)
        : first_(first), words_(static_cast<std::size_t>(std::max<std::int64_t>(last + 1, 0) / 64 + 1)) {}

    void mark(std::int64_t position) noexcept {
        words_[static_cast<std::size_t>(position) / 64].fetch_or(std::uint64_t{1} << (position % 64),
                                                                 std::memory_order_relaxed);
    }
    bool marked(std::int64_t position) const noexcept {
        const auto word = static_cast<std::size_t>(position) / 64;
        return word < words_.size() &&
               (words_[word].load(std::memory_order_relaxed) >> (position % 64) & 1) != 0;
    }

    // The range low..high holds `first_key` at low and `last_key` at high.
    void ends(std::int64_t low, std::int64_t high, const ItemKey& first_key, const ItemKey& last_key) {
        std::lock_guard lock(mutex_);
        ends_.push_back({low, high, HeldKey(first_key), HeldKey(last_key)});
    }

    // Marks the first position of each range whose key equals the last key of the range before.
    void join(const KeyFile& keys) {
        std::sort(ends_.begin(), ends_.end(), [](const End& a, const End& b) { return a.low < b.low; });
        for (std::size_t k = 1; k < ends_.size(); ++k)
            if (ends_[k].low > first_ && same_units(ends_[k - 1].last.key(), ends_[k].first.key(), keys))
                mark(ends_[k].low);
        ends_.clear();
    }

    std::uint64_t count() const noexcept {
        std::uint64_t marks = 0;
        for (const auto& word : words_) marks += static_cast<std::uint64_t>(std::popcount(word.load()));
        return marks;
    }

private:
    struct End {
        std::int64_t low;
        std::int64_t high;
        HeldKey first;
        HeldKey last;
    };
    std::int64_t first_;
    std::vector<std::atomic<std::uint64_t>> words_;
    std::mutex mutex_;
    std::vector<End> ends_;
};

// What writing ranges out needs.
struct Writing {
    const platform::InputFile& input;
    const KeyFile& keys;
    OutputSink& sink;
    Duplicates* duplicates;  // null unless duplicates go
};

// The record of `item` and CR LF; a record that stayed in the input is copied from there.
void write_record(const Item& item, const Writing& writing, PlacedWriter& writer, Pace& pace) {
    if (item.record) {
        writer.append(std::string_view(item.record, static_cast<std::size_t>(item.record_length)));
    } else {
        char piece[copy_piece];
        for (std::uint64_t done = 0; done < item.record_length;) {
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, item.record_length - done));
            writing.input.read(item.record_offset + done, piece, count);
            writer.append(std::string_view(piece, count));
            done += count;
            pace.worked(count);
        }
    }
    writer.append("\r\n");
    pace.worked(item.size);
}

// A range written as it stands: a single record (`sorted`), or the records before the first
// one sorted.
void copy_range(const Range& range, const Writing& writing, ItemReader& reader, Pace& pace, bool sorted) {
    PlacedWriter writer(writing.sink, range.output_offset);
    RangeReader items(range, true, reader, true);
    for (Item item; items.next(item);) {
        if (sorted && writing.duplicates) writing.duplicates->ends(range.low, range.high, item.key, item.key);
        write_record(item, writing, writer, pace);
    }
    writer.flush();
}

// The entry of `item`, which lies at `offset` of the buffer of items: a key that lies in the key
// file, or too long for an entry's length field, is copied to `beside` with its length in front,
// and `beside` moves on past it.
SortEntry entry_of_item(const Item& item, std::uint64_t offset, KeyStore& keys, unsigned char*& beside,
                        const KeyFile& key_file) {
    const ItemKey& key = item.key;
    const unsigned char* tail = key.units > 4 ? key.tail : nullptr;
    if (const std::uint64_t bytes = key_memory_beside(key)) {
        std::memcpy(beside, &key.units, sizeof key.units);
        unsigned char* units = beside + sizeof key.units;
        const std::uint64_t held_bytes = key.held > 4 ? 2 * (key.held - 4) : 0;
        std::memcpy(units, key.tail, static_cast<std::size_t>(held_bytes));
        if (key.held < key.units)
            key_file.read(key.reference + 2 * key.held, reinterpret_cast<char*>(units + held_bytes),
                          static_cast<std::size_t>(2 * (key.units - key.held)));
        std::memset(units + 2 * (key.units - 4), 0, 8);
        tail = units;
        beside += bytes;
    }
    return keys.entry_of(offset, key.prefix, key.units, tail);
}

// A range ordered in memory: its items read into one buffer, an entry per item in the key
// store's form, the ordering of the job in memory over them, and the records written in that
// order to the range's place in the output.
void order_range(const Range& range, const Writing& writing, MemoryPool& pool, Pace& pace, bool tied) {
    const std::uint64_t memory = range.memory + range_overhead;
    const PoolShare share(pool, memory, pace);
    const auto count = static_cast<std::size_t>(range.count());
    // Padding after the last item for the comparison's last word.
    const Buffer items = make_buffer(static_cast<std::size_t>(range.bytes) + 8);
    char* const buffer = items.get();
    std::memset(buffer + range.bytes, 0, 8);
    std::uint64_t filled = 0;
    for (const Span& span : range.spans) {
        for (std::uint64_t at = span.begin; at < span.end;) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(mib, span.end - at));
            span.file->read(at, buffer + filled, piece);
            span.file->discard(at, piece);
            at += piece;
            filled += piece;
            pace.worked(piece);
        }
    }

    const std::uint64_t beside = range.memory - range.bytes - sizeof(SortEntry) * count;
    const Buffer keys_beside = make_buffer(static_cast<std::size_t>(beside));
    auto* free_beside = reinterpret_cast<unsigned char*>(keys_beside.get());
    KeyStore keys(count);
    SortEntries& entries = keys.entries();
    entries.resize(count + 1);
    const char* at = buffer;
    for (const Span& span : range.spans) {
        const auto first = static_cast<std::size_t>(span.low - range.low + 1);
        for (std::int64_t t = 0; t < span.count; ++t) {
            const Item item = read_item(at);
            const std::size_t index = span.ascending ? first + static_cast<std::size_t>(t)
                                                     : first + static_cast<std::size_t>(span.count - 1 - t);
            entries[index] = entry_of_item(item, static_cast<std::uint64_t>(at - buffer), keys,
                                           free_beside, writing.keys);
            at += item.size;
        }
    }

    keys.pack_prefixes();
    // An entry's offset is where its item lies in the buffer; the item holds its tie.
    const auto tie = [buffer](const SortEntry& entry) {
        return read_item(buffer + KeyStore::offset(entry)).key.tie;
    };
    EntryList list(keys, {tied, writing.duplicates != nullptr}, tie);
    auto exchanged = [&pace] { pace.exchanged(); };
    auto settled = [](std::int64_t) {};
    quicksort(list, 1, static_cast<std::int64_t>(count), exchanged, settled);

    PlacedWriter writer(writing.sink, range.output_offset);
    for (std::size_t k = 1; k <= count; ++k) {
        const Item item = read_item(buffer + KeyStore::offset(entries[k]));
        if (writing.duplicates && k > 1 && keys.compare(entries[k], entries[k - 1]) == 0)
            writing.duplicates->mark(range.low + static_cast<std::int64_t>(k) - 1);
        write_record(item, writing, writer, pace);
    }
    if (writing.duplicates)
        writing.duplicates->ends(range.low, range.high, read_item(buffer + KeyStore::offset(entries[1])).key,
                                 read_item(buffer + KeyStore::offset(entries[count])).key);
    writer.flush();
}

// ---- The guard -------------------------------------------------------------------------------

// A range that the passes take deeper than its DepthBudget allows would cost a pass for every
// few records it splits off. It is checked as the ordering in memory checks one: its items are
// sorted by key in runs that fit in memory and merged, with a bound of n log n comparisons, and
// when no two keys are equal that order is the only one, so the range is written in it and is
// done. Where two keys are equal, the range stays as it was for the passes to go on with.

// Items in key order in a scratch file of their own.
struct SortedRun {
    std::unique_ptr<platform::ScratchFile> file;
    std::uint64_t end = 0;
};

// Runs merged at once, each through a reader of its own.
constexpr std::size_t merge_fan_in = 16;
constexpr std::size_t merge_buffer = 64 * kib;

// Sorts the items of `range` by key in runs of at most `run_memory` (or one item), each written
// to a file of its own in `folder`; false as soon as two keys are found equal. The range's own
// files stay as they are.
bool sort_runs(const Range& range, const KeyFile& keys, const std::filesystem::path& folder,
               std::uint64_t run_memory, const ItemLimits& limits, MemoryPool& pool,
               ItemReader& reader, Pace& pace, std::vector<SortedRun>& runs) {
    // The items from the buffer's start, their offsets from its end.
    const std::size_t room =
        std::max<std::size_t>(static_cast<std::size_t>(run_memory), limits.largest_item() + 8) / 8 * 8;
    const PoolShare share(pool, room, pace);
    const Buffer buffer = make_buffer(room);
    char* const items = buffer.get();
    std::uint64_t* const offsets_end = reinterpret_cast<std::uint64_t*>(items + room);
    std::uint64_t compared = 0;
    const auto before = [&](std::uint64_t a, std::uint64_t b) {
        if (++compared % 4096 == 0) pace.exchanged();
        return compare_keys(read_item(items + a).key, read_item(items + b).key, keys);
    };
    RangeReader from_range(range, true, reader, false);
    Item item;
    bool more = from_range.next(item);
    while (more) {
        std::size_t used = 0;
        std::uint64_t* offsets = offsets_end;
        do {
            std::memcpy(items + used, item.bytes, item.size);
            *--offsets = used;
            used += item.size;
            pace.worked(item.size);
            more = from_range.next(item);
        } while (more &&
                 used + item.size + 8 <= static_cast<std::size_t>(reinterpret_cast<char*>(offsets) - items));
        // std::sort has an n log n bound on its comparisons.
        std::sort(offsets, offsets_end, [&](std::uint64_t a, std::uint64_t b) { return before(a, b) < 0; });
        for (const std::uint64_t* at = offsets + 1; at < offsets_end; ++at)
            if (before(at[-1], at[0]) == 0) return false;
        SortedRun& run = runs.emplace_back(SortedRun{std::make_unique<platform::ScratchFile>(folder), 0});
        ItemWriter writer(*run.file, 0, writer_room(limits));
        for (const std::uint64_t* at = offsets; at < offsets_end; ++at) {
            const Item sorted = read_item(items + *at);
            writer.append(sorted.bytes, sorted.size);
        }
        writer.flush();
        run.end = writer.position();
    }
    return true;
}

// Merges runs[first, first + count) into emit(item) in key order, each run's bytes given back
// as they are read; false as soon as two keys are equal.
template <class Emit>
bool merge_runs(std::vector<SortedRun>& runs, std::size_t first, std::size_t count,
                const KeyFile& keys, std::size_t room, Pace& pace, Emit&& emit) {
    std::vector<ItemReader> readers;
    readers.reserve(count);
    std::vector<Item> heads(count);
    std::vector<std::size_t> heap;
    for (std::size_t r = 0; r < count; ++r) {
        ItemReader& reader = readers.emplace_back(room);
        reader.start(*runs[first + r].file, 0, runs[first + r].end, true, true);
        if (reader.next(heads[r])) heap.push_back(r);
    }
    const auto later = [&](std::size_t a, std::size_t b) {
        return compare_keys(heads[a].key, heads[b].key, keys) > 0;
    };
    std::make_heap(heap.begin(), heap.end(), later);
    HeldKey previous;
    for (std::uint64_t merged = 0; !heap.empty(); ++merged) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const std::size_t r = heap.back();
        if (merged > 0 && compare_keys(heads[r].key, previous.key(), keys) == 0) return false;
        emit(heads[r]);
        previous.hold(heads[r].key);
        if (readers[r].next(heads[r])) std::push_heap(heap.begin(), heap.end(), later);
        else heap.pop_back();
        if (merged % 256 == 255) pace.exchanged();
    }
    return true;
}

// The guard's check of a range too large for memory: writes its records in key order to their
// place in the output and returns true when its keys all differ.
bool ordered_if_distinct(const Range& range, const Writing& writing, const std::filesystem::path& folder,
                         const BoundedJob& job, MemoryPool& pool, ItemReader& reader, Pace& pace) {
    std::vector<SortedRun> runs;
    if (!sort_runs(range, writing.keys, folder, job.range_memory - range_overhead, job.limits, pool,
                   reader, pace, runs))
        return false;
    const std::size_t room = std::max(merge_buffer, job.limits.largest_item());
    while (runs.size() > merge_fan_in) {
        std::vector<SortedRun> merged;
        for (std::size_t first = 0; first < runs.size(); first += merge_fan_in) {
            SortedRun& run = merged.emplace_back(SortedRun{std::make_unique<platform::ScratchFile>(folder), 0});
            ItemWriter writer(*run.file, 0, writer_room(job.limits));
            if (!merge_runs(runs, first, std::min(merge_fan_in, runs.size() - first), writing.keys, room,
                            pace, [&](const Item& item) { writer.append(item.bytes, item.size); }))
                return false;
            writer.flush();
            run.end = writer.position();
        }
        runs = std::move(merged);
    }
    // Should two keys prove equal now, the records written so far are written again by the
    // passes: the place is the range's own. Keys that differ only in their ties are duplicates,
    // marked as a range ordered in memory marks them.
    PlacedWriter writer(writing.sink, range.output_offset);
    std::int64_t position = range.low;
    HeldKey first;
    HeldKey previous;
    if (!merge_runs(runs, 0, runs.size(), writing.keys, room, pace, [&](const Item& item) {
            if (writing.duplicates) {
                if (position == range.low)
                    first.hold(item.key);
                else if (same_units(item.key, previous.key(), writing.keys))
                    writing.duplicates->mark(position);
                previous.hold(item.key);
            }
            write_record(item, writing, writer, pace);
            ++position;
        }))
        return false;
    if (writing.duplicates) writing.duplicates->ends(range.low, range.high, first.key(), previous.key());
    writer.flush();
    for (const Span& span : range.spans) span.file->discard(span.begin, span.end - span.begin);
    return true;
}

// ---- Partitions ------------------------------------------------------------------------------

// One worker's files of one pass, the left sides ascending and the right sides descending, and
// the ranges it made.
struct PassOutput {
    std::unique_ptr<platform::ScratchFile> up_file;
    std::unique_ptr<platform::ScratchFile> down_file;
    std::optional<ItemWriter> up;
    std::optional<ItemWriter> down;
    std::vector<Range> made;

    void open(const std::filesystem::path& folder, std::size_t buffer) {
        if (up_file) return;
        up_file = std::make_unique<platform::ScratchFile>(folder);
        down_file = std::make_unique<platform::ScratchFile>(folder);
        up.emplace(*up_file, 0, buffer);
        down.emplace(*down_file, 0, buffer);
    }
};

// Where a partition's searches met: the left side is low..i-1, the right side j+1..high, and
// when i = j the record at i is final.
struct Split {
    std::int64_t i = 0;
    std::int64_t j = 0;
    std::optional<Item> final_record;
    std::vector<char, LargeBlocks<char>> final_bytes;  // the final record's item, where its source goes first

    // Makes the final record its own copy.
    void keep_final_record() {
        if (!final_record) return;
        final_bytes.assign(final_record->bytes, final_record->bytes + final_record->size);
        read_item(final_bytes.data(), *final_record);
    }
};

// The searches of the quicksort's partition over positions low..high: `from_left` gives the
// items ascending from low, `from_right` descending from high, each item valid until that
// source's next one. The left side goes to `left` ascending, the right side to `right`
// descending.
//
// After m exchanges the left search has read up to L_m and the right one down to R_m. The left
// search goes on up to R_m - 1 for a key not below the pivot: none there ends the partition
// with i = R_m, j = R_m - 1. At such a key, at p, the right search goes on down to p + 1 for a
// key not above the pivot, and one at q is exchanged with p. When none is there, the right
// search of the job in memory would go on to p itself, which stops it when its key equals the
// pivot (i = j = p, the record at p is final), and to p - 1 otherwise, whose key is below the
// pivot or which holds R_m's record after the exchange (i = p, j = p - 1).
template <class FromLeft, class FromRight>
Split search(FromLeft& from_left, FromRight& from_right, std::int64_t low, std::int64_t high,
             const ItemKey& pivot, const KeyFile& keys, RunWriter& left, RunWriter& right, Pace& pace) {
    std::int64_t next_left = low;    // the next position the left search reads
    std::int64_t next_right = high;  // the next position the right search reads
    std::int64_t last_exchanged = high + 1;  // R_m
    Split split;
    for (;;) {
        Item at_left;
        bool stopped = false;
        int left_order = 0;
        while (next_left < last_exchanged) {
            from_left.next(at_left);
            ++next_left;
            pace.worked(at_left.size);
            left_order = compare_keys(at_left.key, pivot, keys);
            if (left_order >= 0) {
                stopped = true;
                break;
            }
            left.append(at_left);
        }
        if (!stopped) {
            split.i = last_exchanged;
            split.j = last_exchanged - 1;
            return split;
        }
        const std::int64_t p = next_left - 1;
        Item at_right;
        stopped = false;
        while (next_right > p) {
            from_right.next(at_right);
            --next_right;
            pace.worked(at_right.size);
            if (compare_keys(at_right.key, pivot, keys) <= 0) {
                stopped = true;
                break;
            }
            right.append(at_right);
        }
        if (!stopped) {
            split.i = p;
            if (left_order == 0) {
                split.j = p;
                split.final_record = at_left;
            } else {
                split.j = p - 1;
                right.append(at_left);
            }
            return split;
        }
        left.append(at_right);
        right.append(at_left);
        last_exchanged = next_right + 1;
    }
}

// Items in the order they came, each marked whether it is a stop, taken from the front; read
// in place from either end for the searches' end.
class ItemQueue {
public:
    void push(const Item& item, bool stop) {
        entries_.push_back({bytes_.size(), stop});
        bytes_.insert(bytes_.end(), item.bytes, item.bytes + item.size);
    }
    bool empty() const noexcept { return head_ == entries_.size(); }
    std::size_t count() const noexcept { return entries_.size() - head_; }
    std::size_t bytes() const noexcept { return empty() ? 0 : bytes_.size() - entries_[head_].offset; }
    bool front_is_stop() const noexcept { return entries_[head_].stop; }
    Item at(std::size_t k) const noexcept { return read_item(bytes_.data() + entries_[head_ + k].offset); }
    void pop() {
        if (++head_ < entries_.size() && head_ < entries_.size() / 2) return;
        // Drop what was taken once it is half of what is held.
        const std::size_t taken = head_ < entries_.size() ? entries_[head_].offset : bytes_.size();
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(taken));
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(head_));
        for (Entry& entry : entries_) entry.offset -= taken;
        head_ = 0;
    }

    // The items from the front, ascending or descending.
    class Reader {
    public:
        Reader(const ItemQueue& queue, bool from_front) : queue_(queue), from_front_(from_front) {}
        bool next(Item& item) {
            if (k_ == queue_.count()) return false;
            item = queue_.at(from_front_ ? k_ : queue_.count() - 1 - k_);
            ++k_;
            return true;
        }

    private:
        const ItemQueue& queue_;
        bool from_front_;
        std::size_t k_ = 0;
    };

private:
    struct Entry {
        std::size_t offset;
        bool stop;
    };
    std::vector<char, LargeBlocks<char>> bytes_;
    std::vector<Entry, LargeBlocks<Entry>> entries_;
    std::size_t head_ = 0;
};

// The partition's two searches at once, the right one on a thread of its own. Each side claims
// blocks of positions from its end, so that every position one side reads lies before every
// position the other reads: the k-th stop of one side is then exchanged with the k-th of the
// other whenever both have found it. Each side sends copies of its stops' items to the other,
// writes its items in position order, and holds back what follows a stop whose partner has not
// come yet. When the claims meet with as many stops on both sides, the left side ends where
// the right one begins; when one side holds stops that found no partner, the searches go on
// over what it holds back, in memory, as in search().
class TwoSearches {
    using Bytes = std::vector<char, LargeBlocks<char>>;

public:
    TwoSearches(const Range& range, const ItemKey& pivot, const KeyFile& keys,
                const BoundedJob::TwoThreads& settings)
        : range_(range), pivot_(pivot), keys_(keys), settings_(settings), left_claim_(range.low),
          right_claim_(range.high) {}

    // Nothing when the system starts no thread for the right side: nothing is read then.
    std::optional<Split> run(ItemReader& up_reader, ItemReader& down_reader, RunWriter& left,
                             RunWriter& right, Pace& pace, WorkShare& share) {
        Side up(true, range_, up_reader, left);
        Side down(false, range_, down_reader, right);
        std::exception_ptr failure;
        std::optional<platform::WorkerThread> helper;
        try {
            helper.emplace([&] {
                try {
                    Pace own(share);
                    search_side(down, own);
                    own.settle();
                } catch (...) {
                    failure = std::current_exception();
                    stop();
                }
            });
        } catch (const std::system_error&) {
            return std::nullopt;
        }
        try {
            search_side(up, pace);
        } catch (const Stopped&) {
            // The right side failed; its failure passes on below.
        } catch (...) {
            stop();
            helper.reset();  // waits for it
            throw;
        }
        helper.reset();
        if (failure) std::rethrow_exception(failure);

        const std::int64_t meeting = left_claim_;  // the left side read low..meeting-1
        Split split{meeting, meeting - 1, std::nullopt, {}};
        if (up.unmatched > 0) {
            ItemQueue::Reader from_left(up.held, true);
            ItemQueue::Reader from_right(up.held, false);
            split = search(from_left, from_right, up.held_from, meeting - 1, pivot_, keys_, left,
                           right, pace);
        } else if (down.unmatched > 0) {
            ItemQueue::Reader from_left(down.held, false);
            ItemQueue::Reader from_right(down.held, true);
            split = search(from_left, from_right, meeting, down.held_from, pivot_, keys_, left,
                           right, pace);
        }
        split.keep_final_record();  // it lies in what a side held
        return split;
    }

private:

    struct Side {
        Side(bool left_side, const Range& range, ItemReader& reader, RunWriter& writer)
            : up(left_side), stream(range, left_side, reader, true), out(writer) {}

        bool up;  // the left search: positions ascending, stops not below the pivot
        RangeReader stream;
        RunWriter& out;
        // From the system and back to it, as every large buffer of a pass: the heap would keep
        // them for the thread.
        Bytes outbox;  // copies of this side's stops, not yet sent
        Bytes inbox;   // the other side's stops, taken
        std::size_t inbox_read = 0;
        ItemQueue held;            // read, not written yet: from a stop without its partner on
        std::int64_t held_from = 0;  // the position of the first held item
        std::int64_t unmatched = 0;  // held stops
        std::int64_t next = 0;       // the next position to read
        std::int64_t claimed = 0;    // the last position claimed
        Bytes mail;                  // the other side's stops, sent (under the lock)
        bool done = false;           // claims no more and has sent every stop (under the lock)
    };

    struct Stopped {};  // the other side failed

    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }

    Side& other(Side& side) noexcept { return side.up ? *down_ : *up_; }

    bool claim(Side& side) {
        std::lock_guard lock(mutex_);
        if (stopping_) throw Stopped{};
        if (left_claim_ > right_claim_) return false;
        if (side.up) {
            side.next = left_claim_;
            side.claimed = std::min(left_claim_ + settings_.claim_block - 1, right_claim_);
            left_claim_ = side.claimed + 1;
        } else {
            side.next = right_claim_;
            side.claimed = std::max(right_claim_ - settings_.claim_block + 1, left_claim_);
            right_claim_ = side.claimed - 1;
        }
        return true;
    }

    void send(Side& side) {
        if (side.outbox.empty()) return;
        std::lock_guard lock(mutex_);
        Side& to = other(side);
        to.mail.insert(to.mail.end(), side.outbox.begin(), side.outbox.end());
        side.outbox.clear();
        changed_.notify_all();
    }

    // Takes what the other side sent; waits for it with `wait` until it comes or the other side
    // is done. False when nothing more will come.
    bool take_mail(Side& side, bool wait) {
        std::unique_lock lock(mutex_);
        const Side& from = other(side);
        if (wait) changed_.wait(lock, [&] { return stopping_ || !side.mail.empty() || from.done; });
        if (stopping_) throw Stopped{};
        if (side.mail.empty()) return !from.done;
        side.inbox.erase(side.inbox.begin(),
                         side.inbox.begin() + static_cast<std::ptrdiff_t>(side.inbox_read));
        side.inbox_read = 0;
        side.inbox.insert(side.inbox.end(), side.mail.begin(), side.mail.end());
        side.mail.clear();
        return true;
    }

    bool next_partner(Side& side, Item& partner) {
        if (side.inbox_read == side.inbox.size()) return false;
        read_item(side.inbox.data() + side.inbox_read, partner);
        side.inbox_read += partner.size;
        return true;
    }

    // Writes held items as far as the partners that came allow.
    void release(Side& side) {
        while (!side.held.empty()) {
            if (side.held.front_is_stop()) {
                Item partner;
                if (!next_partner(side, partner)) return;
                side.out.append(partner);
                --side.unmatched;
            } else {
                side.out.append(side.held.at(0));
            }
            side.held.pop();
            side.held_from += side.up ? 1 : -1;
        }
    }

    void search_side(Side& side, Pace& pace) {
        (side.up ? up_ : down_) = &side;
        {
            std::lock_guard lock(mutex_);
            ++started_;
            changed_.notify_all();
        }
        {
            // Both sides known before either sends.
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return started_ == 2 || stopping_; });
            if (stopping_) throw Stopped{};
        }
        std::size_t since_mail = 0;
        Item item;
        Item partner;
        while (claim(side)) {
            const std::int64_t step = side.up ? 1 : -1;
            for (; side.up ? side.next <= side.claimed : side.next >= side.claimed; side.next += step) {
                side.stream.next(item);
                pace.worked(item.size);
                const int order = compare_keys(item.key, pivot_, keys_);
                const bool stop = side.up ? order >= 0 : order <= 0;
                if (stop) {
                    side.outbox.insert(side.outbox.end(), item.bytes, item.bytes + item.size);
                    if (side.outbox.size() >= settings_.batch) send(side);
                }
                if (side.held.empty()) {
                    if (!stop) {
                        side.out.append(item);
                        continue;
                    }
                    if (next_partner(side, partner) ||
                        (take_mail(side, false) && next_partner(side, partner))) {
                        side.out.append(partner);
                        continue;
                    }
                    side.held_from = side.next;
                }
                side.held.push(item, stop);
                if (stop) ++side.unmatched;
                if (++since_mail % 256 == 0 && take_mail(side, false)) release(side);
                while (side.held.bytes() > settings_.held_limit) {
                    send(side);
                    if (!take_mail(side, true)) break;
                    release(side);
                }
            }
        }
        send(side);
        {
            std::lock_guard lock(mutex_);
            side.done = true;
            changed_.notify_all();
        }
        release(side);
        while (side.unmatched > 0 && take_mail(side, true)) release(side);
        release(side);
    }

    const Range& range_;
    const ItemKey& pivot_;
    const KeyFile& keys_;
    const BoundedJob::TwoThreads& settings_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t left_claim_;   // the next position the left side may claim
    std::int64_t right_claim_;  // the next position the right side may claim, going down
    bool stopping_ = false;
    int started_ = 0;
    Side* up_ = nullptr;
    Side* down_ = nullptr;
};

// Partitions `range` as the quicksort does, writing its sides as new ranges to `out`; with
// `share`, on two threads (TwoSearches).
void partition(const Range& range, PassOutput& out, const KeyFile& keys, ItemReader& up_reader,
               ItemReader& down_reader, std::int64_t marks_every, Pace& pace, WorkShare* share,
               const BoundedJob::TwoThreads& two_threads) {
    // The pivot: the key at the middle position, found from the nearest mark.
    const std::int64_t middle = (range.low + range.high) / 2;
    const Span& holder = *std::find_if(range.spans.begin(), range.spans.end(), [&](const Span& span) {
        return middle < span.low + span.count;
    });
    seek(holder, holder.ascending ? middle - holder.low : holder.low + holder.count - 1 - middle, up_reader);
    Item item;
    up_reader.next(item);
    const HeldKey pivot(item.key);

    RunWriter left(*out.up, *out.up_file, marks_every);
    RunWriter right(*out.down, *out.down_file, marks_every);
    std::optional<Split> split;
    if (share)
        split = TwoSearches(range, pivot.key(), keys, two_threads)
                    .run(up_reader, down_reader, left, right, pace, *share);
    if (!split) {
        RangeReader from_left(range, true, up_reader, true);
        RangeReader from_right(range, false, down_reader, true);
        split = search(from_left, from_right, range.low, range.high, pivot.key(), keys, left, right, pace);
    }

    if (left.count() > 0) out.made.push_back(left.range(range.low, true, range.output_offset));
    std::uint64_t output_offset = range.output_offset + left.output();
    if (split->final_record) {
        RunWriter single(*out.up, *out.up_file, marks_every);
        single.append(*split->final_record);
        out.made.push_back(single.range(split->i, true, output_offset));
        output_offset += single.output();
    }
    if (right.count() > 0) out.made.push_back(right.range(split->j + 1, false, output_offset));
    out.up->flush();
    out.down->flush();
    // The searches met: every item has been read.
    for (const Span& span : range.spans) span.file->discard(span.begin, span.end - span.begin);
}

// ---- The scan --------------------------------------------------------------------------------

struct ScanResult {
    std::vector<std::unique_ptr<platform::ScratchFile>> files;
    Range head;  // the records before the first one sorted
    Range root;  // the records to sort
    PartCounts unreadable{};
};

void add_counts(const PartCounts& counts, PartCounts& total) noexcept {
    for (std::size_t k = 0; k < key_part_count; ++k) total[k] += counts[k];
}

// What each chunk of the scan made.
struct Chunk {
    std::unique_ptr<platform::ScratchFile> file;
    Span span;
    std::uint64_t output = 0;
    std::uint64_t memory = 0;
    std::uint64_t bytes = 0;
    PartCounts unreadable{};
    // Which records may lie above the first sorted one is known once every chunk is counted:
    // the unreadable parts of those that may, by their number in the chunk (from 0).
    std::vector<std::pair<std::int64_t, std::uint8_t>> early_unreadable;
};

// Records whose keys are built apart from the rest, one at a time: those too long for an item,
// which may be longer than the piece the scan holds. Of one longer than that, only the first
// bytes its key depends on are read: the first MiB, and twice as many each time until they
// decide the key (the whole record when a key part reaches its end).
class LongRecords {
public:
    LongRecords(const platform::InputFile& input, const SortRequest& request, Encoding encoding)
        : input_(input), type_(request.type), parts_(request.keys), encoding_(encoding),
          unreadable_parts_(unreadable_parts(request)) {}

    // The counts of the keys built so far.
    PartCounts unreadable() const {
        PartCounts counts = counted_;
        if (builder_) add_counts(builder_->unreadable(), counts);
        return counts;
    }

    // Calls use(key, parts) with the key of `record` and its unreadable parts (bit k for part
    // k) while no other thread builds one.
    template <class Use>
    void with_key(const RecordReader::Record& record, Pace& pace, Use&& use) {
        std::lock_guard lock(mutex_);
        if (!builder_) builder_.emplace(type_, parts_, encoding_, unreadable_parts_);
        std::string_view bytes(record.bytes, static_cast<std::size_t>(record.length));
        Buffer start = make_buffer(0);
        if (!record.bytes) {
            std::uint64_t wanted = std::min<std::uint64_t>(mib, record.length);
            for (;;) {
                start.reset();
                start = make_buffer(static_cast<std::size_t>(wanted));
                for (std::uint64_t done = 0; done < wanted;) {
                    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(mib, wanted - done));
                    input_.read(record.offset + done, start.get() + done, count);
                    done += count;
                    pace.settle();
                }
                bytes = std::string_view(start.get(), static_cast<std::size_t>(wanted));
                if (wanted == record.length) break;
                const auto extent = builder_->key_extent(bytes);
                if (extent && *extent <= wanted) {
                    bytes = bytes.substr(0, *extent);
                    break;
                }
                wanted = std::min<std::uint64_t>(extent ? *extent : 2 * wanted, record.length);
            }
        }
        const std::u16string_view key = builder_->build(bytes);
        use(key, builder_->last_unreadable());
        // A key this long leaves a large buffer in the builder; it goes with the builder.
        if (bytes.size() > largest_held) {
            add_counts(builder_->unreadable(), counted_);
            builder_.reset();
        }
    }

private:
    const platform::InputFile& input_;
    FileType type_;
    KeyParts parts_;
    Encoding encoding_;
    Unreadable unreadable_parts_;
    std::mutex mutex_;
    std::optional<KeyBuilder> builder_;
    PartCounts counted_{};  // of the builders gone
};

ScanResult scan_input(const platform::InputFile& input, std::size_t mark, const SortRequest& request,
                      const BoundedJob& job, KeyFile& keys, const std::filesystem::path& folder,
                      std::int64_t marks_every, const EngineHooks& hooks) {
    const unsigned threads = job.threads;
    const std::uint64_t size = input.size();
    std::vector<std::uint64_t> starts(threads + 1, mark);
    for (unsigned c = 1; c < threads; ++c)
        starts[c] = std::max(starts[c - 1],
                             next_record_start(input, mark + share_begin(size - mark, threads, c), size));
    starts[threads] = size;
    const Encoding encoding = mark != 0 ? Encoding::utf8 : request.encoding;
    LongRecords long_records(input, request, encoding);
    std::vector<Chunk> chunks(threads);
    const std::int64_t first = std::max<std::int64_t>(request.first_sorted_record, 1);

    PhaseProgress progress(hooks, Phase::scan, size);
    run_tasks(threads, threads, hooks, progress, [&](std::size_t c, unsigned, Pace& pace) {
        Chunk& chunk = chunks[c];
        chunk.file = std::make_unique<platform::ScratchFile>(folder);
        ItemWriter writer(*chunk.file, 0, writer_room(job.limits));
        std::optional<KeyBuilder> builder;
        builder.emplace(request.type, request.keys, encoding, unreadable_parts(request));
        RecordReader reader(input, starts[c], starts[c + 1], input_piece, pace);
        std::int64_t count = 0;
        const auto add = [&](const RecordReader::Record& record, std::u16string_view key,
                             std::uint8_t unreadable) {
            if (count < first - 1 && unreadable != 0) chunk.early_unreadable.emplace_back(count, unreadable);
            const std::uint64_t reference =
                2 * key.size() > job.limits.key_bytes ? keys.append(key) : no_reference;
            const std::size_t item_bytes = item_size(key.size(), record.length, job.limits);
            if (count % marks_every == 0)
                chunk.span.marks.push_back({count, writer.position(), chunk.output, chunk.memory});
            char* out = writer.reserve(item_bytes);
            const auto length = static_cast<std::size_t>(record.length);
            const std::string_view bytes = record.length <= job.limits.record_bytes
                                               ? std::string_view(record.bytes, length)
                                               : std::string_view();
            encode_item(out, key, reference, bytes, record.length, record.offset, job.limits);
            chunk.memory += ordering_memory(read_item(out));
            writer.commit(item_bytes);
            chunk.output += record.length + 2;
            chunk.bytes += item_bytes;
            ++count;
        };
        for (RecordReader::Record record; reader.next(record);) {
            if (record.bytes && record.length <= job.limits.record_bytes) {
                const auto length = static_cast<std::size_t>(record.length);
                const std::u16string_view key = builder->build(std::string_view(record.bytes, length));
                add(record, key, builder->last_unreadable());
            } else {
                long_records.with_key(record, pace, [&](std::u16string_view key, std::uint8_t unreadable) {
                    add(record, key, unreadable);
                });
            }
        }
        writer.flush();
        chunk.span.file = chunk.file.get();
        chunk.span.begin = 0;
        chunk.span.end = writer.position();
        chunk.span.count = count;
        chunk.unreadable = builder->unreadable();
    });
    progress.finish();

    // Positions in file order; the records before the first sorted one are the head.
    ScanResult result;
    result.unreadable = long_records.unreadable();
    for (const Chunk& chunk : chunks) add_counts(chunk.unreadable, result.unreadable);
    PartCounts head_unreadable{};
    std::int64_t low = 1;
    result.head.output_offset = mark;
    ItemReader reader(reader_room(job.limits));
    for (Chunk& chunk : chunks) {
        Span& span = chunk.span;
        span.low = low;
        low += span.count;
        for (const auto& [number, parts] : chunk.early_unreadable)
            if (span.low + number < first) count_parts(parts, head_unreadable);
        if (span.count == 0) {
            result.files.push_back(std::move(chunk.file));
            continue;
        }
        if (span.low + span.count <= first) {
            result.head.output += chunk.output;
            result.head.spans.push_back(std::move(span));
        } else if (span.low >= first) {
            result.root.output += chunk.output;
            result.root.memory += chunk.memory;
            result.root.bytes += chunk.bytes;
            result.root.spans.push_back(std::move(span));
        } else {
            const std::int64_t t = first - span.low;
            const Mark at = seek(span, t, reader);
            Span rest = split_span(span, t, at);
            result.root.output += chunk.output - at.output;
            result.root.memory += chunk.memory - at.memory;
            result.root.bytes += chunk.bytes - (at.byte - span.begin);
            result.head.output += at.output;
            span.end = at.byte;
            span.count = t;
            result.head.spans.push_back(std::move(span));
            result.root.spans.push_back(std::move(rest));
        }
        result.files.push_back(std::move(chunk.file));
    }
    result.unreadable = without_head(result.unreadable, head_unreadable);
    const std::int64_t records = low - 1;
    result.head.low = 1;
    result.head.high = std::min(first - 1, records);
    result.root.low = first;
    result.root.high = records;
    result.root.output_offset = result.head.output_offset + result.head.output;
    return result;
}

// ---- Free space ------------------------------------------------------------------------------

struct Need {
    std::filesystem::path folder;
    std::uint64_t bytes;
};

// Refuses a job whose files would not fit: the needs of folders on one file system add up.
void check_room(const std::vector<Need>& needs) {
    struct Volume {
        std::optional<std::uint64_t> device;
        Need need;
    };
    std::vector<Volume> volumes;
    for (const Need& need : needs) {
        if (need.bytes == 0) continue;
        const auto state = platform::file_state(need.folder);
        const std::optional<std::uint64_t> device = state ? std::optional(state->device) : std::nullopt;
        const auto same = std::find_if(volumes.begin(), volumes.end(), [&](const Volume& volume) {
            return device && volume.device == device;
        });
        if (same != volumes.end()) same->need.bytes += need.bytes;
        else volumes.push_back({device, need});
    }
    for (const Volume& volume : volumes) {
        const auto free = platform::free_space(volume.need.folder);
        if (free && *free < volume.need.bytes)
            throw SortError(volume.need.folder, volume.need.bytes, *free);
    }
}

// Ordering passes still to come for a range: halvings until it fits.
unsigned passes_for(std::uint64_t memory, std::uint64_t fits) {
    unsigned passes = 0;
    for (; memory > fits; memory /= 2) ++passes;
    return passes;
}

}  // namespace

std::uint64_t memory_budget(std::uint64_t requested) {
    if (requested != 0) return requested;
    constexpr std::uint64_t least = 64 * mib;
    return std::max(least, platform::available_memory().value_or(2 * least) / 2);
}

std::optional<BoundedJob> bounded_job(const SortRequest& request,
                                      const std::filesystem::path& input_path, unsigned processors) {
    const std::uint64_t budget = memory_budget(request.memory);
    const auto state = platform::file_state(input_path);
    // Whatever is wrong with another kind of file, the route in memory reports it.
    if (!state || !state->regular || state->size <= budget / 64) return std::nullopt;

    BoundedJob job;
    job.input = std::make_unique<platform::InputFile>(input_path);
    job.budget = budget;
    job.threads = std::min(request.threads == 0 ? processors : std::min(request.threads, processors),
                           max_threads);
    const std::size_t held = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(budget / (16 * job.threads), 64, largest_held));
    job.limits = {held, held, equal_keys(request).file_order};
    job.range_memory = budget / std::min(job.threads, 4u);
    job.estimate = estimate_input(*job.input, request, job.limits);
    const auto entries = static_cast<long double>(job.estimate.entries_and_keys());
    if (static_cast<long double>(job.input->size()) + 1.05L * entries <= static_cast<long double>(budget))
        return std::nullopt;
    return job;
}

SortResult sort_bounded(BoundedJob& job, const SortRequest& request, const EngineHooks& hooks) {
    platform::InputFile& input = *job.input;
    const std::size_t mark = utf8_mark_of(input);
    const std::filesystem::path input_path = platform::to_path(request.input_file, FileOperation::open_input);
    // A file another program holds fails the job now rather than after the sort.
    platform::check_not_in_use(text::trim_spaces(request.output_file).empty()
                                   ? input_path
                                   : platform::to_path(request.output_file, FileOperation::create_output));
    SortedOutput output(input.state(), request.input_file, request.output_file, request.scratch_copy);
    // Removing duplicates copies the output from a scratch file, as for a file that takes no
    // writes at offsets.
    const bool staged = !output.positional() || request.unique;
    const std::filesystem::path folder =
        !request.scratch_folder.empty()
            ? platform::to_path(request.scratch_folder, FileOperation::create_scratch)
            : platform::folder_of(staged ? input_path : output.result_path());

    // Room for what the route writes, before it writes anything: the items twice (a pass reads
    // one generation while it writes the next), the long keys, and the output on its file
    // system, its copy on its own.
    const InputEstimate& estimate = job.estimate;
    const std::uint64_t output_bytes = mark + estimate.output_bytes;
    std::vector<Need> needs{{folder, 2 * estimate.item_bytes + estimate.key_file_bytes +
                                         (staged ? output_bytes : 0)}};
    if (!staged) needs.push_back({platform::folder_of(output.result_path()), output_bytes});
    if (const auto copy = output.copy_path()) needs.push_back({platform::folder_of(*copy), output_bytes});
    check_room(needs);

    KeyFile keys(folder);
    std::unique_ptr<platform::ScratchFile> staging;
    if (staged) staging = std::make_unique<platform::ScratchFile>(folder);
    OutputSink sink(output, staging.get());
    const std::int64_t marks_every =
        static_cast<std::int64_t>(std::max<std::uint64_t>(16, estimate.records / marks_per_pass));

    ScanResult scan = scan_input(input, mark, request, job, keys, folder, marks_every, hooks);
    const std::uint64_t output_size = mark + scan.head.output + scan.root.output;
    input.verify();
    SortResult result;
    result.unreadable = scan.unreadable;
    if (hooks.scanned) hooks.scanned(result.unreadable);
    finish_phase_and_yield(hooks, Phase::scan);
    std::optional<Duplicates> duplicates;
    if (request.unique) duplicates.emplace(scan.root.low, scan.root.high);

    if (mark != 0) {
        char bytes[3];
        input.read(0, bytes, mark);
        sink.write_at(0, std::string_view(bytes, mark));
    }
    const Writing writing{input, keys, sink, duplicates ? &*duplicates : nullptr};
    std::vector<std::unique_ptr<platform::ScratchFile>> held_files = std::move(scan.files);
    std::vector<Range> ranges;
    scan.root.budget = DepthBudget(scan.root.count());
    if (scan.root.count() > 0) ranges.push_back(std::move(scan.root));
    std::optional<Range> head;
    if (scan.head.count() > 0) head = std::move(scan.head);
    const auto partitioned = [&](const Range& range) {
        return range.count() >= 2 && range.memory + range_overhead > job.range_memory;
    };
    MemoryPool pool(job.budget);
    unsigned order_pass = 0;
    bool ordered = false;
    for (;;) {
        const auto partition_count =
            static_cast<unsigned>(std::count_if(ranges.begin(), ranges.end(), partitioned));
        const bool partitions = partition_count > 0;
        if (!partitions && !ordered) {
            if (order_pass == 0) PhaseProgress(hooks, Phase::order, 0).finish();
            finish_phase_and_yield(hooks, Phase::order);
            ordered = true;
        }
        // The largest first, so that the last ones to end are small.
        std::vector<Range*> tasks;
        if (head) tasks.push_back(&*head);
        for (Range& range : ranges) tasks.push_back(&range);
        std::stable_sort(tasks.begin(), tasks.end(),
                         [](const Range* a, const Range* b) { return a->bytes > b->bytes; });
        std::uint64_t total = 0;
        unsigned passes_left = 0;
        for (const Range* range : tasks) {
            // A range ordered in memory is read once and written once.
            const bool in_memory =
                !partitioned(*range) && range->count() >= 2 && range != (head ? &*head : nullptr);
            total += in_memory ? 2 * range->bytes : range->bytes;
            if (partitioned(*range))
                passes_left = std::max(passes_left,
                                       passes_for(range->memory + range_overhead, job.range_memory));
        }
        if (partitions) {
            ++order_pass;
            if (hooks.pass_started)
                hooks.pass_started(Phase::order, order_pass, order_pass - 1 + passes_left);
        }
        PhaseProgress progress(hooks, partitions ? Phase::order : Phase::write, total);
        struct WorkerState {
            PassOutput out;
            std::optional<ItemReader> up;
            std::optional<ItemReader> down;
        };
        std::vector<WorkerState> workers(job.threads);
        run_tasks(tasks.size(), job.threads, hooks, progress, [&](std::size_t t, unsigned w, Pace& pace) {
            Range& range = *tasks[t];
            WorkerState& worker = workers[w];
            if (!worker.up) worker.up.emplace(reader_room(job.limits));
            if (&range == (head ? &*head : nullptr)) {
                copy_range(range, writing, *worker.up, pace, false);
            } else if (!partitioned(range)) {
                if (range.count() >= 2) order_range(range, writing, pool, pace, job.limits.ties);
                else copy_range(range, writing, *worker.up, pace, true);
            } else {
                if (range.budget.due(range.low, range.high)) {
                    if (ordered_if_distinct(range, writing, folder, job, pool, *worker.up, pace)) return;
                    range.budget.found_equal_keys();
                }
                if (!worker.down) worker.down.emplace(reader_room(job.limits));
                worker.out.open(folder, writer_room(job.limits));
                const std::size_t made_before = worker.out.made.size();
                // Two threads for a large range where the pass leaves most threads idle.
                const bool two = pace.share() && range.bytes >= job.two_threads.from_bytes &&
                                 4 * partition_count <= job.threads;
                partition(range, worker.out, keys, *worker.up, *worker.down, marks_every, pace,
                          two ? pace.share() : nullptr, job.two_threads);
                range.budget.partitioned();
                for (std::size_t k = made_before; k < worker.out.made.size(); ++k)
                    worker.out.made[k].budget = range.budget;
            }
        });
        progress.finish();
        head.reset();
        std::vector<Range> made;
        std::vector<std::unique_ptr<platform::ScratchFile>> files;
        for (WorkerState& worker : workers) {
            for (Range& range : worker.out.made) made.push_back(std::move(range));
            if (worker.out.up_file) {
                files.push_back(std::move(worker.out.up_file));
                files.push_back(std::move(worker.out.down_file));
            }
        }
        // The ranges of this pass are all done: their files go.
        ranges = std::move(made);
        held_files = std::move(files);
        // A pass whose ranges the guard ordered all still ends the ordering's phase.
        if (ranges.empty() && ordered) break;
    }

    if (staging) {
        // The output in order, for a file that takes no writes at offsets; without the records
        // at marked positions, each of which ends at its LF.
        if (duplicates) {
            duplicates->join(keys);
            result.removed = duplicates->count();
        }
        const auto piece = make_buffer(mib);
        std::int64_t position = 1;  // of the record the next byte belongs to
        for (std::uint64_t at = 0; at < output_size;) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(mib, output_size - at));
            staging->read(at, piece.get(), count);
            std::size_t kept = count;
            if (duplicates) {
                // The kept bytes moved together in the piece, after the byte order mark.
                kept = at == 0 ? mark : 0;
                for (std::size_t from = kept; from < count;) {
                    const char* lf = static_cast<const char*>(std::memchr(piece.get() + from, '\n', count - from));
                    const std::size_t end = lf ? static_cast<std::size_t>(lf - piece.get()) + 1 : count;
                    if (!duplicates->marked(position)) {
                        std::memmove(piece.get() + kept, piece.get() + from, end - from);
                        kept += end - from;
                    }
                    if (lf) ++position;
                    from = end;
                }
            }
            output.write(std::string_view(piece.get(), kept));
            at += count;
            yield(hooks);
        }
    }
    output.commit(
        [&input] {
            input.close();
            input.verify();
        },
        &hooks);
    if (hooks.phase_finished) hooks.phase_finished(Phase::write);
    return result;
}

}  // namespace dravik::detail
