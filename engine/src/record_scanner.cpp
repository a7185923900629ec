// Finding the records of a file's bytes, and the rules of what a record holds: where its
// bytes begin after a byte order mark, and which bytes a key part takes.

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>

#include <bit>
#include <cstring>

namespace dravik {
namespace {

constexpr std::uint64_t every_byte(unsigned char byte) noexcept {
    return 0x0101010101010101ull * byte;
}

// A word with the high bit set in each byte of `word` that is CR or LF. Bytes above the first
// such byte may be marked wrongly (borrows), the first one never is.
constexpr std::uint64_t line_end_bytes(std::uint64_t word) noexcept {
    constexpr std::uint64_t low = every_byte(0x01);
    constexpr std::uint64_t high = every_byte(0x80);
    const std::uint64_t cr = word ^ every_byte('\r');
    const std::uint64_t lf = word ^ every_byte('\n');
    return (((cr - low) & ~cr) | ((lf - low) & ~lf)) & high;
}

}  // namespace

std::size_t utf8_mark_length(std::string_view bytes) noexcept {
    return bytes.starts_with(utf8_mark) ? utf8_mark.size() : 0;
}

Encoding file_encoding(std::string_view bytes, Encoding requested) noexcept {
    return utf8_mark_length(bytes) != 0 ? Encoding::utf8 : requested;
}


std::string_view fnc_getrecord(std::string_view p_file, std::uint64_t p_offset,
                               std::uint64_t p_start) noexcept {
    if (p_offset >= p_file.size()) return {};
    const char* const begin = p_file.data() + p_offset;
    const char* const end = find_line_end(begin, p_file.data() + p_file.size());
    const std::string_view record(begin, static_cast<std::size_t>(end - begin));
    const std::uint64_t skipped = p_start > 0 ? p_start - 1 : 0;
    return skipped >= record.size() ? std::string_view() : record.substr(skipped);
}

// Eight bytes at a time, looking for both bytes at once (a memchr for each would rescan a file
// that has only one kind of line end).
const char* find_line_end(const char* begin, const char* end) noexcept {
    const char* p = begin;
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (const std::uint64_t marks = line_end_bytes(word))
                return p + std::countr_zero(marks) / 8;
        }
    }
    while (p < end && *p != '\r' && *p != '\n') ++p;
    return p;
}

RecordScanner::RecordScanner(std::string_view bytes) noexcept
    : begin_(bytes.data()), cursor_(bytes.data()), end_(bytes.data() + bytes.size()) {}

bool RecordScanner::next(std::string_view& record) noexcept {
    if (cursor_ == end_) return false;
    const char* line_end = find_line_end(cursor_, end_);
    record = std::string_view(cursor_, static_cast<std::size_t>(line_end - cursor_));
    cursor_ = line_end;
    if (cursor_ < end_) {
        const bool crlf = *cursor_ == '\r' && end_ - cursor_ > 1 && cursor_[1] == '\n';
        cursor_ += crlf ? 2 : 1;
    }
    return true;
}

}  // namespace dravik
