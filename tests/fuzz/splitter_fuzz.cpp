// The field splitter on arbitrary bytes: the splitter on the raw bytes (what the scan uses)
// must give exactly the fields of splitting the decoded line, and the text splitter must keep
// its promises about the field array.

#include "fuzz_support.hpp"

#include <dravik/engine/codepage.hpp>
#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>

#include <array>
#include <string>
#include <vector>

namespace {

// The key that the counting rule makes of a split line: part k is field positions[k - 1] when the
// line has at least k fields and that field exists, otherwise empty.
std::u16string expected_key(const std::vector<std::u16string>& fields, std::size_t count,
                            const std::array<std::size_t, 3>& positions) {
    std::u16string key;
    for (std::size_t part = 1; part <= 3; ++part) {
        const std::size_t field = positions[part - 1];
        if (count >= part && field <= count) key += fields[field];
        key += u'\0';
    }
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dravik;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // One record: the splitter never sees a line end.
    const auto line_length = find_line_end(bytes.data(), bytes.data() + bytes.size()) - bytes.data();
    const std::string_view line = bytes.substr(0, static_cast<std::size_t>(line_length));

    std::u16string text;
    cp932().decode(line, text);

    std::vector<std::u16string> fields{u"kept", u"a", u"b", u"c", u"d", u"e", u"f", u"g"};
    const std::size_t count = fnc_splitcsv(text, fields);
    fuzz::check(count >= 1, "at least one field");
    fuzz::check(fields.size() == count + 1, "no field beyond the count");
    fuzz::check(fields[0] == u"kept", "index 0 untouched");
    std::size_t total = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        total += fields[i].size();
        for (char16_t c : fields[i]) fuzz::check(c > 0x08, "no control below tab in a field");
    }
    fuzz::check(total <= text.size(), "fields hold no more than the line");

    for (const std::size_t third : {3, 7}) {
        KeySettings settings;
        settings.key_pos = {0, 1, 2, static_cast<std::int32_t>(third)};
        KeyBuilder builder(FileType::csv, key_parts(settings));
        fuzz::check(builder.build(line) == expected_key(fields, count, {1, 2, third}),
                    "raw split equals split of the decoded line");
    }
    return 0;
}
