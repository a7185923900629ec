// The write phase, and whole-file writes through a temporary file.

#include "sorted_output.hpp"

#include "job_hooks.hpp"
#include "prefetch.hpp"

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/files.hpp>
#include <dravik/engine/parts.hpp>
#include <dravik/engine/text.hpp>

#include <cstring>
#include <memory>
#include <optional>

namespace dravik {
namespace {

// One file the job writes. A regular file, or a name where no file is yet, is written through a
// temporary file created beside it (unnamed until finished, where the system allows) and
// renamed over it by commit(), so the file is either its old self or complete; the file a link
// points to is the one replaced, and only when the user may write to it. A file that is not
// regular (a device, a pipe) is written directly and never renamed or removed. A temporary file
// that was not committed is removed.
class Target {
public:
    explicit Target(const std::filesystem::path& path) : final_path_(platform::resolve_links(path)) {
        const auto existing = platform::file_state(final_path_);
        if (existing && !existing->regular) {
            file_.emplace(platform::OutputFile::open_existing(final_path_));
            return;
        }
        if (existing && !platform::may_write(final_path_))
            throw SortError(FileOperation::create_output, final_path_,
                            std::make_error_code(std::errc::permission_denied));
        file_.emplace(platform::OutputFile::create_beside(final_path_));
        replaces_ = true;
        try {
            if (existing) file_->take_attributes_of(*existing);
        } catch (...) {
            discard();
            throw;
        }
    }

    ~Target() { discard(); }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    void write(std::string_view bytes) { file_->write(bytes); }
    void finish() { file_->finish(); }

    // After finish(): the temporary file has its name then.
    void commit() {
        if (!replaces_) return;
        platform::replace_by_rename(file_->path(), final_path_);
        replaces_ = false;
    }

private:
    void discard() noexcept {
        // A temporary file without a name yet goes when it is closed.
        const std::filesystem::path temporary = replaces_ && file_ ? file_->path() : std::filesystem::path();
        file_.reset();
        if (!temporary.empty()) platform::remove_file(temporary);
        replaces_ = false;
    }

    std::filesystem::path final_path_;
    bool replaces_ = false;  // false when writing directly or once committed
    std::optional<platform::OutputFile> file_;
};

// Gathers output in a large buffer and writes it to every target at once.
class BufferedWriter {
public:
    static constexpr std::size_t capacity = std::size_t{1} << 20;

    explicit BufferedWriter(std::vector<Target*> targets)
        : targets_(std::move(targets)), buffer_(std::make_unique_for_overwrite<char[]>(capacity)) {}

    void append(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t piece = std::min(bytes.size(), capacity - used_);
            std::memcpy(buffer_.get() + used_, bytes.data(), piece);
            used_ += piece;
            bytes.remove_prefix(piece);
            if (used_ == capacity) flush();
        }
    }

    void flush() {
        for (Target* target : targets_) target->write(std::string_view(buffer_.get(), used_));
        used_ = 0;
    }

private:
    std::vector<Target*> targets_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

// How the output path relates to the input: another file, the input by the same-file rule on
// the texts (empty, or the same text), or the input's file under another name (a relative path,
// a link, a second hard link).
enum class OutputRoute { other_file, same_text, same_file };

OutputRoute output_route(std::u16string_view input_file, std::u16string_view output_file,
                         const std::filesystem::path& output_path, const platform::InputMap& input) {
    const std::u16string_view output = text::trim_spaces(output_file);
    if (output.empty() || platform::same_path_text(output, text::trim_spaces(input_file)))
        return OutputRoute::same_text;
    const auto state = platform::file_state(output_path);
    return state && state->same_file(input.state()) ? OutputRoute::same_file
                                                    : OutputRoute::other_file;
}

// How many records ahead the write phase asks for a record's first bytes.
constexpr std::size_t record_lookahead = 16;

// Records as long as this are copied in blocks, with a yield after each block but the last, so
// that the window stays responsive while a huge record is copied.
constexpr std::size_t record_block = std::size_t{64} << 10;

void write_records(const std::vector<std::uint64_t>& offset_list,
                   const platform::InputMap& input, BufferedWriter& writer,
                   const EngineHooks& hooks) {
    const std::uint64_t records = offset_list.size() - 1;
    detail::PhaseProgress progress(hooks, Phase::write, records);
    const std::string_view bytes = input.bytes();
    // A byte order mark stays at the start, before the first record.
    writer.append(bytes.substr(0, utf8_mark_length(bytes)));
    for (std::size_t k = 1; k < offset_list.size(); ++k) {
        // Pages that could not be read read as zeros: stop at once instead of copying them.
        if (input.lost_pages()) input.verify();
        if (k + record_lookahead < offset_list.size())
            detail::prefetch(bytes.data() + offset_list[k + record_lookahead]);
        std::string_view record = fnc_getrecord(bytes, offset_list[k]);
        for (; record.size() > record_block; record.remove_prefix(record_block)) {
            writer.append(record.substr(0, record_block));
            detail::yield(hooks);
        }
        writer.append(record);
        writer.append("\r\n");
        detail::yield(hooks);
        progress.update(k);
    }
    writer.flush();
    progress.finish();
}

}  // namespace

namespace detail {

void write_sorted(const std::vector<std::uint64_t>& offset_list,
                     const platform::InputMap& input, std::u16string_view input_file,
                     std::u16string_view output_file, bool scratch_copy_wanted,
                     const EngineHooks& hooks) {
    const std::filesystem::path input_path =
        platform::to_path(input_file, FileOperation::open_input);
    const std::filesystem::path output_path =
        platform::to_path(output_file, FileOperation::create_output);
    std::optional<Target> result;
    std::optional<Target> scratch_copy;
    const OutputRoute route = output_route(input_file, output_file, output_path, input);
    if (route != OutputRoute::other_file) {
        // The result goes to the name the user asked for: a second hard link of the input gets
        // it, and the input's own name keeps the old content.
        result.emplace(route == OutputRoute::same_text ? input_path : output_path);
        // "DRAVIK.TMP" in the current folder receives a copy of the result, unless it is the
        // input itself. Its temporary file exists before the input is touched, so a folder
        // that cannot take it fails the job with nothing changed.
        const std::filesystem::path scratch("DRAVIK.TMP");
        const auto scratch_state = platform::file_state(scratch);
        if (scratch_copy_wanted && (!scratch_state || !scratch_state->same_file(input.state())))
            scratch_copy.emplace(scratch);
    } else {
        result.emplace(output_path);
    }

    std::vector<Target*> targets{&*result};
    if (scratch_copy) targets.push_back(&*scratch_copy);
    BufferedWriter writer(std::move(targets));
    input.advise_reread();
    write_records(offset_list, input, writer, hooks);
    result->finish();
    if (scratch_copy) scratch_copy->finish();

    input.verify();
    if (scratch_copy) scratch_copy->commit();
    result->commit();
}

}  // namespace detail

void replace_file(const std::filesystem::path& target, std::string_view bytes) {
    Target file(target);
    file.write(bytes);
    file.finish();
    file.commit();
}

}  // namespace dravik
