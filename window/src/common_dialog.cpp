#include <dravik/window/common_dialog.hpp>

namespace dravik {
namespace {

// The pieces of `text` between `separator`s; an empty piece after the last one is dropped, so
// that a filter may end with a bar.
std::vector<std::u16string_view> split(std::u16string_view text, char16_t separator) {
    std::vector<std::u16string_view> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(separator, start);
        if (end == std::u16string_view::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace

std::vector<FilterEntry> parse_filter(std::u16string_view filter) {
    const auto pieces = split(filter, u'|');
    std::vector<FilterEntry> entries;
    for (std::size_t i = 0; i < pieces.size(); i += 2) {
        FilterEntry entry{std::u16string(pieces[i]), {}};
        if (i + 1 < pieces.size()) {
            for (auto pattern : split(pieces[i + 1], u';'))
                if (!pattern.empty()) entry.patterns.emplace_back(pattern);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace dravik
