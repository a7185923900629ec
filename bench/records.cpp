/*
 * Makes pseudo-random customer records as code page 932 bytes and writes them as CSV or
 * fixed-width lines. A RecordMaker encodes its word lists once, and next then fills a record by
 * joining picked words and numbers, so a seed fixes the whole sequence. CSV lines need only the
 * record. Fixed-width lines also need column widths, so fit_widths has to see every record before
 * the first append_text_line; a caller can store the records or run a second maker with the same
 * seed.
 */
#include "records.hpp"

#include <dravik/engine/codepage.hpp>

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace dravik::bench {
namespace {

// Throws on a character without code page 932 bytes, so a bad literal stops the construction of a
// RecordMaker instead of changing the data unnoticed.
std::string encoded(std::u16string_view text) {
    std::string bytes;
    if (!cp932().encode(text, bytes)) {
        throw std::runtime_error("a generator text has no code page 932 bytes");
    }
    return bytes;
}

std::vector<std::string> encoded_all(std::initializer_list<std::u16string_view> texts) {
    std::vector<std::string> result;
    result.reserve(texts.size());
    for (const std::u16string_view text : texts) {
        result.push_back(encoded(text));
    }
    return result;
}

// The names fill the fields that a splitter without quote handling must see alike.
bool holds_separator_or_quote(std::string_view bytes) {
    // Searching single bytes is sound in code page 932: the second byte of a two-byte character is
    // 0x40 or higher, so it cannot look like a comma, a tab or a quote.
    return bytes.find_first_of(",\t\"") != std::string_view::npos;
}

bool is_number_field(std::size_t field) {
    return field == customer_number || field == amount;
}

// Doubles the quotes inside the field, so a"b is written as "a""b". An empty field comes out as
// "".
void append_quoted(const std::string& bytes, std::string& out) {
    out += '"';
    for (const char byte : bytes) {
        if (byte == '"') {
            out += '"';
        }
        out += byte;
    }
    out += '"';
}

}  // namespace

// Pads with zeros to at least min_digits and does not cut longer values: 7 with 2 digits gives 07,
// 123 gives 123.
void append_number(std::uint64_t value, std::size_t min_digits, std::string& out) {
    char digits[20];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;  // 20 digits hold every 64-bit value
    const auto length = static_cast<std::size_t>(end - digits);
    // The test also guards the subtraction, which would wrap around for a number longer than
    // min_digits.
    if (length < min_digits) {
        out.append(min_digits - length, '0');
    }
    out.append(digits, length);
}


RecordMaker::RecordMaker(std::uint64_t seed)
    : state_(seed), ideographic_space_(encoded(u"\u3000")) {
    struct NameText {
        std::u16string_view kanji, kana, halfwidth;
    };
    const auto encode_names = [](std::initializer_list<NameText> names) {
        std::vector<Name> result;
        for (const NameText& name : names) {
            result.push_back({encoded(name.kanji), encoded(name.kana), encoded(name.halfwidth)});
            const Name& added = result.back();
            // append_csv_line writes the name fields without quotes, so a comma in a name would
            // shift the fields after it.
            if (holds_separator_or_quote(added.kanji) || holds_separator_or_quote(added.kana) ||
                holds_separator_or_quote(added.halfwidth)) {
                throw std::logic_error("a generator name holds a separator or a quote");
            }
        }
        return result;
    };
    // 髙 and 﨑 are IBM extension kanji (lead bytes 0xFA, 0xFB), common in real name lists.
    family_names_ = encode_names({
        {u"佐藤", u"サトウ", u"ｻﾄｳ"},       {u"鈴木", u"スズキ", u"ｽｽﾞｷ"},
        {u"高橋", u"タカハシ", u"ﾀｶﾊｼ"},    {u"田中", u"タナカ", u"ﾀﾅｶ"},
        {u"伊藤", u"イトウ", u"ｲﾄｳ"},       {u"渡辺", u"ワタナベ", u"ﾜﾀﾅﾍﾞ"},
        {u"山本", u"ヤマモト", u"ﾔﾏﾓﾄ"},    {u"中村", u"ナカムラ", u"ﾅｶﾑﾗ"},
        {u"小林", u"コバヤシ", u"ｺﾊﾞﾔｼ"},   {u"加藤", u"カトウ", u"ｶﾄｳ"},
        {u"吉田", u"ヨシダ", u"ﾖｼﾀﾞ"},      {u"山田", u"ヤマダ", u"ﾔﾏﾀﾞ"},
        {u"佐々木", u"ササキ", u"ｻｻｷ"},     {u"山口", u"ヤマグチ", u"ﾔﾏｸﾞﾁ"},
        {u"松本", u"マツモト", u"ﾏﾂﾓﾄ"},    {u"井上", u"イノウエ", u"ｲﾉｳｴ"},
        {u"木村", u"キムラ", u"ｷﾑﾗ"},       {u"林", u"ハヤシ", u"ﾊﾔｼ"},
        {u"斎藤", u"サイトウ", u"ｻｲﾄｳ"},    {u"清水", u"シミズ", u"ｼﾐｽﾞ"},
        {u"山崎", u"ヤマザキ", u"ﾔﾏｻﾞｷ"},   {u"山﨑", u"ヤマザキ", u"ﾔﾏｻﾞｷ"},
        {u"森", u"モリ", u"ﾓﾘ"},            {u"池田", u"イケダ", u"ｲｹﾀﾞ"},
        {u"橋本", u"ハシモト", u"ﾊｼﾓﾄ"},    {u"阿部", u"アベ", u"ｱﾍﾞ"},
        {u"石川", u"イシカワ", u"ｲｼｶﾜ"},    {u"山下", u"ヤマシタ", u"ﾔﾏｼﾀ"},
        {u"中島", u"ナカジマ", u"ﾅｶｼﾞﾏ"},   {u"石井", u"イシイ", u"ｲｼｲ"},
        {u"小川", u"オガワ", u"ｵｶﾞﾜ"},      {u"前田", u"マエダ", u"ﾏｴﾀﾞ"},
        {u"岡田", u"オカダ", u"ｵｶﾀﾞ"},      {u"長谷川", u"ハセガワ", u"ﾊｾｶﾞﾜ"},
        {u"藤田", u"フジタ", u"ﾌｼﾞﾀ"},      {u"後藤", u"ゴトウ", u"ｺﾞﾄｳ"},
        {u"近藤", u"コンドウ", u"ｺﾝﾄﾞｳ"},   {u"村上", u"ムラカミ", u"ﾑﾗｶﾐ"},
        {u"遠藤", u"エンドウ", u"ｴﾝﾄﾞｳ"},   {u"青木", u"アオキ", u"ｱｵｷ"},
        {u"坂本", u"サカモト", u"ｻｶﾓﾄ"},    {u"福田", u"フクダ", u"ﾌｸﾀﾞ"},
        {u"太田", u"オオタ", u"ｵｵﾀ"},       {u"西村", u"ニシムラ", u"ﾆｼﾑﾗ"},
        {u"藤井", u"フジイ", u"ﾌｼﾞｲ"},      {u"金子", u"カネコ", u"ｶﾈｺ"},
        {u"岡本", u"オカモト", u"ｵｶﾓﾄ"},    {u"藤原", u"フジワラ", u"ﾌｼﾞﾜﾗ"},
        {u"中野", u"ナカノ", u"ﾅｶﾉ"},       {u"三浦", u"ミウラ", u"ﾐｳﾗ"},
        {u"原田", u"ハラダ", u"ﾊﾗﾀﾞ"},      {u"髙木", u"タカギ", u"ﾀｶｷﾞ"},
    });
    // 52 family and 40 given names make at most 2080 pairs, so a large file repeats names often
    // and a sort by name has many ties. Some names differ in kanji alone, such as 優子 and 裕子, both
    // ユウコ.
    given_names_ = encode_names({
        {u"太郎", u"タロウ", u"ﾀﾛｳ"},       {u"花子", u"ハナコ", u"ﾊﾅｺ"},
        {u"一郎", u"イチロウ", u"ｲﾁﾛｳ"},    {u"健太", u"ケンタ", u"ｹﾝﾀ"},
        {u"翔太", u"ショウタ", u"ｼｮｳﾀ"},    {u"大輔", u"ダイスケ", u"ﾀﾞｲｽｹ"},
        {u"直樹", u"ナオキ", u"ﾅｵｷ"},       {u"誠", u"マコト", u"ﾏｺﾄ"},
        {u"学", u"マナブ", u"ﾏﾅﾌﾞ"},        {u"浩", u"ヒロシ", u"ﾋﾛｼ"},
        {u"博之", u"ヒロユキ", u"ﾋﾛﾕｷ"},    {u"拓也", u"タクヤ", u"ﾀｸﾔ"},
        {u"美咲", u"ミサキ", u"ﾐｻｷ"},       {u"陽子", u"ヨウコ", u"ﾖｳｺ"},
        {u"恵子", u"ケイコ", u"ｹｲｺ"},       {u"由美", u"ユミ", u"ﾕﾐ"},
        {u"真由美", u"マユミ", u"ﾏﾕﾐ"},     {u"愛", u"アイ", u"ｱｲ"},
        {u"優子", u"ユウコ", u"ﾕｳｺ"},       {u"さくら", u"サクラ", u"ｻｸﾗ"},
        {u"結衣", u"ユイ", u"ﾕｲ"},          {u"陽菜", u"ヒナ", u"ﾋﾅ"},
        {u"蓮", u"レン", u"ﾚﾝ"},            {u"悠真", u"ユウマ", u"ﾕｳﾏ"},
        {u"大和", u"ヤマト", u"ﾔﾏﾄ"},       {u"智子", u"トモコ", u"ﾄﾓｺ"},
        {u"裕子", u"ユウコ", u"ﾕｳｺ"},       {u"和也", u"カズヤ", u"ｶｽﾞﾔ"},
        {u"剛", u"ツヨシ", u"ﾂﾖｼ"},         {u"修", u"オサム", u"ｵｻﾑ"},
        {u"清", u"キヨシ", u"ｷﾖｼ"},         {u"茂", u"シゲル", u"ｼｹﾞﾙ"},
        {u"進", u"ススム", u"ｽｽﾑ"},         {u"勇気", u"ユウキ", u"ﾕｳｷ"},
        {u"優斗", u"ユウト", u"ﾕｳﾄ"},       {u"葵", u"アオイ", u"ｱｵｲ"},
        {u"凛", u"リン", u"ﾘﾝ"},            {u"翼", u"ツバサ", u"ﾂﾊﾞｻ"},
        {u"隆", u"タカシ", u"ﾀｶｼ"},         {u"明美", u"アケミ", u"ｱｹﾐ"},
    });
    cities_ = encoded_all({u"東京都千代田区", u"東京都港区", u"東京都新宿区", u"東京都世田谷区",
                           u"大阪府大阪市北区", u"大阪府堺市", u"神奈川県横浜市中区",
                           u"神奈川県川崎市", u"愛知県名古屋市中村区", u"北海道札幌市中央区",
                           u"福岡県福岡市博多区", u"京都府京都市左京区", u"兵庫県神戸市中央区",
                           u"埼玉県さいたま市浦和区", u"千葉県千葉市美浜区", u"宮城県仙台市青葉区",
                           u"広島県広島市南区", u"沖縄県那覇市", u"静岡県浜松市", u"新潟県新潟市"});
    buildings_ = encoded_all({u"コーポ山田", u"第2ビル", u"メゾン桜", u"ﾊｲﾂ緑", u"グランドタワー"});
    // ① and ㈱ are NEC special characters (lead byte 0x87).
    notes_ = encoded_all({u"至急", u"要確認, 再送", u"\"特記\"事項", u"①番窓口", u"㈱取引先経由",
                          u"ﾃｽﾄﾒﾓ", u"髙島屋前", u"支払い済み, 領収書送付"});
}

// splitmix64: small, fast and the same everywhere.
std::uint64_t RecordMaker::random() {
    // The state advances by a fixed step and only the returned copy is mixed. The unsigned
    // arithmetic is meant to wrap.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The modulo bias is far below anything a benchmark could notice.
std::size_t RecordMaker::below(std::size_t bound) {
    // Gives 0 to bound - 1; bound must not be 0.
    return static_cast<std::size_t>(random() % bound);
}

// The order of the draws is part of the data: adding, removing or moving one changes the records
// that follow for the same seed.
void RecordMaker::next(Record& record) {
    for (std::string& field : record) {
        // Callers pass the same Record again and the code below only appends, so old values have
        // to go first.
        field.clear();
    }
    const Name& family = pick(family_names_);
    const Name& given = pick(given_names_);

    append_number(1 + below(9'999'999), 1, record[customer_number]);

    record[kanji_name] += family.kanji;
    // The wide space takes two bytes, in keeping with the full-width names; the half-width name
    // below uses a one-byte space.
    record[kanji_name] += ideographic_space_;
    record[kanji_name] += given.kanji;

    record[kana_name] += family.kana;
    record[kana_name] += ideographic_space_;
    record[kana_name] += given.kana;

    record[halfwidth_name] += family.halfwidth;
    record[halfwidth_name] += ' ';
    record[halfwidth_name] += given.halfwidth;

    std::string& date = record[birth_date];
    // Years run from 1940 to 2005, and days stop at 28 so that the date exists in every month.
    // With fixed digits, as in 1987/04/09, byte order is date order.
    append_number(1940 + below(66), 4, date);
    date += '/';
    append_number(1 + below(12), 2, date);
    date += '/';
    append_number(1 + below(28), 2, date);

    // 0 to 999999 without leading zeros, so as plain text 10 sorts before 9, unlike as a number.
    append_number(below(1'000'000), 1, record[amount]);

    std::string& place = record[address];
    place += pick(cities_);
    append_number(1 + below(9), 1, place);
    place += '-';
    append_number(1 + below(30), 1, place);
    place += '-';
    append_number(1 + below(20), 1, place);
    // About one address in five gets a building after a comma, which is why append_csv_line quotes
    // this field. The number after the building runs from 101 to 1205.
    if (below(5) == 0) {
        place += ", ";
        place += pick(buildings_);
        append_number(100 * (1 + below(12)) + 1 + below(5), 1, place);
    }

    // About three records in ten get a note; the others leave the field empty.
    if (below(10) < 3) {
        record[note] += pick(notes_);
    }
}

// Widths only grow, so they must start at 0 and be passed on from record to record.
void fit_widths(const Record& record, FieldWidths& widths) {
    for (std::size_t field = 0; field < field_count; ++field) {
        if (record[field].size() > widths[field]) {
            widths[field] = record[field].size();
        }
    }
}

// Adds the widths of the columns before the field to 1: with widths 7 and 20 in front, the third
// column starts at byte 28.
std::size_t text_position(const FieldWidths& widths, Field field) {
    std::size_t position = 1;
    for (std::size_t before = 0; before < field; ++before) {
        position += widths[before];
    }
    return position;
}

void append_csv_line(const Record& record, std::string& out) {
    for (std::size_t field = 0; field < field_count; ++field) {
        if (field > 0) {
            out += ',';
        }
        if (field == address || field == note) {
            append_quoted(record[field], out);
        } else {
            out += record[field];
        }
    }
    out += "\r\n";
}

void append_text_line(const Record& record, const FieldWidths& widths, std::string& out) {
    for (std::size_t field = 0; field < field_count; ++field) {
        const std::string& bytes = record[field];
        // Besides keeping the columns aligned, this check keeps the unsigned subtraction below
        // from wrapping around.
        if (bytes.size() > widths[field]) {
            throw std::logic_error("a field is wider than its fixed-width column");
        }
        const std::size_t padding = widths[field] - bytes.size();
        // Numbers are aligned right. A space sorts below the digits, so byte order in the column
        // is numeric order, with " 9" before "10".
        if (is_number_field(field)) {
            out.append(padding, ' ');
            out += bytes;
        } else {
            out += bytes;
            out.append(padding, ' ');
        }
    }
    // Every line written with the same widths has the same length, their sum plus 2.
    out += "\r\n";
}

}  // namespace dravik::bench
