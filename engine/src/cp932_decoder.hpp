#pragma once
// Table decoder of code page 932, the hot half of the code page layer. The tables come from
// ICU once; decoding is then a table look-up per character.

#include <dravik/engine/codepage.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::detail {

class Cp932Decoder {
public:
    static const Cp932Decoder& instance();

    static constexpr bool is_lead(unsigned char b) noexcept {
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    }
    static constexpr bool is_trail(unsigned char b) noexcept {
        return b >= 0x40 && b <= 0xFC && b != 0x7F;
    }

    // Writes the text of [p, end) to `out`, which has room for end - p units (a character never
    // takes more units than bytes). Returns the end of what was written.
    char16_t* decode_to(const unsigned char* p, const unsigned char* end,
                        char16_t* out) const noexcept {
        while (p < end) {
            const unsigned char b = *p;
            if (b < 0x80) {
                *out++ = b;
                ++p;
            } else if (is_lead(b) && end - p > 1 && is_trail(p[1])) {
                *out++ = pairs_[pair_index(b, p[1])];
                p += 2;
            } else {
                *out++ = singles_[b];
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

private:
    Cp932Decoder();

    static constexpr std::size_t lead_count = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
    static constexpr std::size_t pair_index(unsigned char lead, unsigned char trail) noexcept {
        const std::size_t row = lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + (0x9F - 0x81 + 1);
        return row * 256 + trail;
    }

    std::array<char16_t, 256> singles_{};
    std::vector<char16_t> pairs_;
};

}  // namespace dravik::detail
