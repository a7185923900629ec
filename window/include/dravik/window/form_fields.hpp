#pragma once
// Which control of the form shows which member of Fields, as data: the one mapping that every
// front end's window reads and writes its fields through.

#include <dravik/window/fields.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dravik::form {

// How a control shows its member: a text box its text, a list the index of its selection
// (-1: none), a check box its state (0 unticked, 1 ticked, and for the three-state header box 2
// greyed), a folding box one KeyFold bit of its row's sum (ticked: the bit is set).
enum class FieldKind { text, list_index, box_state, fold_bit };

struct FieldControl {
    std::u16string_view name;  // of the control in the form description
    int index;                 // its row; -1 for a single control
    FieldKind kind;
    // The member: a text for FieldKind::text, a number for the others.
    std::u16string* (*text)(Fields&) = nullptr;
    std::int16_t* (*number)(Fields&) = nullptr;
    std::int16_t fold = 0;  // the bit of a folding box
};

// Every member of Fields with the control that shows it, the folds as their three boxes.
std::span<const FieldControl> field_controls();

}  // namespace dravik::form
