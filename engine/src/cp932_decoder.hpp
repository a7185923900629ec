#pragma once
// Table decoder of code page 932, the hot half of the code page layer: a table look-up per
// character in the committed table (cp932_table.cpp).

#include "ascii_run.hpp"
#include "cp932_table.hpp"

#include <dravik/engine/codepage.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace dravik::detail {

class Cp932Decoder {
public:
    static const Cp932Decoder& instance() {
        static constexpr Cp932Decoder decoder;
        return decoder;
    }

    static constexpr bool is_lead(unsigned char b) noexcept { return cp932_is_lead(b); }
    static constexpr bool is_trail(unsigned char b) noexcept { return cp932_is_trail(b); }

    // Writes the text of [p, end) to `out`, which has room for end - p units (a character never
    // takes more units than bytes). Returns the end of what was written.
    char16_t* decode_to(const unsigned char* p, const unsigned char* end,
                        char16_t* out) const noexcept {
        while (p < end) {
            const unsigned char b = *p;
            if (b < 0x80) {
                widen_ascii_run(p, end, out);
            } else if (is_lead(b) && end - p > 1 && is_trail(p[1])) {
                *out++ = cp932_pairs[cp932_pair_index(b, p[1])];
                p += 2;
            } else {
                *out++ = cp932_singles[b];
                ++p;
            }
        }
        return out;
    }

    // Appends the text of `bytes` to `out`.
    void decode(std::string_view bytes, std::u16string& out) const {
        const std::size_t old_size = out.size();
        out.resize(old_size + bytes.size());
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        char16_t* written = decode_to(p, p + bytes.size(), out.data() + old_size);
        out.resize(static_cast<std::size_t>(written - out.data()));
    }
};

}  // namespace dravik::detail
