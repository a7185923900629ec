/*
 * Builds a preview of the sort from the start of the input file, on a worker thread that follows
 * the changing fields. build_preview plans the job on the given fields, decodes the sample's
 * records, marks their keys and, if the plan holds a request, orders them. PreviewReader passes
 * one pending request in and one result out under mutex_. Its generation_ rises with each request,
 * which cancels a running build and makes take() drop an outdated result. Debounce tells when a
 * change has rested long enough to act on.
 */
#include <dravik/window/preview.hpp>

#include <dravik/engine/parts.hpp>
#include <dravik/engine/sample.hpp>
#include <dravik/engine/text.hpp>
#include <dravik/window/messages.hpp>
#include <dravik/window/numbers.hpp>
#include <dravik/window/sort_command.hpp>
#include <dravik/window/sort_settings.hpp>

#include <algorithm>
#include <numeric>

namespace dravik {
namespace {

std::u16string unreadable(std::u16string_view name, std::error_code code) {
    return u"読込みファイルを開けません: " + std::u16string(name) + u" (" + error_cause_text(code) + u")";
}

// The sample's bytes: the first MiB, or less, cut after its last whole line; read as the job
// reads its input. Nothing, and why, when the file cannot be read.
std::optional<FileStart> read_sample(std::u16string_view name, std::u16string& failure) {
    std::optional<FileStart> sample;
    try {
        sample = read_file_start(name, preview_byte_limit);
    } catch (const SortError& error) {
        failure = unreadable(name, error.code());
        return std::nullopt;
    }
    // Within a larger file the last line may go on beyond the MiB: only whole lines are shown.
    if (sample->file_size > sample->bytes.size()) {
        // "ab\r\ncd" keeps its first four bytes. A sample without any line end becomes empty, as
        // its only record may be incomplete.
        const std::size_t last_end = sample->bytes.find_last_of("\r\n");
        sample->bytes.resize(last_end == std::string::npos ? 0 : last_end + 1);
    }
    return sample;
}

// For each unit, the bytes of the character it belongs to run to the next unit's byte that
// differs; a part's bytes touch a character when the two overlap.
std::optional<UnitRange> touched_units(const DecodedRecord& decoded, const ByteRange& bytes) {
    // Holds one entry more than the text has units, so byte_of[next] can be read when next ==
    // units.
    const auto& byte_of = decoded.byte_of_unit;
    const std::size_t units = decoded.text.size();
    std::optional<UnitRange> range;
    for (std::size_t u = 0; u < units; ++u) {
        std::size_t next = u + 1;
        while (next < units && byte_of[next] == byte_of[u]) ++next;
        // A character on bytes 3 to 6 (end excluded) is touched by a part on 5 to 8, since 3 < 8
        // and 6 > 5, but not by a part that ends at 3.
        if (byte_of[u] < bytes.end && byte_of[next] > bytes.begin) {
            if (!range) range = UnitRange{u, u};
            range->end = u + 1;
        }
    }
    return range;
}

// Columns as a monospaced font shows them: half-width characters take one, others two.
std::uint32_t width(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xFF61 && unit <= 0xFF9F)) return 1;
    if (unit >= 0xDC00 && unit < 0xE000) return 0;  // the second half of a pair
    // The first half of a pair also ends up here, so a whole pair counts 2 + 0.
    return 2;
}

// Gives the column where each unit starts, then one last entry for the end of the text, so back()
// is the record's full width. One half-width and one full-width character give 0, 1, 3.
std::vector<std::uint32_t> columns(const DecodedRecord& decoded, bool byte_columns) {
    if (byte_columns) return decoded.byte_of_unit;
    std::vector<std::uint32_t> column(decoded.text.size() + 1);
    for (std::size_t u = 0; u < decoded.text.size(); ++u) column[u + 1] = column[u] + width(decoded.text[u]);
    return column;
}

// Positions count from 1, so ten columns read "....+....1". The digit is the tens modulo 10:
// position 20 shows 2, position 100 shows 0.
std::u16string ruler(std::uint32_t columns) {
    std::u16string line;
    for (std::uint32_t position = 1; position <= columns; ++position)
        line += position % 10 == 0 ? static_cast<char16_t>(u'0' + position / 10 % 10)
                                   : (position % 5 == 0 ? u'+' : u'.');
    return line;
}

}  // namespace

// Returns early without an input file, with an unreadable one, or when cancelled. A cancelled
// preview is incomplete and has no status text; run() discards it by its generation.
Preview build_preview(const Fields& fields, const std::function<bool()>& cancelled) {
    Preview preview;
    // The job as the sort command would build it, on a copy: the window's fields stay.
    Fields copy = fields;
    const SortPlan plan = plan_sort(copy);
    if (fields.input_file.empty()) {
        preview.status = plan.messages.empty() ? std::u16string() : plan.messages.front();
        return preview;
    }
    // A failure writes its reason straight into the status, so the early return below still has
    // something to show.
    const std::optional<FileStart> sample = read_sample(fields.input_file, preview.status);
    if (!sample) return preview;
    preview.readable = true;

    // The records are views into sample->bytes, which must stay unchanged until the end of this
    // function. The mark is left out of them, while file_encoding still gets the sample from its
    // first byte.
    const std::string_view bytes = std::string_view(sample->bytes).substr(utf8_mark_length(sample->bytes));
    const Encoding encoding = file_encoding(
        sample->bytes, item_value(encoding_list, fields.encoding).value_or(Encoding::shift_jis));

    std::vector<std::string_view> records;
    RecordScanner scanner(bytes);
    // The limit is tested before the scanner moves on; the other way round, a record would be read
    // and lost when the list is full.
    for (std::string_view record; records.size() < preview_record_limit && scanner.next(record);)
        records.push_back(record);
    std::string_view beyond;
    // One more record found here means that the limit cut the list, even if the sample holds every
    // byte of the file.
    const bool whole_file = sample->bytes.size() == sample->file_size && !scanner.next(beyond);
    // first_sorted_record is at least 1, so the difference cannot go below zero before the cast.
    const auto header_records = static_cast<std::size_t>(first_sorted_record(fields) - 1);

    const FileType type = plan.request ? plan.request->type
                                       : item_value(type_list, fields.type_index).value_or(FileType::none);
    const bool text_type = type == FileType::text;
    const KeyParts parts = plan.request ? plan.request->keys : KeyParts{};
    DecodedRecord decoded;
    std::uint32_t widest = 0;
    for (const std::string_view record : records) {
        // Asked before each record, so a newer request waits for one record at most here; the
        // ordering further down is not interrupted.
        if (cancelled && cancelled()) return preview;
        decode_record(record, encoding, decoded);
        PreviewRecord& shown = preview.records.emplace_back();
        shown.text = decoded.text;
        shown.column = columns(decoded, text_type);
        widest = std::max(widest, shown.column.back());
        // The list already contains this record, so its size is the record's number from 1: with
        // two header records, numbers 1 and 2 pass the test.
        shown.header = preview.records.size() <= header_records;
        if (shown.header) continue;
        const KeyRanges ranges = key_ranges(type, parts, record);
        for (std::size_t k = 0; k < key_part_count; ++k)
            if (ranges[k]) shown.keys[k] = touched_units(decoded, *ranges[k]);
    }
    if (text_type) preview.ruler = ruler(widest);

    std::vector<std::u16string> unreadable_texts;
    if (!plan.request) {
        // The notice of a default output name is no refusal; a message's line breaks become
        // spaces on the one status line.
        for (std::size_t m = plan.default_output ? 1 : 0; m < plan.messages.size(); ++m) {
            if (!preview.refusal.empty()) preview.refusal += u' ';
            for (std::u16string_view rest = plan.messages[m]; !rest.empty();) {
                // Without a further line break, substr takes all that is left, and the loop ends
                // after adding it. "A\r\nB" becomes "A B".
                const std::size_t line_end = rest.find(u"\r\n");
                preview.refusal += rest.substr(0, line_end);
                if (line_end == std::u16string_view::npos) break;
                preview.refusal += u' ';
                rest.remove_prefix(line_end + 2);
            }
        }
    } else {
        SortRequest request = *plan.request;
        // The sample is ordered in the encoding it was decoded with, which may differ from the one
        // chosen in the fields.
        request.encoding = encoding;
        PartCounts unreadable{};
        preview.sorted = sample_order(records, request, &unreadable);
        unreadable_texts = unreadable_values_texts(request.keys, unreadable);
    }
    preview.sorted_label = whole_file ? u"全" + grouped_digits(records.size()) + u"件の並べ替え"
                                      : u"先頭" + grouped_digits(records.size()) + u"件のみの並べ替え";
    preview.status = grouped_digits(records.size()) + u"件を表示　ファイル " + grouped_digits(sample->file_size) +
                     u" バイト　" + (encoding == Encoding::utf8 ? u"UTF-8" : u"Shift_JIS");
    for (const std::u16string& text : unreadable_texts) preview.status += u"　" + text;
    return preview;
}

std::vector<std::size_t> Preview::order(bool sorted_switch) const {
    // Removed duplicates make the order shorter than the sample; it is empty only when there is
    // none to show.
    if (sorted_switch && refusal.empty() && !sorted.empty()) return sorted;
    std::vector<std::size_t> file_order(records.size());
    std::iota(file_order.begin(), file_order.end(), std::size_t{0});
    return file_order;
}

// The view points into this Preview, so it is valid only while the object lives and its texts stay
// unchanged.
std::u16string_view Preview::status_line(bool sorted_switch) const {
    return sorted_switch && readable && !refusal.empty() ? std::u16string_view(refusal)
                                                         : std::u16string_view(status);
}

// The thread may enter run() before the constructor is done, so thread_ has to be initialised
// after every member that run() uses.
PreviewReader::PreviewReader(std::function<void()> ready)
    : ready_(std::move(ready)), thread_([this] { run(); }) {}

PreviewReader::~PreviewReader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++generation_;  // cancels a preview being read
    }
    // The mutex is released by now: run() must take it to see stopping_, and join() would
    // otherwise never return.
    wake_.notify_one();
    thread_.join();
}

// A request not yet picked up is overwritten, so of several quick changes only the last is built.
// The number returned is the one its Preview will carry.
std::uint64_t PreviewReader::request(const Fields& fields) {
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        pending_ = fields;
        generation = ++generation_;
    }
    wake_.notify_one();
    return generation;
}

std::optional<Preview> PreviewReader::take() {
    std::lock_guard lock(mutex_);
    std::optional<Preview> result = std::move(result_);
    // Moving from an optional leaves it engaged; without the reset, the next call would hand out a
    // moved-from preview.
    result_.reset();
    // A request may have come in after run() stored this result.
    if (result && result->generation != generation_) return std::nullopt;
    return result;
}

void PreviewReader::run() {
    for (;;) {
        Fields fields;
        std::uint64_t generation;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
            if (stopping_) return;
            fields = std::move(*pending_);
            pending_.reset();
            // Read under the same lock that took the fields, so that the number belongs to exactly
            // these fields.
            generation = generation_;
        }
        const auto superseded = [this, generation] { return generation_ != generation; };
        Preview preview = build_preview(fields, superseded);
        preview.generation = generation;
        {
            std::lock_guard lock(mutex_);
            // Asked again under the lock, because a request can arrive after the build's last
            // check; an incomplete or outdated preview must not replace result_.
            if (superseded()) continue;
            result_ = std::move(preview);
        }
        // Runs on the worker thread and outside the lock, so the callback can call take() without
        // a deadlock.
        if (ready_) ready_();
    }
}

// True once per change: the change is forgotten as soon as it is reported.
bool Debounce::due(Clock::time_point now) {
    if (!last_change_ || now - *last_change_ < delay_) return false;
    last_change_.reset();
    return true;
}

std::optional<Debounce::Clock::duration> Debounce::remaining(Clock::time_point now) const {
    if (!last_change_) return std::nullopt;
    // Never negative: with a delay of 300 ms, 100 ms after the change leaves 200, and 400 ms after
    // it leaves 0.
    return std::max(Clock::duration::zero(), delay_ - (now - *last_change_));
}

}  // namespace dravik
