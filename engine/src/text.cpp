/*
 * Converts text between UTF-16 and UTF-8, maps names to file system paths and back, and trims or
 * upper-cases short strings. Both conversions go through one code point at a time: a decoding step
 * yields a char32_t, and an append helper writes it in the other encoding. Malformed input doesn't
 * stop a conversion; U+FFFD takes its place. Outside Windows the path functions rest on these
 * conversions. No state is kept between calls.
 */
#include <dravik/engine/text.hpp>

#include <algorithm>

namespace dravik::text {

namespace {

constexpr char32_t replacement = U'\uFFFD';

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c < 0xDC00; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c < 0xE000; }

// Does no checking itself: the caller must already have replaced lone surrogates, as to_utf8 does.
void append_utf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_utf16(char32_t c, std::u16string& out) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // U+1F600 leaves 0xF600 after the subtraction: the top ten bits, 0x3D, give 0xD83D and the
        // low ten, 0x200, give 0xDE00.
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

// Decodes the sequence at `bytes[i]`; returns its length, 0 when it is not valid UTF-8.
std::size_t decode_utf8(std::string_view bytes, std::size_t i, char32_t& c) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned lead = byte(i);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    // 0xC0 and 0xC1 could only begin overlong forms, and leads from 0xF5 on only values above
    // U+10FFFF, so both fall through to 0.
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4, c = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the continuation bytes without a bounds check.
    if (i + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // `min` catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (c < min || c > 0x10FFFF || is_high_surrogate(c) || is_low_surrogate(c)) return 0;
    return length;
}

}  // namespace

std::string to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
            c = replacement;
        }
        append_utf8(c, out);
    }
    return out;
}

std::u16string from_utf8(std::string_view bytes) {
    std::u16string out;
    // Enough for the whole result: four bytes give at most two units, and an invalid byte gives
    // one.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const std::size_t length = decode_utf8(bytes, i, c);
        append_utf16(length == 0 ? replacement : c, out);
        // An invalid sequence advances by one byte, so the loop always ends and decoding resumes
        // at the next byte: E3 81 41 gives U+FFFD twice, then "A".
        i += std::max<std::size_t>(length, 1);
    }
    return out;
}

std::filesystem::path file_path(std::u16string_view name) {
#ifdef _WIN32
    return std::filesystem::path(std::u16string(name));
#else
    // The system takes names as bytes; the program's names are UTF-8 there.
    return std::filesystem::path(to_utf8(name));
#endif
}

std::u16string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
    return path.u16string();
#else
    return from_utf8(path.native());
#endif
}

// Strips U+0020 only; tabs and the ideographic space stay. The result points into the caller's
// buffer, so it must not outlive it.
std::u16string_view trim_spaces(std::u16string_view text) {
    const auto first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// Changes a-z only, whatever the locale, so the length stays the same.
std::u16string ascii_upper(std::u16string_view text) {
    std::u16string upper(text);
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return upper;
}

}  // namespace dravik::text
