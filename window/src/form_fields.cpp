/*
 * Builds at compile time one constant table that ties window controls to the Fields members they
 * edit, and hands it out as a span. An entry holds the control's name, its row (-1 for a control
 * that stands once), the kind of value, and a function that yields a pointer into a given Fields:
 * the text slot for text, the number slot for other kinds. Code that walks the table can so copy
 * values in either direction without naming a member.
 */
#include <dravik/window/form_fields.hpp>

#include <algorithm>
#include <array>
#include <cstddef>

namespace dravik::form {
namespace {

using enum FieldKind;

template <auto Member>
std::u16string* text_member(Fields& fields) { return &(fields.*Member); }
template <auto Member>
std::int16_t* number_member(Fields& fields) { return &(fields.*Member); }
// Row is a template argument, so each row gets a plain function of its own:
// row_text<&Fields::key_start, 2> yields the address of key_start[2].
template <auto Member, std::size_t Row>
std::u16string* row_text(Fields& fields) { return &(fields.*Member)[Row]; }
template <auto Member, std::size_t Row>
std::int16_t* row_number(Fields& fields) { return &(fields.*Member)[Row]; }

template <std::size_t Row>
constexpr std::array<FieldControl, 7> row_controls() {
    constexpr int row = static_cast<int>(Row);
    // The three fold boxes of a row point at the same key_fold number and differ by mask, so their
    // values must be merged bit by bit.
    return {{
        {u"txt_ichi", row, text, &row_text<&Fields::key_start, Row>},
        {u"txt_len", row, text, &row_text<&Fields::key_length, Row>},
        {u"cmb_sort", row, list_index, nullptr, &row_number<&Fields::key_order, Row>},
        {u"cmb_keytype", row, list_index, nullptr, &row_number<&Fields::key_type, Row>},
        {u"chk_width", row, fold_bit, nullptr, &row_number<&Fields::key_fold, Row>, fold_width},
        {u"chk_kana", row, fold_bit, nullptr, &row_number<&Fields::key_fold, Row>, fold_kana},
        {u"chk_case", row, fold_bit, nullptr, &row_number<&Fields::key_fold, Row>, fold_case},
    }};
}

constexpr std::array<FieldControl, 9> single_controls{{
    {u"txt_ReadFile", -1, text, &text_member<&Fields::input_file>},
    {u"txt_WriteFile", -1, text, &text_member<&Fields::output_file>},
    {u"cmb_type", -1, list_index, nullptr, &number_member<&Fields::type_index>},
    {u"txt_RecordLength", -1, text, &text_member<&Fields::record_length>},
    {u"chk_hyoudai", -1, box_state, nullptr, &number_member<&Fields::header>},
    {u"txt_pattern", -1, text, &text_member<&Fields::pattern_file>},
    {u"cmb_encoding", -1, list_index, nullptr, &number_member<&Fields::encoding>},
    {u"chk_stable", -1, box_state, nullptr, &number_member<&Fields::stable>},
    {u"chk_unique", -1, box_state, nullptr, &number_member<&Fields::unique>},
}};

template <std::size_t... Sizes>
constexpr auto joined(const std::array<FieldControl, Sizes>&... parts) {
    std::array<FieldControl, (Sizes + ...)> all{};
    // Offset at which the next part is copied; the comma fold runs left to right, giving 0, 9, 16
    // and 23 for 30 entries.
    std::size_t next = 0;
    ((std::copy(parts.begin(), parts.end(), all.begin() + static_cast<std::ptrdiff_t>(next)), next += Sizes), ...);
    return all;
}

constexpr auto all_field_controls =
    joined(single_controls, row_controls<0>(), row_controls<1>(), row_controls<2>());
static_assert(key_rows == 3, "one set of row controls for each key row");

}  // namespace

std::span<const FieldControl> field_controls() { return all_field_controls; }

}  // namespace dravik::form
