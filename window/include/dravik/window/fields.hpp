#pragma once
// The settings that the main window's controls hold, as plain values. The window's commands
// read the controls into a Fields, decide on it, and write the result back into the controls;
// the console front end keeps its settings in one of these.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dravik {

// Items of the type list, in list order.
inline constexpr std::array<std::u16string_view, 2> type_items{u"TEXT", u"CSV"};
inline constexpr std::int16_t type_text_index = 0;
inline constexpr std::int16_t type_csv_index = 1;

// Items of each key row's order list.
inline constexpr std::array<std::u16string_view, 2> order_items{u"昇順", u"降順"};

inline constexpr int key_rows = 3;

// Items of each key row's type list: how the row's part compares.
inline constexpr std::int16_t key_type_text = 0;    // "文字", code unit by code unit
inline constexpr std::int16_t key_type_number = 1;  // "数値"
inline constexpr std::int16_t key_type_date = 2;    // "日付"
inline constexpr std::int16_t key_type_natural = 3;  // "自然順", digits by their value
inline constexpr std::int16_t key_type_kana = 4;     // "五十音", kana by their reading

// Items of the file's encoding list.
inline constexpr std::int16_t encoding_shift_jis = 0;
inline constexpr std::int16_t encoding_utf8 = 1;

// Each member names the control that holds it.
struct Fields {
    std::u16string input_file;                    // txt_ReadFile
    std::u16string output_file;                   // txt_WriteFile
    std::int16_t type_index = type_csv_index;     // cmb_type, -1 = nothing selected
    std::u16string record_length = u"100";        // txt_RecordLength
    std::int16_t header = 0;                      // chk_hyoudai: 0, 1, 2 (greyed)
    std::array<std::u16string, key_rows> key_start{u"1", u"2", u"3"};  // txt_ichi(0..2)
    std::array<std::u16string, key_rows> key_length{};                  // txt_len(0..2)
    std::array<std::int16_t, key_rows> key_order{0, 0, 0};              // cmb_sort(0..2)
    std::u16string pattern_file;                  // txt_pattern
    // Settings shown under the details switch.
    std::array<std::int16_t, key_rows> key_type{};  // cmb_keytype(0..2)
    std::array<std::int16_t, key_rows> key_fold{};  // chk_width, chk_kana, chk_case (0..2)
    std::int16_t encoding = encoding_shift_jis;      // cmb_encoding
    std::int16_t stable = 0;                         // chk_stable, "同じキーは元の順"
    std::int16_t unique = 0;                         // chk_unique, "重複を除く"

    // The selected item's text of cmb_type; empty when nothing is selected.
    std::u16string_view type_text() const;
    // Whether a setting under the details switch differs from its default, so that loading
    // these fields ticks the switch.
    bool needs_details() const;

    friend bool operator==(const Fields&, const Fields&) = default;
};

}  // namespace dravik
