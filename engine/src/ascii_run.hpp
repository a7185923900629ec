#pragma once
// Runs of ASCII bytes widened to UTF-16, the common case of both decoders of keys.

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravik::detail {

// Writes the units of the ASCII bytes from `p` on, as long as they last, to `out`, sixteen or
// eight at a time where it can; moves both past them.
inline void widen_ascii_run(const unsigned char*& p, const unsigned char* end, char16_t*& out) noexcept {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16, out += 16) {
        __m128i bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        if (_mm_movemask_epi8(bytes) != 0) break;
        const __m128i low = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
        const __m128i high = _mm_unpackhi_epi8(bytes, _mm_setzero_si128());
        std::memcpy(out, &low, sizeof low);
        std::memcpy(out + 8, &high, sizeof high);
    }
#else
    for (std::uint64_t word; end - p >= 8; p += 8, out += 8) {
        std::memcpy(&word, p, sizeof word);
        if ((word & 0x8080808080808080u) != 0) break;
        for (int i = 0; i < 8; ++i) out[i] = p[i];
    }
#endif
    while (p < end && *p < 0x80) *out++ = *p++;
}

}  // namespace dravik::detail
