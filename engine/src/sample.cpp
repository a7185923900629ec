// The preview's view of a few records, through the job's own pieces: the CSV splitter, the key
// builder, the key store and the ordering.

#include "cp932_decoder.hpp"
#include "csv_splitter.hpp"
#include "key_order.hpp"
#include "key_store.hpp"
#include "platform.hpp"
#include "utf8_decoder.hpp"

#include <dravik/engine/sample.hpp>

#include <algorithm>

namespace dravik {
namespace {

// Field buffer of the split that keeps only where each wanted field lies in the record: from
// the byte after the separator before it to its own separator, quotes and spaces included.
class RawFieldBounds {
public:
    RawFieldBounds(const KeyParts& parts, KeyRanges& ranges) : parts_(parts), ranges_(ranges) {}

    void append(std::size_t, std::size_t) noexcept {}
    void trim_leading_spaces() noexcept {}
    void field_ends_at(std::size_t pos) noexcept { end_ = pos; }

    // Relies on field_ends_at having set end_ for this field. The separator is one byte: in
    // "ab,cd" the first field gives {0, 2} and the next begins at 3. Unwanted fields move begin_
    // on too.
    bool store(std::size_t number) noexcept {
        // No early exit: two key parts may name the same field, and both get its range.
        for (std::size_t k = 0; k < key_part_count; ++k)
            if (parts_[k].position == static_cast<std::int64_t>(number)) ranges_[k] = ByteRange{begin_, end_};
        begin_ = end_ + 1;
        return true;
    }

private:
    const KeyParts& parts_;
    KeyRanges& ranges_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace

KeyRanges key_ranges(FileType type, const KeyParts& parts, std::string_view record) {
    KeyRanges ranges{};
    if (type == FileType::text) {
        for (std::size_t k = 0; k < key_part_count; ++k)
            ranges[k] = text_part_bytes(parts[k], record.size());
    } else if (type == FileType::csv) {
        RawFieldBounds bounds(parts, ranges);
        const std::size_t count = detail::split_csv(
            reinterpret_cast<const unsigned char*>(record.data()), record.size(), bounds);
        // A range stored during the split is taken back when csv_part_has_field refuses the part
        // for this field count. The negative test comes first, since the cast would turn -1 into a
        // huge field number.
        for (std::size_t k = 0; k < key_part_count; ++k)
            if (parts[k].position < 0 ||
                !csv_part_has_field(k, static_cast<std::uint64_t>(parts[k].position), count))
                ranges[k].reset();
    }
    return ranges;
}

// Returns indexes into `records`, counted from 0, in sorted order. Each key is added with its
// index as the offset, so the offsets left after ordering and dropping duplicates are the answer.
std::vector<std::size_t> sample_order(std::span<const std::string_view> records,
                                      const SortRequest& request, PartCounts* unreadable) {
    KeyBuilder builder(request.type, request.keys, request.encoding, detail::unreadable_parts(request));
    detail::KeyStore keys(records.size());
    const std::int64_t first = std::max<std::int64_t>(request.first_sorted_record, 1);
    PartCounts head{};
    for (std::size_t i = 0; i < records.size(); ++i) {
        keys.add(i, builder.build(records[i]));
        // Record i is entry i + 1. With first = 3, records 0 and 1 are the unsorted head, and
        // their unreadable parts are tallied apart to be taken out of the builder's total.
        if (static_cast<std::int64_t>(i) + 1 < first) detail::count_parts(builder.last_unreadable(), head);
    }
    if (unreadable) *unreadable = detail::without_head(builder.unreadable(), head);
    const auto last = static_cast<std::int64_t>(records.size());
    detail::order_keys(keys, first, last, detail::equal_keys(request), {});
    detail::drop_duplicates(keys, request, first, last);
    const detail::Offsets offsets = keys.take_offsets();
    // Entry 0 stands for no record, so the result starts at entry 1.
    return {offsets.begin() + 1, offsets.end()};
}

FileStart read_file_start(std::u16string_view name, std::size_t limit) {
    const std::filesystem::path path = platform::to_path(name, FileOperation::open_input);
    FileStart start;
    start.bytes = platform::read_start(path, limit, start.file_size);
    return start;
}

namespace {

// Decodes one character at a time: the longest run of bytes from each place that decodes to
// a single character is that character.
template <class DecodeTo>
void decode_characters(std::string_view record, std::size_t longest, DecodeTo decode_to,
                       DecodedRecord& out) {
    out.text.clear();
    out.byte_of_unit.clear();
    const auto* begin = reinterpret_cast<const unsigned char*>(record.data());
    const auto* end = begin + record.size();
    char16_t units[4];
    for (const unsigned char* p = begin; p < end;) {
        // Tries the longest run first and shortens it. For the UTF-8 bytes C3 A9 61 62, four bytes
        // give three units and three give two, but C3 A9 gives one, so two bytes are taken.
        std::size_t take = std::min<std::size_t>(longest, static_cast<std::size_t>(end - p));
        std::size_t count = 0;
        for (; take > 1; --take) {
            count = static_cast<std::size_t>(decode_to(p, p + take, units) - units);
            // Two units make one character only when the first is a high surrogate; two plain
            // letters also give two units and must be split.
            const bool pair = count == 2 && units[0] >= 0xD800 && units[0] < 0xDC00;
            if (count == 1 || pair) break;
        }
        // The loop stops before trying a single byte, so that case is decoded here; it also covers
        // the record's last byte.
        if (take == 1) count = static_cast<std::size_t>(decode_to(p, p + 1, units) - units);
        for (std::size_t u = 0; u < count; ++u) {
            out.text.push_back(units[u]);
            out.byte_of_unit.push_back(static_cast<std::uint32_t>(p - begin));
        }
        p += take;
    }
    // One closing entry beyond the units, so that the last character's end can be found like any
    // other's; an empty record gives just 0.
    out.byte_of_unit.push_back(static_cast<std::uint32_t>(record.size()));
}

}  // namespace

void decode_record(std::string_view record, Encoding encoding, DecodedRecord& out) {
    if (encoding == Encoding::utf8) {
        decode_characters(record, 4, detail::decode_utf8_to, out);
    } else {
        const detail::Cp932Decoder& decoder = detail::Cp932Decoder::instance();
        decode_characters(record, 2,
                          [&decoder](const unsigned char* p, const unsigned char* end, char16_t* o) {
                              return decoder.decode_to(p, end, o);
                          },
                          out);
    }
}

}  // namespace dravik
