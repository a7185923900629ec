#pragma once
// UTF-8 decoding for keys (RFC 3629). Header-only: it runs once per key byte range, and runs of
// ASCII, the common case, go sixteen or eight bytes at a time.

#include "ascii_run.hpp"

#include <cstdint>

namespace dravik::detail {

// Writes the UTF-16 text of [p, end) to `out`, which has room for end - p units (no character
// takes more units than bytes). Overlong forms, surrogates, values above U+10FFFF and cut
// sequences are invalid; each byte of an invalid sequence decodes to one U+FFFD, so decoding
// never depends on bytes outside the range. Returns the end of what was written.
inline char16_t* decode_utf8_to(const unsigned char* p, const unsigned char* end,
                                char16_t* out) noexcept {
    constexpr char16_t replacement = u'\uFFFD';
    constexpr auto continues = [](unsigned char b) noexcept { return (b & 0xC0) == 0x80; };
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            widen_ascii_run(p, end, out);
            continue;
        }
        const std::ptrdiff_t left = end - p;
        // Most text beyond ASCII here is kana and kanji, three bytes with a lead whose second
        // byte may be any continuation byte (not E0, nor ED): the checks of the general case
        // below, in one.
        if (b >= 0xE1 && b <= 0xEF && b != 0xED && left >= 3 && continues(p[1]) && continues(p[2])) {
            *out++ = static_cast<char16_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            p += 3;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            if (left >= 2 && continues(p[1])) {
                *out++ = static_cast<char16_t>((b & 0x1F) << 6 | (p[1] & 0x3F));
                p += 2;
                continue;
            }
        } else if (b >= 0xE0 && b <= 0xEF) {
            // The second byte's range rules out overlong forms (E0) and surrogates (ED).
            const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = b == 0xED ? 0x9F : 0xBF;
            if (left >= 3 && p[1] >= low && p[1] <= high && continues(p[2])) {
                *out++ = static_cast<char16_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 |
                                               (p[2] & 0x3F));
                p += 3;
                continue;
            }
        } else if (b >= 0xF0 && b <= 0xF4) {
            // Overlong forms (F0) and values above U+10FFFF (F4) by the second byte's range.
            const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
            if (left >= 4 && p[1] >= low && p[1] <= high && continues(p[2]) &&
                continues(p[3])) {
                const std::uint32_t value = static_cast<std::uint32_t>(b & 0x07) << 18 |
                                            static_cast<std::uint32_t>(p[1] & 0x3F) << 12 |
                                            static_cast<std::uint32_t>(p[2] & 0x3F) << 6 |
                                            static_cast<std::uint32_t>(p[3] & 0x3F);
                *out++ = static_cast<char16_t>(0xD7C0 + (value >> 10));
                *out++ = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
                p += 4;
                continue;
            }
        }
        // A byte that cannot begin a character, or the first byte of an invalid sequence: the
        // rest of the sequence decodes byte by byte after it.
        *out++ = replacement;
        ++p;
    }
    return out;
}

}  // namespace dravik::detail
