// Key building from a record's raw bytes. Only the fields and byte ranges that form a key are
// decoded; the CSV split itself runs on the bytes and stops once every field the key needs is
// known.

#include "cp932_decoder.hpp"
#include "csv_splitter.hpp"

#include <dravik/engine/parts.hpp>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace dravik {
namespace {

struct PartSetting {
    bool used = false;
    bool descending = false;
    std::uint64_t position = 0;  // field number or first byte position, from 1
    std::uint64_t length = 0;    // bytes ("TEXT"), 0 = to the end of the record
};

// Byte range [begin, end) of a record.
struct Span {
    std::size_t begin;
    std::size_t end;
};

constexpr std::size_t part_count = key_part_count;

// Field buffer of the raw split: gathers the current field as byte spans and keeps a copy of
// the spans of each field that a key part names. Spans are cut only at bytes below 0x40, so
// decoding them one by one gives the text of the field.
class RawFields {
public:
    RawFields(const char* record, const std::array<PartSetting, part_count>& parts,
              std::uint64_t last_needed, std::vector<Span>& gathering,
              std::array<std::vector<Span>, part_count>& part_spans)
        : record_(record), parts_(parts), last_needed_(last_needed), gathering_(gathering),
          part_spans_(part_spans) {
        gathering_.clear();
    }

    void append(std::size_t begin, std::size_t end) {
        if (!gathering_.empty() && gathering_.back().end == begin)
            gathering_.back().end = end;
        else
            gathering_.push_back({begin, end});
    }

    void trim_leading_spaces() {
        std::size_t dropped = 0;
        for (; dropped < gathering_.size(); ++dropped) {
            Span& span = gathering_[dropped];
            while (span.begin < span.end && record_[span.begin] == ' ') ++span.begin;
            if (span.begin < span.end) break;
        }
        gathering_.erase(gathering_.begin(),
                         gathering_.begin() + static_cast<std::ptrdiff_t>(dropped));
    }

    bool store(std::size_t number) {
        for (std::size_t k = 0; k < part_count; ++k)
            if (parts_[k].used && parts_[k].position == number) part_spans_[k] = gathering_;
        gathering_.clear();
        return number < last_needed_;
    }

private:
    const char* record_;
    const std::array<PartSetting, part_count>& parts_;
    std::uint64_t last_needed_;
    std::vector<Span>& gathering_;
    std::array<std::vector<Span>, part_count>& part_spans_;
};

}  // namespace

class KeyBuilder::Impl {
public:
    Impl(FileType type, const KeyParts& parts) : type_(type) {
        for (std::size_t k = 0; k < part_count; ++k) {
            const KeyPart& setting = parts[k];
            PartSetting& part = parts_[k];
            part.used = setting.position != 0;
            part.descending = setting.descending;
            part.position = static_cast<std::uint64_t>(setting.position);
            part.length = static_cast<std::uint64_t>(setting.length);
            // A part's field must be complete, and the field count must be known to reach the
            // part's own number, before the split may stop.
            if (part.used)
                last_needed_field_ = std::max({last_needed_field_, part.position, std::uint64_t{k + 1}});
        }
    }

    std::u16string_view build(std::string_view record) {
        key_.clear();
        if (type_ == FileType::csv)
            build_csv(record);
        else if (type_ == FileType::text)
            build_text(record);
        return key_;
    }

private:
    void build_csv(std::string_view record) {
        std::size_t count = 0;
        if (last_needed_field_ > 0) {
            RawFields fields(record.data(), parts_, last_needed_field_, gathering_, part_spans_);
            count = detail::split_csv(reinterpret_cast<const unsigned char*>(record.data()),
                                      record.size(), fields);
        }
        for (std::size_t k = 0; k < part_count; ++k) {
            const PartSetting& part = parts_[k];
            if (part.used) {
                const std::size_t part_begin = key_.size();
                // A part needs the record to have at least as many fields as the part's number
                // and the field it names.
                if (count >= k + 1 && part.position <= count)
                    for (const Span& span : part_spans_[k])
                        decode(record.substr(span.begin, span.end - span.begin));
                finish_part(part, part_begin);
            }
            key_.push_back(u'\0');
        }
    }

    void build_text(std::string_view record) {
        for (const PartSetting& part : parts_) {
            if (part.used) {
                const std::size_t part_begin = key_.size();
                const std::uint64_t start = part.position - 1;
                if (start < record.size()) {
                    const std::uint64_t rest = record.size() - start;
                    const std::uint64_t length =
                        part.length == 0 || part.length > rest ? rest : part.length;
                    decode(record.substr(start, length));
                }
                finish_part(part, part_begin);
            }
            key_.push_back(u'\0');
        }
    }

    void decode(std::string_view bytes) { decoder_.decode(bytes, key_); }

    // A descending part is turned around so that the ascending comparison orders it the other
    // way: each unit u becomes 0xFFFE - u (decoded text never holds U+FFFF), and a final 0xFFFF
    // makes a part sort before the parts it is a prefix of, and an empty part last.
    void finish_part(const PartSetting& part, std::size_t part_begin) {
        if (!part.descending) return;
        for (std::size_t i = part_begin; i < key_.size(); ++i)
            key_[i] = static_cast<char16_t>(0xFFFE - key_[i]);
        key_.push_back(u'\xFFFF');
    }

    const detail::Cp932Decoder& decoder_ = detail::Cp932Decoder::instance();
    FileType type_;
    std::array<PartSetting, part_count> parts_{};
    std::uint64_t last_needed_field_ = 0;
    std::u16string key_;
    std::vector<Span> gathering_;
    std::array<std::vector<Span>, part_count> part_spans_;
};

bool KeyBuilder::accepts(FileType type, const KeyParts& parts) noexcept {
    for (const KeyPart& part : parts) {
        if (part.position < 0) return false;
        if (type == FileType::text && part.length < 0) return false;
    }
    return true;
}

KeyBuilder::KeyBuilder(FileType type, const KeyParts& parts) {
    if (!accepts(type, parts))
        throw std::invalid_argument("a key position, or a \"TEXT\" key length, is negative");
    impl_ = std::make_unique<Impl>(type, parts);
}

KeyBuilder::~KeyBuilder() = default;

std::u16string_view KeyBuilder::build(std::string_view record) { return impl_->build(record); }

}  // namespace dravik
