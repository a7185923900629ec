#pragma once
// The settings that the main window's controls hold, as plain values. The window's commands
// read the controls into a Fields, decide on it, and write the result back into the controls;
// pattern files store these values as they stand.

#include <dravik/engine/sort.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

// An item of a drop-down list and what choosing it means. A list's index is the number that the
// fields and pattern files hold; the table of its items is the one mapping between that number
// and the value.
template <class Value>
struct ListItem {
    std::u16string_view text;
    Value value;
};

// The items' texts, in list order, as the form fills the list.
template <class Value, std::size_t N>
constexpr std::array<std::u16string_view, N> item_texts(const std::array<ListItem<Value>, N>& items) {
    std::array<std::u16string_view, N> texts{};
    for (std::size_t i = 0; i < N; ++i) texts[i] = items[i].text;
    return texts;
}

// The value of the item at `index`; nothing for an index the list does not offer (-1: nothing
// selected).
template <class Value, std::size_t N>
constexpr std::optional<Value> item_value(const std::array<ListItem<Value>, N>& items, std::int16_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= N) return std::nullopt;
    return items[static_cast<std::size_t>(index)].value;
}

// The index of the item of `value`.
template <class Value, std::size_t N>
constexpr std::int16_t item_index(const std::array<ListItem<Value>, N>& items, Value value) {
    for (std::size_t i = 0; i < N; ++i)
        if (items[i].value == value) return static_cast<std::int16_t>(i);
    return -1;
}

// The type list. Other parts rely on index 0 = "TEXT" and 1 = "CSV"; a pattern file stores the
// index.
inline constexpr std::array<ListItem<FileType>, 2> type_list{{
    {u"TEXT", FileType::text},
    {u"CSV", FileType::csv},
}};
inline constexpr auto type_items = item_texts(type_list);
inline constexpr std::int16_t type_text_index = 0;
inline constexpr std::int16_t type_csv_index = 1;
static_assert(type_list[type_text_index].value == FileType::text);
static_assert(type_list[type_csv_index].value == FileType::csv);

// Each key row's order list.
inline constexpr std::array<ListItem<bool>, 2> order_list{{
    {u"昇順", false},
    {u"降順", true},
}};
inline constexpr auto order_items = item_texts(order_list);

inline constexpr int key_rows = 3;
static_assert(key_rows == key_part_count);

// Each key row's type list: how the row's part compares. A pattern file stores the index.
inline constexpr std::array<ListItem<KeyType>, 5> key_type_list{{
    {u"文字", KeyType::text},  // code unit by code unit
    {u"数値", KeyType::number},
    {u"日付", KeyType::date},
    {u"自然順", KeyType::natural},  // digits by their value
    {u"五十音", KeyType::kana},     // kana by their reading
}};
inline constexpr auto key_type_items = item_texts(key_type_list);
inline constexpr std::int16_t key_type_text = 0;
inline constexpr std::int16_t key_type_number = 1;
inline constexpr std::int16_t key_type_date = 2;
inline constexpr std::int16_t key_type_natural = 3;
inline constexpr std::int16_t key_type_kana = 4;
static_assert(key_type_list[key_type_text].value == KeyType::text);
static_assert(key_type_list[key_type_number].value == KeyType::number);
static_assert(key_type_list[key_type_date].value == KeyType::date);
static_assert(key_type_list[key_type_natural].value == KeyType::natural);
static_assert(key_type_list[key_type_kana].value == KeyType::kana);

// The file's encoding list.
inline constexpr std::array<ListItem<Encoding>, 2> encoding_list{{
    {u"Shift_JIS", Encoding::shift_jis},
    {u"UTF-8", Encoding::utf8},
}};
inline constexpr auto encoding_items = item_texts(encoding_list);
inline constexpr std::int16_t encoding_shift_jis = 0;
inline constexpr std::int16_t encoding_utf8 = 1;
static_assert(encoding_list[encoding_shift_jis].value == Encoding::shift_jis);
static_assert(encoding_list[encoding_utf8].value == Encoding::utf8);

// A row's folding boxes hold the engine's KeyFold values summed, as pattern files store them.
inline constexpr std::int16_t all_folds = fold_width | fold_kana | fold_case;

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
