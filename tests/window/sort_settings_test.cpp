// What the window's fields mean as typed settings, and the fields that show typed settings.

#include <dravik/window/sort_settings.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace dravik {

// Readable failure output.
void PrintTo(const KeyPart& part, std::ostream* out) {
    *out << '(' << part.position << ", " << part.length << (part.descending ? ", down" : "") << ", type "
         << static_cast<int>(part.type) << ", folds " << int{part.folds} << ')';
}

// Found by GoogleTest through the namespace of SortSettings. The keys are printed by the KeyPart
// overload above, which has to be declared before this one.
void PrintTo(const SortSettings& settings, std::ostream* out) {
    *out << "{type " << static_cast<int>(settings.type) << ", from " << settings.first_record << ", keys";
    for (const KeyPart& part : settings.keys) PrintTo(part, out);
    *out << ", encoding " << static_cast<int>(settings.encoding) << (settings.stable ? ", stable" : "")
         << (settings.unique ? ", unique" : "") << '}';
}

namespace {

// Rows two and three are emptied, so the start-up numbers are gone and row one alone decides
// whether the conversion succeeds.
Fields row0(std::u16string start, std::u16string length, std::int16_t order) {
    Fields fields;
    fields.key_start = {std::move(start), u"", u""};
    fields.key_length = {std::move(length), u"", u""};
    fields.key_order = {order, 0, 0};
    return fields;
}

// A row's order is one bool from here on: the order list and a typed negative start each turn
// it; the job's numbers are 32-bit with their sign.
TEST(SortSettings, TheOrderListAndASignedStartGiveOneOrder) {
    // Two turns cancel out: "-5" with order 1 is position 5, ascending, and a selection of -1
    // turns like 1. An empty start is 0 and has no sign to turn. The range applies to the signed
    // number for the job: -2147483648 fits as it stands and gives position 2147483648, descending,
    // but turned around it would be 2147483648, one above the largest 32-bit number, so there are
    // no settings at all.
    const struct {
        const char* name;
        Fields fields;
        std::optional<KeyPart> part;  // nothing: a number does not fit
    } cases[] = {
        {"ascending", row0(u"5", u"2", 0), KeyPart{5, 2, false}},
        {"descending", row0(u"5", u"2", 1), KeyPart{5, 2, true}},
        {"nothing selected turns it too", row0(u"5", u"", -1), KeyPart{5, 0, true}},
        {"a typed negative start", row0(u"-5", u"", 0), KeyPart{5, 0, true}},
        {"both turn it back", row0(u"-5", u"", 1), KeyPart{5, 0, false}},
        {"rounded half to even", row0(u"2.5", u"3.5", 0), KeyPart{2, 4, false}},
        {"an empty start is unused", row0(u"", u"", 1), KeyPart{0, 0, false}},
        {"the smallest start fits ascending", row0(u"-2147483648", u"", 0), KeyPart{2147483648, 0, true}},
        {"but not turned around", row0(u"-2147483648", u"", 1), std::nullopt},
        {"a length beyond 32 bits", row0(u"1", u"1e10", 0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SortSettings> settings = sort_settings(c.fields);
        // Once this holds, settings being present means that the expected part is present too, so
        // reading it below is defined.
        ASSERT_EQ(settings.has_value(), c.part.has_value());
        if (settings) {
            EXPECT_EQ(settings->keys[0], *c.part);
        }
    }
}

// Each list index means one value by its table; an index a list does not offer means the list's
// plain meaning, and no type selected none. The two boxes of the job mean their setting ticked.
TEST(SortSettings, ListIndexesMeanTheirItems) {
    // Each row sets the inputs first and then what they must mean. The last row holds values
    // outside the lists: of 64 | fold_case the known bit alone remains, encoding 9 falls back to
    // Shift_JIS, and header -1 still starts at record 1, where a plain header + 1 would give 0. A
    // box value of 2 does not count as ticked.
    const struct {
        std::int16_t type_index, key_type, fold, encoding, header, boxes;
        FileType type;
        KeyType part_type;
        std::uint8_t folds;
        Encoding file_encoding;
        std::int64_t first_record;
        bool ticked;
    } cases[] = {
        {0, 1, fold_width, 1, 1, 1, FileType::text, KeyType::number, fold_width, Encoding::utf8, 2, true},
        {1, 2, fold_kana | fold_case, 0, 0, 0, FileType::csv, KeyType::date, fold_kana | fold_case,
         Encoding::shift_jis, 1, false},
        {1, 3, fold_width, 0, 0, 1, FileType::csv, KeyType::natural, fold_width, Encoding::shift_jis, 1, true},
        {1, 4, fold_kana, 0, 0, 0, FileType::csv, KeyType::kana, fold_kana, Encoding::shift_jis, 1, false},
        {-1, 0, 0, 0, 2, 0, FileType::none, KeyType::text, 0, Encoding::shift_jis, 3, false},
        {7, 7, 64 | fold_case, 9, -1, 2, FileType::none, KeyType::text, fold_case, Encoding::shift_jis, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type_index << " " << c.key_type);
        Fields fields;
        fields.type_index = c.type_index;
        // The second row is used, so a conversion that read the first row for each key would fail.
        fields.key_type[1] = c.key_type;
        fields.key_fold[1] = c.fold;
        fields.encoding = c.encoding;
        fields.header = c.header;
        fields.stable = c.boxes;
        fields.unique = c.boxes;
        // value() throws if a number does not fit; the start-up starts and lengths are left in
        // place here, and they fit.
        const SortSettings settings = sort_settings(fields).value();
        EXPECT_EQ(settings.type, c.type);
        EXPECT_EQ(settings.keys[1].type, c.part_type);
        EXPECT_EQ(settings.keys[1].folds, c.folds);
        EXPECT_EQ(settings.encoding, c.file_encoding);
        EXPECT_EQ(settings.first_record, c.first_record);
        EXPECT_EQ(settings.stable, c.ticked);
        EXPECT_EQ(settings.unique, c.ticked);
    }
}

// The fields that show settings mean them again, every member set.
TEST(SortSettings, TheFieldsOfSettingsMeanThem) {
    // A setting lost on the way to the fields would come back as its start-up value, so the round
    // trip uses others, such as record 3 and UTF-8.
    SortSettings settings;
    settings.type = FileType::text;
    settings.input_file = u"in.dat";
    settings.output_file = u"out.dat";
    settings.first_record = 3;
    settings.keys = {KeyPart{5, 2, true, KeyType::number, 0}, KeyPart{1, 0, false, KeyType::natural, fold_case},
                     KeyPart{9, 3, false, KeyType::kana, fold_kana}};
    settings.encoding = Encoding::utf8;
    settings.stable = true;
    settings.unique = true;
    Fields fields = settings_fields(settings);
    EXPECT_EQ(fields.stable, 1);
    EXPECT_EQ(fields.unique, 1);
    EXPECT_EQ(sort_settings(fields), settings);
    // An unused key keeps its type through the round trip. Zero is shown as an empty text, for
    // this start and for the zero lengths. The descending first key is shown as "5", its order
    // being left to the order list, and first record 3 is shown as header 2.
    settings.keys[2] = KeyPart{0, 0, false, KeyType::date, 0};
    fields = settings_fields(settings);
    EXPECT_EQ(fields.key_start, (std::array<std::u16string, key_rows>{u"5", u"1", u""}));
    EXPECT_EQ(fields.key_length, (std::array<std::u16string, key_rows>{u"2", u"", u""}));
    EXPECT_EQ(fields.header, 2);
    EXPECT_EQ(sort_settings(fields), settings);
    settings.type = FileType::none;
    EXPECT_EQ(settings_fields(settings).type_index, -1);
    EXPECT_EQ(sort_settings(settings_fields(settings)), settings);
}

}  // namespace
}  // namespace dravik
