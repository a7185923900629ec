#pragma once
// Readable failure output for the window's fields.

#include <dravik/window/fields.hpp>

#include <test_support.hpp>

#include <ostream>

namespace dravik {

inline void PrintTo(const Fields& f, std::ostream* out) {
    using testing::utf8;
    *out << "{ReadFile \"" << utf8(f.input_file) << "\", WriteFile \"" << utf8(f.output_file)
         << "\", type " << f.type_index << ", RecordLength \"" << utf8(f.record_length) << "\", hyoudai "
         << f.header << ", rows";
    for (std::size_t row = 0; row < key_rows; ++row)
        *out << " [\"" << utf8(f.key_start[row]) << "\" \"" << utf8(f.key_length[row]) << "\" "
             << f.key_order[row] << " type " << f.key_type[row] << " folds " << f.key_fold[row] << ']';
    *out << ", encoding " << f.encoding << ", stable " << f.stable << ", unique " << f.unique
         << ", pattern \"" << utf8(f.pattern_file) << "\"}";
}

// Fields whose every member differs from its default and from the others of its kind, for
// round trips through a window.
inline Fields every_member_set() {
    Fields fields;
    fields.input_file = u"/data/in.txt";
    fields.output_file = u"/data/out.txt";
    fields.type_index = type_text_index;
    fields.record_length = u"80";
    fields.header = 2;
    fields.key_start = {u"5", u"7", u"9"};
    fields.key_length = {u"2", u"1", u"4"};
    fields.key_order = {1, 1, 1};
    fields.pattern_file = u"/data/job.ptn";
    fields.key_type = {key_type_natural, key_type_date, key_type_kana};
    fields.key_fold = {fold_width, fold_kana, fold_case};
    fields.encoding = encoding_utf8;
    fields.stable = 1;
    fields.unique = 1;
    return fields;
}

}  // namespace dravik
