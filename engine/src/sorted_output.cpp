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
#include <condition_variable>
#include <cstring>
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

// Gathers output in a large buffer and writes it to every target at once: in order, or from a
// given offset on (positional writes, for regular files only).
class BufferedWriter {
public:
    static constexpr std::size_t capacity = std::size_t{1} << 20;

    explicit BufferedWriter(std::vector<Target*> targets, std::size_t size = capacity,
                            std::optional<std::uint64_t> offset = std::nullopt)
        : targets_(std::move(targets)), buffer_(std::make_unique_for_overwrite<char[]>(size)),
          size_(size), offset_(offset) {}

    void append(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t piece = std::min(bytes.size(), size_ - used_);
            std::memcpy(buffer_.get() + used_, bytes.data(), piece);
            used_ += piece;
            bytes.remove_prefix(piece);
            if (used_ == size_) flush();
        }
    }

    void flush() {
        const std::string_view bytes(buffer_.get(), used_);
        for (Target* target : targets_) {
            if (offset_) target->write_at(*offset_, bytes); else target->write(bytes);
        }
        if (offset_) *offset_ += used_;
        used_ = 0;
    }

private:
    std::vector<Target*> targets_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_;
    std::size_t used_ = 0;
    std::optional<std::uint64_t> offset_;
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

// How many records ahead the write phase asks for a record's first bytes.
constexpr std::size_t record_lookahead = 16;

// Records as long as this are copied in blocks, with a yield after each block but the last, so
// that the window stays responsive while a huge record is copied.
constexpr std::size_t record_block = std::size_t{64} << 10;

std::string_view mark_of(std::string_view bytes) noexcept {
    return bytes.substr(0, utf8_mark_length(bytes));
}

// Copies the records that start at offset_list[first..end) to `writer`, each followed by
// CR LF; after_block() runs after each 64 KiB block of a long record but its last,
// after_record(k) after record k.
template <class AfterBlock, class AfterRecord>
void copy_records(const std::vector<std::uint64_t>& offset_list, std::size_t first,
                  std::size_t end, const platform::InputMap& input, BufferedWriter& writer,
                  AfterBlock&& after_block, AfterRecord&& after_record) {
    const std::string_view bytes = input.bytes();
    for (std::size_t k = first; k < end; ++k) {
        // Pages that could not be read read as zeros: stop at once instead of copying them.
        if (input.lost_pages()) input.verify();
        if (k + record_lookahead < end)
            detail::prefetch(bytes.data() + offset_list[k + record_lookahead]);
        std::string_view record = fnc_getrecord(bytes, offset_list[k]);
        for (; record.size() > record_block; record.remove_prefix(record_block)) {
            writer.append(record.substr(0, record_block));
            after_block();
        }
        writer.append(record);
        writer.append("\r\n");
        after_record(k);
    }
    writer.flush();
}

void write_records(const std::vector<std::uint64_t>& offset_list,
                   const platform::InputMap& input, const std::vector<Target*>& targets,
                   const EngineHooks& hooks) {
    detail::PhaseProgress progress(hooks, Phase::write, offset_list.size() - 1);
    BufferedWriter writer(targets);
    // A byte order mark stays at the start, before the first record.
    writer.append(mark_of(input.bytes()));
    copy_records(offset_list, 1, offset_list.size(), input, writer,
                 [&hooks] { detail::yield(hooks); },
                 [&](std::size_t k) {
                     detail::yield(hooks);
                     progress.update(k);
                 });
    progress.finish();
}

// The same bytes as write_records(), each worker copying a share of the records to the place
// in the files where they belong.
void write_records_in_parallel(const std::vector<std::uint64_t>& offset_list,
                               const platform::InputMap& input, const std::vector<Target*>& targets,
                               unsigned threads, const EngineHooks& hooks) {
    // Smaller than the one writer's buffer, so that all of them together take little memory.
    constexpr std::size_t buffer_size = std::size_t{256} << 10;
    constexpr std::size_t records_per_check = std::size_t{1} << 10;
    const std::uint64_t records = offset_list.size() - 1;
    detail::PhaseProgress progress(hooks, Phase::write, records);
    const auto first_of = [&](unsigned w) { return 1 + detail::share_begin(records, threads, w); };

    // Where each share begins in the output: the bytes of the records before it, after the
    // byte order mark the first worker writes.
    const std::string_view bytes = input.bytes();
    std::vector<std::uint64_t> start(threads + 1, 0);
    start[0] = mark_of(bytes).size();
    detail::run_workers(threads, hooks, nullptr, 0, [&](unsigned w, detail::WorkShare& share) {
        std::uint64_t size = 0;
        for (std::size_t k = first_of(w), end = first_of(w + 1); k < end; ++k) {
            if (k % records_per_check == 0) share.check();
            // As in the copy: after a lost page every record would run on to the end of the map.
            if (input.lost_pages()) input.verify();
            size += fnc_getrecord(bytes, offset_list[k]).size() + 2;
        }
        start[w + 1] = size;
    });
    for (unsigned w = 0; w < threads; ++w) start[w + 1] += start[w];

    detail::run_workers(threads, hooks, &progress, 0, [&](unsigned w, detail::WorkShare& share) {
        BufferedWriter writer(targets, buffer_size, w == 0 ? 0 : start[w]);
        if (w == 0) writer.append(mark_of(bytes));
        std::size_t unreported = 0;
        copy_records(offset_list, first_of(w), first_of(w + 1), input, writer,
                     [&share] { share.check(); },
                     [&](std::size_t) {
                         if (++unreported < records_per_check) return;
                         share.add_done(unreported);
                         unreported = 0;
                         share.check();
                     });
        share.add_done(unreported);
    });
    progress.finish();
}

// Brings the input's pages in again for the write, on the workers, piece by piece: for a large
// file that takes a while.
void reread_in_pieces(const platform::InputMap& input, unsigned threads, const EngineHooks& hooks) {
    constexpr std::uint64_t piece = std::uint64_t{8} << 20;
    const std::uint64_t size = input.bytes().size();
    detail::run_workers(threads, hooks, nullptr, 0, [&](unsigned w, detail::WorkShare& share) {
        const std::uint64_t end = detail::share_begin(size, threads, w + 1);
        for (std::uint64_t at = detail::share_begin(size, threads, w); at < end; at += piece) {
            share.check();
            input.advise_reread(at, std::min(end, at + piece));
        }
    });
}

// Flushes the data of the regular targets to the disk on threads of their own while the
// calling thread yields, at once and every few milliseconds: a large file takes a while,
// seconds on a slow disk. A cancel (a yield that throws) does not wait for the disk: the
// flushes go on through handles of their own and end by themselves while the files are
// discarded. Where no thread is to be had, the targets' own flush does it on the calling
// thread.
void flush_while_yielding(const std::vector<Target*>& targets, const EngineHooks& hooks) {
    struct Flushes {
        std::mutex mutex;
        std::condition_variable ended;
        std::size_t running = 0;
        std::optional<SortError> failure;
    };
    const auto flushes = std::make_shared<Flushes>();
    for (Target* target : targets) {
        if (!target->regular()) continue;
        auto handle = std::make_shared<platform::FlushHandle>(target->flush_handle());
        std::lock_guard counting(flushes->mutex);
        ++flushes->running;
        try {
            std::thread([flushes, handle, file = target->final_path()] {
                const std::error_code error = handle->flush();
                std::lock_guard lock(flushes->mutex);
                if (error && !flushes->failure) flushes->failure.emplace(FileOperation::write_output, file, error);
                --flushes->running;
                flushes->ended.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            --flushes->running;
        }
    }
    std::unique_lock lock(flushes->mutex);
    do {
        lock.unlock();
        detail::yield(hooks);
        lock.lock();
    } while (!flushes->ended.wait_for(lock, detail::yield_interval, [&] { return flushes->running == 0; }));
    if (flushes->failure) throw *flushes->failure;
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
    if (yielding) yield(*yielding);
    if (scratch_copy_) scratch_copy_->commit();
    result_->commit();
}

void write_sorted(const std::vector<std::uint64_t>& offset_list,
                     const platform::InputMap& input, std::u16string_view input_file,
                     std::u16string_view output_file, bool scratch_copy_wanted,
                     unsigned threads, const EngineHooks& hooks) {
    SortedOutput output(input.state(), input_file, output_file, scratch_copy_wanted);
    const bool on_workers = keeps_caller_free(input.bytes().size());
    if (on_workers)
        reread_in_pieces(input, threads, hooks);
    else
        input.advise_reread(0, input.bytes().size());
    if (threads > 1 && output.positional())
        write_records_in_parallel(offset_list, input, output.targets(), threads, hooks);
    else
        write_records(offset_list, input, output.targets(), hooks);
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
