// The write phase, and whole-file writes through a temporary file.

#include "sorted_output.hpp"

#include "job_hooks.hpp"
#include "parallel.hpp"
#include "prefetch.hpp"

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/files.hpp>
#include <dravik/engine/parts.hpp>
#include <dravik/engine/text.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace dravik {
namespace detail {

// One file the job writes. A regular file, or a name where no file is yet, is written through a
// temporary file created beside it and renamed over it by commit(), so the file is either its
// old self or complete; the file a link points to is the one replaced, and only when the user
// may write to it. A file that is not regular (a device, a pipe) is written directly and never
// renamed or removed. A temporary file that was not committed is removed.
class Target {
public:
    explicit Target(const std::filesystem::path& path) : final_path_(platform::resolve_links(path)) {
        const auto existing = platform::file_state(final_path_);
        if (existing && !existing->regular) {
            file_.emplace(platform::OutputFile::open_existing(final_path_));
            return;
        }
        if (existing) {
            if (const std::error_code refusal = platform::write_refusal(final_path_))
                throw SortError(FileOperation::create_output, final_path_, refusal);
        }
        file_.emplace(platform::OutputFile::create_beside(final_path_));
        if (existing) file_->take_attributes_of(*existing);
    }

    const std::filesystem::path& final_path() const noexcept { return final_path_; }
    void write(std::string_view bytes) { file_->write(bytes); }
    void write_at(std::uint64_t offset, std::string_view bytes) { file_->write_at(offset, bytes); }
    void start_writeback(std::uint64_t offset, std::uint64_t size) noexcept { file_->start_writeback(offset, size); }
    bool regular() const noexcept { return file_->regular(); }
    platform::FlushHandle flush_handle() const { return file_->flush_handle(); }
    // Waits until the data is on the disk.
    void flush() { file_->flush(); }

    // After flush(): the file takes its final name only now, in its own rename.
    void commit() {
        if (file_->regular())
            file_->replace();
        else
            file_->close();
    }

private:
    std::filesystem::path final_path_;
    std::optional<platform::OutputFile> file_;
};

// Gathers output in a large buffer and writes it to every target at once, in order.
class BufferedWriter {
public:
    static constexpr std::size_t capacity = std::size_t{1} << 20;

    explicit BufferedWriter(std::vector<Target*> targets)
        : targets_(std::move(targets)), buffer_(std::make_unique_for_overwrite<char[]>(capacity)) {}

    // Appends `bytes`; when they fill the buffer, full() runs, which is to flush() it.
    template <class Full>
    void append(std::string_view bytes, Full&& full) {
        while (!bytes.empty()) {
            const std::size_t piece = std::min(bytes.size(), capacity - used_);
            std::memcpy(buffer_.get() + used_, bytes.data(), piece);
            used_ += piece;
            bytes.remove_prefix(piece);
            if (used_ == capacity) full();
        }
    }
    void append(std::string_view bytes) {
        append(bytes, [this] { flush(); });
    }

    // Writes what the buffer holds, and returns how much that was.
    std::size_t flush() {
        const std::string_view bytes(buffer_.get(), used_);
        for (Target* target : targets_) target->write(bytes);
        used_ = 0;
        return bytes.size();
    }

    // The targets start writing [offset, offset + size) back to the disk, so that the final
    // flush waits for little.
    void start_writeback(std::uint64_t offset, std::uint64_t size) noexcept {
        for (Target* target : targets_) target->start_writeback(offset, size);
    }

private:
    std::vector<Target*> targets_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

}  // namespace detail

namespace {

using detail::BufferedWriter;
using detail::Target;

// How the output path relates to the input: another file, the input by the same-file rule on
// the texts (empty, or the same text), or the input's file under another name (a relative path,
// a link, a second hard link).
enum class OutputRoute { other_file, same_text, same_file };

OutputRoute output_route(std::u16string_view input_file, std::u16string_view output_file,
                         const std::filesystem::path& output_path, const platform::FileState& input) {
    const std::u16string_view output = text::trim_spaces(output_file);
    if (output.empty() || platform::same_path_text(output, text::trim_spaces(input_file)))
        return OutputRoute::same_text;
    const auto state = platform::file_state(output_path);
    return state && state->same_file(input) ? OutputRoute::same_file : OutputRoute::other_file;
}

// How many records ahead the write phase asks for a record's bytes.
constexpr std::size_t record_lookahead = 16;

// How many cache lines of a record the write phase asks for ahead: those of a record of the
// input's average length, which starts anywhere in its first line, up to four. A record that
// spans lines no one asked for would wait for each of them in turn.
std::size_t lines_ahead(const platform::InputMap& input, std::uint64_t records) noexcept {
    constexpr std::uint64_t line = 64;
    const std::uint64_t average = input.bytes().size() / std::max<std::uint64_t>(records, 1);
    return static_cast<std::size_t>(std::min<std::uint64_t>((average + line - 1) / line + 1, 4));
}

// Records as long as this are copied in blocks, with a yield after each block but the last, so
// that the window stays responsive while a huge record is copied.
constexpr std::size_t record_block = std::size_t{64} << 10;

std::string_view mark_of(std::string_view bytes) noexcept {
    return bytes.substr(0, utf8_mark_length(bytes));
}

// Copies the records that start at offset_list[first..end) to `write` (a callable taking the
// bytes), each followed by CR LF; after_block() runs after each 64 KiB block of a long record
// but its last, after_record(k) after record k.
template <class Write, class AfterBlock, class AfterRecord>
void copy_records(std::span<const std::uint64_t> offset_list, std::size_t first,
                  std::size_t end, const platform::InputMap& input, Write&& write,
                  AfterBlock&& after_block, AfterRecord&& after_record) {
    const std::string_view bytes = input.bytes();
    const std::size_t lines = lines_ahead(input, offset_list.size() - 1);
    for (std::size_t k = first; k < end; ++k) {
        // Pages that could not be read read as zeros: stop at once instead of copying them.
        if (input.lost_pages()) input.verify();
        if (k + record_lookahead < end) {
            // Records lie within the input: the last of its bytes is there when one is.
            const std::uint64_t ahead = offset_list[k + record_lookahead];
            for (std::size_t l = 0; l < lines; ++l)
                detail::prefetch(bytes.data() + std::min<std::uint64_t>(ahead + 64 * l, bytes.size() - 1));
        }
        std::string_view record = fnc_getrecord(bytes, offset_list[k]);
        for (; record.size() > record_block; record.remove_prefix(record_block)) {
            write(record.substr(0, record_block));
            after_block();
        }
        write(record);
        write(std::string_view("\r\n"));
        after_record(k);
    }
}

void write_records(std::span<const std::uint64_t> offset_list,
                   const platform::InputMap& input, const std::vector<Target*>& targets,
                   const EngineHooks& hooks) {
    detail::PhaseProgress progress(hooks, Phase::write, offset_list.size() - 1);
    BufferedWriter writer(targets);
    // A byte order mark stays at the start, before the first record.
    writer.append(mark_of(input.bytes()));
    copy_records(offset_list, 1, offset_list.size(), input,
                 [&writer](std::string_view bytes) { writer.append(bytes); },
                 [&hooks] { detail::yield(hooks); },
                 [&](std::size_t k) {
                     detail::yield(hooks);
                     progress.update(k);
                 });
    writer.flush();
    progress.finish();
}

// Brings worker w's share of the input's pages in again for the write, piece by piece, looking
// at the cancel flag before each: for a large file that takes a while.
void reread_share(const platform::InputMap& input, unsigned threads, unsigned w,
                  const detail::WorkShare& share) {
    constexpr std::uint64_t piece = std::uint64_t{8} << 20;
    const std::uint64_t size = input.bytes().size();
    const std::uint64_t end = detail::share_begin(size, threads, w + 1);
    for (std::uint64_t at = detail::share_begin(size, threads, w); at < end; at += piece) {
        share.check();
        input.advise_reread(at, std::min(end, at + piece));
    }
}

// reread_share() of the whole input on `threads` workers.
void reread_in_pieces(const platform::InputMap& input, unsigned threads, const EngineHooks& hooks) {
    detail::run_workers(threads, hooks, nullptr, 0, [&](unsigned w, detail::WorkShare& share) {
        reread_share(input, threads, w, share);
    });
}

// The same bytes as write_records(), on `threads` workers. The records go in pieces of the
// output: the workers gather pieces in buffers, and a gathered piece is written once those
// before it are, by whichever worker finds it next in line while no one is writing. So the
// output is written from its start to its end in one pass, and no write waits for one
// particular thread, only for a piece still being gathered. A piece larger than its buffer is
// written by its gatherer as it goes, once the pieces before it are written.
void write_records_in_parallel(std::span<const std::uint64_t> offset_list,
                               const platform::InputMap& input, const std::vector<Target*>& targets,
                               unsigned threads, const EngineHooks& hooks) {
    constexpr std::size_t records_per_check = std::size_t{1} << 10;
    const std::uint64_t records = offset_list.size() - 1;
    const std::string_view bytes = input.bytes();
    // Two buffers a worker; a piece holds about half a buffer of the file's average records.
    const std::size_t buffer_size = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(bytes.size() / (4 * threads), std::uint64_t{64} << 10, std::uint64_t{512} << 10));
    const std::uint64_t average = bytes.size() / std::max<std::uint64_t>(records, 1) + 2;
    const std::uint64_t piece_records = std::max<std::uint64_t>(1, buffer_size / (2 * average));
    const std::uint64_t pieces = (records + piece_records - 1) / piece_records;
    detail::PhaseProgress progress(hooks, Phase::write, records);

    // Piece p is gathered in slot p % slots.size(), once piece p - slots.size() is written.
    struct Slot {
        std::unique_ptr<char[]> bytes;
        std::size_t used = 0;
        bool ready = false;
    };
    std::vector<Slot> slots(2 * static_cast<std::size_t>(threads));
    for (Slot& slot : slots) slot.bytes = std::make_unique_for_overwrite<char[]>(buffer_size);
    const auto slot_of = [&](std::uint64_t piece) -> Slot& { return slots[piece % slots.size()]; };
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t next_piece = 0;  // the next piece to gather
    std::uint64_t turn = 0;        // the next piece to write
    bool writing = false;
    std::uint64_t written = 0;  // bytes written so far
    const auto write_to_targets = [&](std::string_view part) {
        for (Target* target : targets) target->write(part);
        written += part.size();
    };
    // Of bytes the writer wrote and is done with, from any thread.
    const auto start_writeback = [&](std::uint64_t start, std::uint64_t end) {
        for (Target* target : targets) target->start_writeback(start, end - start);
    };
    write_to_targets(mark_of(bytes));
    // With `lock` held and no one writing: writes the gathered pieces next in line, if any.
    const auto write_ready = [&](std::unique_lock<std::mutex>& lock) {
        if (writing || turn == pieces || !slot_of(turn).ready) return false;
        writing = true;
        std::uint64_t last = turn;
        while (last < pieces && last < turn + slots.size() && slot_of(last).ready) ++last;
        const std::uint64_t start = written;
        lock.unlock();
        for (std::uint64_t piece = turn; piece < last; ++piece)
            write_to_targets(std::string_view(slot_of(piece).bytes.get(), slot_of(piece).used));
        const std::uint64_t end = written;
        lock.lock();
        for (std::uint64_t piece = turn; piece < last; ++piece) slot_of(piece) = {std::move(slot_of(piece).bytes)};
        turn = last;
        writing = false;
        changed.notify_all();
        lock.unlock();
        start_writeback(start, end);
        lock.lock();
        return true;
    };

    detail::run_workers(threads, hooks, &progress, 0, [&](unsigned w, detail::WorkShare& share) {
        // Each worker first maps its share of the input, in a few calls rather than a fault at
        // a time.
        reread_share(input, threads, w, share);
        const auto wait = [&](std::unique_lock<std::mutex>& lock) {
            changed.wait_for(lock, std::chrono::milliseconds(2));
            share.check();
        };
        std::unique_lock lock(mutex);
        for (;;) {
            if (write_ready(lock)) continue;
            if (turn == pieces) return;
            if (next_piece == pieces || next_piece >= turn + slots.size()) {
                wait(lock);
                continue;
            }
            const std::uint64_t piece = next_piece++;
            Slot& slot = slot_of(piece);
            lock.unlock();
            // Should the piece not fit, it is written as it goes once it is its turn; the
            // pieces before it are written meanwhile by this worker too if no one else does.
            bool streaming = false;
            std::uint64_t start = 0;
            const auto append = [&](std::string_view part) {
                while (!part.empty()) {
                    if (slot.used == buffer_size) {
                        if (!streaming) {
                            lock.lock();
                            while (writing || turn != piece)
                                if (!write_ready(lock)) wait(lock);
                            writing = streaming = true;
                            start = written;
                            lock.unlock();
                        }
                        write_to_targets(std::string_view(slot.bytes.get(), slot.used));
                        slot.used = 0;
                    }
                    const std::size_t copied = std::min(part.size(), buffer_size - slot.used);
                    std::memcpy(slot.bytes.get() + slot.used, part.data(), copied);
                    slot.used += copied;
                    part.remove_prefix(copied);
                }
            };
            std::size_t unreported = 0;
            const std::uint64_t first = 1 + piece * piece_records;
            copy_records(offset_list, first, std::min(first + piece_records, records + 1), input, append,
                         [&share] { share.check(); },
                         [&](std::size_t) {
                             if (++unreported < records_per_check) return;
                             share.add_done(unreported);
                             unreported = 0;
                             share.check();
                         });
            share.add_done(unreported);
            // While it streams, this worker alone writes, and counts what is written.
            std::uint64_t end = 0;
            if (streaming) {
                write_to_targets(std::string_view(slot.bytes.get(), slot.used));
                end = written;
            }
            lock.lock();
            if (streaming) {
                slot = {std::move(slot.bytes)};
                turn = piece + 1;
                writing = false;
                changed.notify_all();
                lock.unlock();
                start_writeback(start, end);
                lock.lock();
            } else {
                slot.ready = true;
            }
        }
    });
    progress.finish();
}

// Runs each of `works` on a thread of its own while the calling thread yields, at once and
// every few milliseconds, until all have ended; the first failure passes on. With `stoppable`,
// a yield that throws leaves at once and the works end by themselves (so each holds what it
// uses); without, the job can no longer be stopped: what the yield throws is let go and it is
// not called again. Where no thread is to be had, a work runs on the calling thread.
void run_while_yielding(std::vector<std::function<void()>> works, const EngineHooks& hooks, bool stoppable) {
    struct Running {
        std::mutex mutex;
        std::condition_variable ended;
        std::size_t count = 0;
        std::exception_ptr failure;
        void run(const std::function<void()>& work) noexcept {
            std::exception_ptr error;
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (error && !failure) failure = error;
            --count;
            ended.notify_all();
        }
    };
    const auto running = std::make_shared<Running>();
    for (std::function<void()>& work : works) {
        {
            std::lock_guard counting(running->mutex);
            ++running->count;
        }
        // Shared, so that a thread that cannot be started leaves the work to run here.
        const auto shared = std::make_shared<std::function<void()>>(std::move(work));
        try {
            std::thread([running, shared] { running->run(*shared); }).detach();
        } catch (const std::system_error&) {
            running->run(*shared);
        }
    }
    bool yielding = true;
    std::unique_lock lock(running->mutex);
    do {
        if (!yielding) continue;
        lock.unlock();
        try {
            detail::yield(hooks);
        } catch (...) {
            if (stoppable) throw;
            yielding = false;
        }
        lock.lock();
    } while (!running->ended.wait_for(lock, detail::yield_interval, [&] { return running->count == 0; }));
    if (running->failure) std::rethrow_exception(running->failure);
}

// The data of the regular targets flushed to the disk while the calling thread yields: a large
// file takes a while, seconds on a slow disk. A cancel does not wait for the disk: the flushes
// go on through handles of their own while the files are discarded.
void flush_while_yielding(const std::vector<Target*>& targets, const EngineHooks& hooks) {
    std::vector<std::function<void()>> flushes;
    for (Target* target : targets) {
        if (!target->regular()) continue;
        auto handle = std::make_shared<platform::FlushHandle>(target->flush_handle());
        flushes.emplace_back([handle = std::move(handle), file = target->final_path()]() mutable {
            const std::error_code error = handle->flush();
            // Closed before the job goes on: on Windows the file is shared with nobody, so a
            // handle still open would keep others from opening it once the job has ended.
            handle.reset();
            if (error) throw SortError(FileOperation::write_output, file, error);
        });
    }
    run_while_yielding(std::move(flushes), hooks, true);
}

}  // namespace

namespace detail {

SortedOutput::SortedOutput(const platform::FileState& input, std::u16string_view input_file,
                           std::u16string_view output_file, bool scratch_copy_wanted) {
    const std::filesystem::path input_path =
        platform::to_path(input_file, FileOperation::open_input);
    const std::filesystem::path output_path =
        platform::to_path(output_file, FileOperation::create_output);
    const OutputRoute route = output_route(input_file, output_file, output_path, input);
    if (route != OutputRoute::other_file) {
        // The result goes to the name the user asked for: a second hard link of the input gets
        // it, and the input's own name keeps the old content.
        result_ = std::make_unique<Target>(route == OutputRoute::same_text ? input_path : output_path);
        // "DRAVIK.TMP" in the current folder receives a copy of the result, unless it is the
        // input itself. Its temporary file exists before the input is touched, so a folder
        // that cannot take it fails the job with nothing changed.
        const std::filesystem::path scratch("DRAVIK.TMP");
        const auto scratch_state = platform::file_state(scratch);
        if (scratch_copy_wanted && (!scratch_state || !scratch_state->same_file(input)))
            scratch_copy_ = std::make_unique<Target>(scratch);
    } else {
        result_ = std::make_unique<Target>(output_path);
    }
    targets_.push_back(result_.get());
    if (scratch_copy_) targets_.push_back(scratch_copy_.get());
}

SortedOutput::~SortedOutput() = default;

const std::filesystem::path& SortedOutput::result_path() const noexcept { return result_->final_path(); }

std::optional<std::filesystem::path> SortedOutput::copy_path() const {
    if (!scratch_copy_) return std::nullopt;
    return scratch_copy_->final_path();
}

bool SortedOutput::positional() const noexcept {
    // Devices and pipes take their bytes in order.
    return std::all_of(targets_.begin(), targets_.end(),
                       [](const Target* target) { return target->regular(); });
}

void SortedOutput::write(std::string_view bytes) {
    for (Target* target : targets_) target->write(bytes);
}

void SortedOutput::write_at(std::uint64_t offset, std::string_view bytes) {
    for (Target* target : targets_) target->write_at(offset, bytes);
}

void SortedOutput::commit(const std::function<void()>& verify_input, const EngineHooks* yielding) {
    // Both are complete on the disk before either takes a name: a job killed from here on
    // leaves each file either as it was or complete.
    if (yielding) flush_while_yielding(targets_, *yielding);
    result_->flush();
    if (scratch_copy_) scratch_copy_->flush();
    verify_input();
    // The last moment a cancel takes: only the renames are left.
    const auto renames = [this] {
        if (scratch_copy_) scratch_copy_->commit();
        result_->commit();
    };
    if (!yielding) return renames();
    yield(*yielding);
    // A rename over a large file frees its blocks, which takes a while (a tenth of a second for
    // 500 MB under Wine): the window goes on taking its events meanwhile.
    run_while_yielding({renames}, *yielding, false);
}

void write_sorted(std::span<const std::uint64_t> offset_list,
                     const platform::InputMap& input, std::u16string_view input_file,
                     std::u16string_view output_file, bool scratch_copy_wanted,
                     unsigned threads, const EngineHooks& hooks) {
    SortedOutput output(input.state(), input_file, output_file, scratch_copy_wanted);
    const bool on_workers = keeps_caller_free(input.bytes().size());
    if (threads > 1) {
        write_records_in_parallel(offset_list, input, output.targets(), threads, hooks);
    } else {
        if (on_workers)
            reread_in_pieces(input, threads, hooks);
        else
            input.advise_reread(0, input.bytes().size());
        write_records(offset_list, input, output.targets(), hooks);
    }
    output.commit([&input] { input.verify(); }, on_workers ? &hooks : nullptr);
}

}  // namespace detail

void replace_file(const std::filesystem::path& target, std::string_view bytes) {
    detail::Target file(target);
    file.write(bytes);
    file.flush();
    file.commit();
}

}  // namespace dravik
