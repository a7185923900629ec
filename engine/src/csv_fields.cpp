// The field splitter over decoded text, for the named entry point.

#include "csv_splitter.hpp"

#include <dravik/engine/entry_points.hpp>

namespace dravik {
namespace {

// Field buffer that gathers each field as text into the caller's field array.
class TextFields {
public:
    TextFields(std::u16string_view line, std::vector<std::u16string>& fields)
        : line_(line), fields_(fields) {}

    void append(std::size_t begin, std::size_t end) { buffer_.append(line_.substr(begin, end - begin)); }

    void trim_leading_spaces() { buffer_.erase(0, buffer_.find_first_not_of(u' ')); }

    bool store(std::size_t number) {
        fields_.resize(number + 1);
        fields_[number].swap(buffer_);
        buffer_.clear();
        return true;
    }

private:
    std::u16string_view line_;
    std::vector<std::u16string>& fields_;
    std::u16string buffer_;
};

}  // namespace

std::size_t fnc_splitcsv(std::u16string_view p_line, std::vector<std::u16string>& p_fields) {
    TextFields fields(p_line, p_fields);
    return detail::split_csv(p_line.data(), p_line.size(), fields);
}

}  // namespace dravik
