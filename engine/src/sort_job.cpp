// The sort job: scan, ordering and write, one after the other.

#include "job_hooks.hpp"
#include "key_order.hpp"
#include "key_store.hpp"
#include "platform.hpp"
#include "sorted_output.hpp"

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>
#include <dravik/engine/text.hpp>

#include <algorithm>
#include <string>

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
// after a UTF-8 byte order mark, and the mark makes the keys UTF-8.
template <class Keep>
void scan_keys(platform::InputMap& input, FileType type, const KeyParts& parts,
               Encoding encoding, const EngineHooks& hooks, Keep&& keep) {
    const std::string_view bytes = input.bytes();
    const std::size_t mark = utf8_mark_length(bytes);
    KeyBuilder builder(type, parts, mark != 0 ? Encoding::utf8 : encoding);
    RecordScanner scanner(bytes.substr(mark));
    detail::PhaseProgress progress(hooks, Phase::scan, bytes.size());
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
        progress.update(scanned);
        if (scanned >= next_yield) {
            detail::yield(hooks);
            next_yield = scanned + yield_step;
        }
    }
    input.release_before(bytes.size());
    progress.finish();
}

}  // namespace

SortError::SortError(FileOperation operation, std::filesystem::path file, std::error_code code)
    : std::runtime_error(describe(operation, file, code)), operation_(operation),
      file_(std::move(file)), code_(code) {}

KeyPart signed_key_part(std::int64_t signed_position, std::int64_t length) {
    return {signed_position < 0 ? -signed_position : signed_position, length, signed_position < 0};
}

void run_sort(const SortRequest& request, const EngineHooks& hooks) {
    const std::filesystem::path input_path =
        platform::to_path(request.input_file, FileOperation::open_input);
    if (!KeyBuilder::accepts(request.type, request.keys))
        throw SortError(FileOperation::invalid_key, input_path);

    platform::InputMap input(input_path);
    if (input.bytes().size() > detail::KeyStore::max_offset)
        throw SortError(FileOperation::open_input, input_path,
                        std::make_error_code(std::errc::file_too_large));
    // A file another program holds fails the job now rather than after the sort.
    platform::check_not_in_use(text::trim_spaces(request.output_file).empty()
                                   ? input_path
                                   : platform::to_path(request.output_file, FileOperation::create_output));
    detail::KeyStore keys(estimate_records(input.bytes()));
    scan_keys(input, request.type, request.keys, request.encoding, hooks,
              [&keys](std::uint64_t offset, std::u16string_view key) { keys.add(offset, key); });
    input.verify();
    detail::finish_phase_and_yield(hooks, Phase::scan);

    // Entry 0 never takes part, whatever the first record asked for.
    const auto last = static_cast<std::int64_t>(keys.entries().size()) - 1;
    detail::order_keys(keys, std::max<std::int64_t>(request.first_sorted_record, 1), last, hooks);
    detail::finish_phase_and_yield(hooks, Phase::order);

    const std::vector<std::uint64_t> offsets = keys.take_offsets();
    input.verify();
    detail::write_sorted(offsets, input, request.input_file, request.output_file,
                         request.scratch_copy, hooks);
    if (hooks.phase_finished) hooks.phase_finished(Phase::write);
}

KeyParts key_parts(const KeySettings& settings) {
    KeyParts parts;
    for (std::size_t k = 0; k < key_part_count; ++k)
        parts[k] = signed_key_part(settings.key_pos[k + 1], settings.key_len[k + 1]);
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
    std::int32_t count = 0;
    scan_keys(input, type, parts, Encoding::shift_jis, {}, [&](std::uint64_t offset, std::u16string_view key) {
        key_list.emplace_back(key);
        offset_list.push_back(static_cast<std::int64_t>(offset));
        ++count;
    });
    input.verify();
    return count;
}

}  // namespace dravik
