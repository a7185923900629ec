// Key building from a record's raw bytes. Only the fields and byte ranges that form a key are
// decoded; the CSV split itself runs on the bytes and stops once every field the key needs is
// known.

#include "cp932_decoder.hpp"
#include "csv_splitter.hpp"
#include "key_types.hpp"
#include "text_folding.hpp"
#include "text_orders.hpp"
#include "utf8_decoder.hpp"

#include <dravik/engine/parts.hpp>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace dravik {
namespace {

struct PartSetting {
    bool used = false;
    bool descending = false;
    KeyType type = KeyType::text;
    // Of the text that a text, natural or kana part compares; of a number or date part, of the
    // text that tells its unreadable values apart.
    std::uint8_t folds = 0;
    bool plain = true;           // an unfolded text part, decoded straight into the key
    std::uint64_t position = 0;  // field number or first byte position, from 1
};

// Byte range [begin, end) of a record.
struct Span {
    std::size_t begin;
    std::size_t end;
};

constexpr std::size_t part_count = key_part_count;

// Field buffer of the raw split: gathers the current field as byte spans and keeps a copy of
// the spans of each field that a key part names. Spans are cut only at bytes below 0x40, which
// are never part of a double-byte code page 932 character nor of a UTF-8 sequence, so decoding
// them one by one gives the text of the field.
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
    Impl(FileType type, const KeyParts& parts, Encoding encoding, Unreadable unreadable)
        : type_(type), utf8_(encoding == Encoding::utf8), settings_(parts),
          unreadable_by_text_(unreadable == Unreadable::by_text) {
        for (std::size_t k = 0; k < part_count; ++k) {
            const KeyPart& setting = parts[k];
            PartSetting& part = parts_[k];
            part.used = setting.position != 0;
            part.descending = setting.descending;
            part.type = setting.type;
            part.folds = setting.folds;
            part.plain = setting.type == KeyType::text && part.folds == 0;
            part.position = static_cast<std::uint64_t>(setting.position);
            // A part's field must be complete, and the field count must be known to reach the
            // part's own number, before the split may stop.
            if (part.used)
                last_needed_field_ = std::max({last_needed_field_, part.position, std::uint64_t{k + 1}});
        }
    }

    std::u16string_view build(std::string_view record) {
        key_.clear();
        last_unreadable_ = 0;
        if (type_ == FileType::csv)
            build_csv(record);
        else if (type_ == FileType::text)
            build_text(record);
        if (!unreadable_texts_.empty()) {
            key_ += unreadable_texts_;
            unreadable_texts_.clear();
        }
        return key_;
    }

    const PartCounts& unreadable() const noexcept { return unreadable_; }
    std::uint8_t last_unreadable() const noexcept { return last_unreadable_; }

    std::optional<std::size_t> key_extent(std::string_view start) const {
        if (type_ == FileType::text) {
            std::size_t end = 0;
            for (std::size_t k = 0; k < part_count; ++k) {
                if (!parts_[k].used) continue;
                const auto length = static_cast<std::uint64_t>(settings_[k].length);
                if (length == 0) return std::nullopt;
                end = std::max<std::size_t>(end, parts_[k].position - 1 + length);
            }
            return end;
        }
        if (type_ != FileType::csv || last_needed_field_ == 0) return 0;
        // The split stops at the separator after the last field the key needs; the bytes up to
        // it decide every step before, as they do in the whole record.
        struct FieldEnds {
            std::uint64_t last_needed;
            std::size_t end = 0;
            void append(std::size_t, std::size_t) noexcept {}
            void trim_leading_spaces() noexcept {}
            void field_ends_at(std::size_t pos) noexcept { end = pos; }
            bool store(std::size_t number) const noexcept { return number < last_needed; }
        } ends{last_needed_field_};
        const std::size_t count =
            detail::split_csv(reinterpret_cast<const unsigned char*>(start.data()), start.size(), ends);
        if (count == last_needed_field_ && ends.end < start.size()) return ends.end + 1;
        return std::nullopt;
    }

private:
    void build_csv(std::string_view record) {
        std::size_t count = 0;
        bool simple = false;
        if (last_needed_field_ > 0) {
            count = split_simply(record);
            simple = count != 0;
            if (!simple) {
                RawFields fields(record.data(), parts_, last_needed_field_, gathering_, part_spans_);
                count = detail::split_csv(reinterpret_cast<const unsigned char*>(record.data()),
                                          record.size(), fields);
            }
        }
        for (std::size_t k = 0; k < part_count; ++k) {
            const PartSetting& part = parts_[k];
            if (part.used) {
                std::u16string& text = start_part(part);
                if (csv_part_has_field(k, part.position, count)) {
                    if (simple)
                        decode(record.substr(part_field_[k].begin, part_field_[k].end - part_field_[k].begin), text);
                    else
                        for (const Span& span : part_spans_[k])
                            decode(record.substr(span.begin, span.end - span.begin), text);
                }
                finish_part(part, k);
            }
            key_.push_back(u'\0');
        }
    }

    // The split of a record whose bytes up to the end of the last field a key needs hold no
    // double quote and no byte below a tab, as most do: each field is then just the bytes
    // between two separators, found sixteen bytes at a time, and each part's field is one span
    // (part_field_). Returns the count split_csv() gives, or 0 for a record it must split.
    std::size_t split_simply(std::string_view record) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
        std::size_t begin = 0;
        for (std::size_t number = 1;; ++number) {
            const std::size_t end = detail::plain_run_end(bytes, begin, record.size());
            if (end < record.size() && bytes[end] != ',' && bytes[end] != '\t') return 0;
            for (std::size_t k = 0; k < part_count; ++k)
                if (parts_[k].position == number) part_field_[k] = {begin, end};
            if (end == record.size() || number == last_needed_field_) return number;
            begin = end + 1;
        }
    }

    void build_text(std::string_view record) {
        for (std::size_t k = 0; k < part_count; ++k) {
            const PartSetting& part = parts_[k];
            if (part.used) {
                std::u16string& text = start_part(part);
                if (const auto bytes = text_part_bytes(settings_[k], record.size()))
                    decode(record.substr(bytes->begin, bytes->end - bytes->begin), text);
                finish_part(part, k);
            }
            key_.push_back(u'\0');
        }
    }

    // Where a part's text is decoded: straight into the key for a plain text part, else into
    // the scratch text that finish_part() turns into the part's units.
    std::u16string& start_part(const PartSetting& part) {
        part_begin_ = key_.size();
        if (part.plain) return key_;
        scratch_.clear();
        return scratch_;
    }

    // Appends the text of `bytes` to `out`: code page 932 inline, as the default's hot path.
    void decode(std::string_view bytes, std::u16string& out) const {
        if (utf8_)
            append_utf8(bytes, out);
        else
            decoder_.decode(bytes, out);
    }

    // No character takes more units than bytes.
    static void append_utf8(std::string_view bytes, std::u16string& out) {
        const std::size_t old_size = out.size();
        out.resize(old_size + bytes.size());
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        char16_t* const written = detail::decode_utf8_to(p, p + bytes.size(), out.data() + old_size);
        out.resize(static_cast<std::size_t>(written - out.data()));
    }

    // Number and date parts encode their own order, descending included. A descending text,
    // natural or kana part is turned around so that the ascending comparison orders it the
    // other way: each unit u becomes 0xFFFE - u, and a final 0xFFFF makes a part sort before
    // the parts it is a prefix of, and an empty part last. Only UTF-8 text can hold U+FFFF; it
    // compares as U+FFFE there, so that no turned unit equals the final one. (Natural and kana
    // parts write no U+FFFF, so every level of theirs is turned around exactly.)
    void finish_part(const PartSetting& part, std::size_t k) {
        if (part.plain && !part.descending) return;
        switch (part.type) {
        case KeyType::number:
            if (!detail::append_number_key(scratch_, part.descending, key_)) not_a_value(part, k);
            return;
        case KeyType::date:
            if (!detail::append_date_key(scratch_, part.descending, key_)) not_a_value(part, k);
            return;
        case KeyType::text:
            if (part.folds != 0) detail::append_folded(scratch_, part.folds, key_);
            break;
        case KeyType::natural: detail::append_natural_key(folded(part), key_); break;
        case KeyType::kana: kana_.append(folded(part), key_); break;
        }
        if (!part.descending) return;
        for (std::size_t i = part_begin_; i < key_.size(); ++i)
            key_[i] = static_cast<char16_t>(0xFFFE - std::min(key_[i], u'\xFFFE'));
        key_.push_back(u'\xFFFF');
    }

    // The part's text after its folds.
    std::u16string_view folded(const PartSetting& part) {
        if (part.folds == 0) return scratch_;
        folded_.clear();
        detail::append_folded(scratch_, part.folds, folded_);
        return folded_;
    }

    // A number or date part k whose text is no value: counted unless blank, and, when such
    // parts are told apart by their texts, its text goes after the three parts, in text order
    // and ended by a unit below every unit of it, so that one text never runs into the next.
    // Keys that are equal up to there have the same parts without a value, so these texts line
    // up and decide only among such keys.
    void not_a_value(const PartSetting& part, std::size_t k) {
        if (!detail::is_blank_text(scratch_)) {
            ++unreadable_[k];
            last_unreadable_ |= static_cast<std::uint8_t>(1u << k);
        }
        if (!unreadable_by_text_) return;
        for (const char16_t c : folded(part)) detail::append_level_unit(c, unreadable_texts_);
        unreadable_texts_.push_back(u'\0');
    }

    const detail::Cp932Decoder& decoder_ = detail::Cp932Decoder::instance();
    FileType type_;
    bool utf8_;
    std::size_t part_begin_ = 0;  // where the current part's units begin in key_
    std::u16string scratch_;      // a typed or folded part's decoded text
    std::u16string folded_;       // scratch_ folded, for a part that needs both
    detail::KanaKeyWriter kana_;
    KeyParts settings_;
    bool unreadable_by_text_;
    std::u16string unreadable_texts_;  // what not_a_value() adds after the parts
    PartCounts unreadable_{};
    std::uint8_t last_unreadable_ = 0;
    std::array<PartSetting, part_count> parts_{};
    std::uint64_t last_needed_field_ = 0;
    std::u16string key_;
    std::vector<Span> gathering_;
    std::array<std::vector<Span>, part_count> part_spans_;
    std::array<Span, part_count> part_field_{};  // each part's field, from split_simply()
};

bool KeyBuilder::accepts(FileType type, const KeyParts& parts) noexcept {
    for (const KeyPart& part : parts) {
        if (part.position < 0) return false;
        if (type == FileType::text && part.length < 0) return false;
    }
    return true;
}

KeyBuilder::KeyBuilder(FileType type, const KeyParts& parts, Encoding encoding,
                       Unreadable unreadable) {
    if (!accepts(type, parts))
        throw std::invalid_argument("a key position, or a \"TEXT\" key length, is negative");
    impl_ = std::make_unique<Impl>(type, parts, encoding, unreadable);
}

KeyBuilder::~KeyBuilder() = default;

std::u16string_view KeyBuilder::build(std::string_view record) { return impl_->build(record); }

const PartCounts& KeyBuilder::unreadable() const noexcept { return impl_->unreadable(); }

std::uint8_t KeyBuilder::last_unreadable() const noexcept { return impl_->last_unreadable(); }

std::optional<std::size_t> KeyBuilder::key_extent(std::string_view start) {
    return impl_->key_extent(start);
}

}  // namespace dravik
