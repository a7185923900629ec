#pragma once
// The common file dialog shared by the four file choosers. A property keeps its value until a
// command sets it again.

#include <string>
#include <string_view>
#include <vector>

namespace dravik {

class CommonDialog {
public:
    static constexpr int flag_overwrite_prompt = 2;
    static constexpr int flag_hide_read_only = 4;

    virtual ~CommonDialog() = default;

    std::u16string DialogTitle;
    int Flags = 0;
    std::u16string InitDir;
    std::u16string FileName;
    std::u16string Filter;      // "description|patterns|description|patterns|..."
    std::u16string DefaultExt;

    // Shows the open-file form, which also accepts a typed name of a file that does not exist.
    // Returns false when the user cancels; otherwise FileName holds the chosen name.
    virtual bool ShowOpen() = 0;
};

struct FilterEntry {
    std::u16string description;
    std::vector<std::u16string> patterns;  // "*.txt", "*.csv", ...

    friend bool operator==(const FilterEntry&, const FilterEntry&) = default;
};

// Splits a filter text into its entries; patterns are separated by ";".
std::vector<FilterEntry> parse_filter(std::u16string_view filter);

}  // namespace dravik
