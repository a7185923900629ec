#pragma once
// The decode table of code page 932 shared by the Linux and Windows builds. cp932_table.cpp is
// generated from ICU by engine/tools/cp932_table_gen and committed, so no build needs ICU to
// decode and both decode every byte alike.

#include <cstddef>

namespace dravik::detail {

constexpr bool cp932_is_lead(unsigned char b) noexcept {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool cp932_is_trail(unsigned char b) noexcept {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

constexpr std::size_t cp932_lead_count = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
constexpr std::size_t cp932_pair_index(unsigned char lead, unsigned char trail) noexcept {
    const std::size_t row = lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + (0x9F - 0x81 + 1);
    return row * 256 + trail;
}

// Single bytes ICU leaves unmapped that Windows maps to a character of their own (0x80 to
// itself, the rest to the private use area); they decode and encode as on Windows.
struct Cp932Single {
    unsigned char byte;
    char16_t unit;
};
inline constexpr Cp932Single cp932_windows_singles[] = {
    {0x80, u'\u0080'}, {0xA0, u'\uF8F0'}, {0xFD, u'\uF8F1'}, {0xFE, u'\uF8F2'}, {0xFF, u'\uF8F3'},
};

// The character of each single byte (U+FFFD for lead bytes and unmapped bytes), and of each lead
// and trail pair at cp932_pair_index (U+FFFD where the pair has no mapping).
extern const char16_t cp932_singles[256];
extern const char16_t cp932_pairs[cp932_lead_count * 256];

}  // namespace dravik::detail
