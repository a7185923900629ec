// dravik-microbench: Google Benchmark timings of the engine's hot pieces (record scan, key
// building, decoding) and of whole sort jobs on files small enough to stay in the page cache.

#include "cp932_decoder.hpp"
#include "key_types.hpp"
#include "records.hpp"
#include "text_folding.hpp"
#include "utf8_decoder.hpp"

#include <dravik/engine/codepage.hpp>
#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/sort.hpp>
#include <dravik/engine/parts.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dravik::bench::Record;

// Inputs and FieldInputs both start a RecordMaker from this seed, so record i is the same in both,
// and timings over single fields and over whole lines describe the same data.
constexpr std::uint64_t seed = 7;
constexpr std::size_t record_count = 100'000;

// The stream is closed before it is tested, because buffered bytes may fail to reach the file only
// at the close.
void write_whole_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The returned views point into `bytes`, so the caller must keep that memory alive and unchanged
// for as long as it uses them.
std::vector<std::string_view> lines_of(std::string_view bytes) {
    std::vector<std::string_view> lines;
    dravik::RecordScanner scanner(bytes);
    std::string_view line;
    while (scanner.next(line)) {
        lines.push_back(line);
    }
    return lines;
}

// The CSV and fixed-width records of the benchmark, in memory and as files in a private folder
// that goes with them. Keys: the half-width name, then the customer number.
class Inputs {
public:
    // Goes over the records twice, because a fixed-width line can be written only once the widest
    // value of every field is known. The lines are split after both strings are complete, since a
    // growing string may move its bytes and leave the views dangling.
    Inputs() {
        dravik::bench::RecordMaker maker(seed);
        std::vector<Record> records(record_count);
        dravik::bench::FieldWidths widths{};
        for (Record& record : records) {
            maker.next(record);
            dravik::bench::fit_widths(record, widths);
        }
        for (const Record& record : records) {
            dravik::bench::append_csv_line(record, csv_);
            dravik::bench::append_text_line(record, widths, text_);
        }
        csv_lines_ = lines_of(csv_);
        text_lines_ = lines_of(text_);

        // CSV key positions are field numbers counted from 1 while Field counts from 0, hence the
        // + 1. The two keys take slots 1 and 2; slots 0 and 3 stay 0.
        csv_settings_.key_pos = {0, static_cast<std::int32_t>(dravik::bench::halfwidth_name + 1),
                                 static_cast<std::int32_t>(dravik::bench::customer_number + 1), 0};
        // Here the positions are byte positions, and text_position already counts from 1, so
        // nothing is added.
        text_settings_.key_pos = {
            0, static_cast<std::int32_t>(text_position(widths, dravik::bench::halfwidth_name)),
            static_cast<std::int32_t>(text_position(widths, dravik::bench::customer_number)), 0};
        // The lengths are the full column widths in bytes, so a key covers its whole column,
        // padding included.
        text_settings_.key_len = {0, static_cast<std::int32_t>(widths[dravik::bench::halfwidth_name]),
                                  static_cast<std::int32_t>(widths[dravik::bench::customer_number]), 0};

        // mkdtemp replaces the six X characters in place, so it needs a writable string, and
        // afterwards `pattern` holds the name of the folder it made.
        std::string pattern = (fs::temp_directory_path() / "dravik-microbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a folder like " + pattern);
        }
        folder_ = pattern;
        write_whole_file(csv_file(), csv_);
        write_whole_file(text_file(), text_);
    }
    // The error_code overload keeps a folder that cannot be removed from throwing a file system
    // error out of the destructor.
    ~Inputs() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // A copy would hold views into the other object's strings, and both destructors would remove
    // the same folder.
    Inputs(const Inputs&) = delete;
    Inputs& operator=(const Inputs&) = delete;

    const std::string& csv() const { return csv_; }
    const std::vector<std::string_view>& csv_lines() const { return csv_lines_; }
    const std::vector<std::string_view>& text_lines() const { return text_lines_; }
    const dravik::KeySettings& csv_settings() const { return csv_settings_; }
    const dravik::KeySettings& text_settings() const { return text_settings_; }
    fs::path csv_file() const { return folder_ / "records.csv"; }
    fs::path text_file() const { return folder_ / "records.txt"; }

private:
    std::string csv_;
    std::string text_;
    // Views into csv_ and text_, which therefore must not change once the constructor has filled
    // these.
    std::vector<std::string_view> csv_lines_;
    std::vector<std::string_view> text_lines_;
    dravik::KeySettings csv_settings_;
    dravik::KeySettings text_settings_;
    fs::path folder_;
};

// The static is built on the first call and shared by later ones, so the records and files are
// made once per run, and the folder is removed when the static is destroyed at normal exit. The
// benchmarks call this before their timed loop, which keeps the building out of the result.
const Inputs& inputs() {
    static const Inputs instance;
    return instance;
}

// Must run after the timed loop, when iterations() holds the final count. Google Benchmark derives
// the rates from these totals: 3 iterations over 100,000 records report 300,000 items.
void count_records(benchmark::State& state, std::size_t per_iteration, std::size_t bytes) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * per_iteration));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ScanRecords(benchmark::State& state) {
    const std::string& bytes = inputs().csv();
    for (auto _ : state) {
        // Made anew in each iteration, because the inner loop runs a scanner to its end.
        dravik::RecordScanner scanner(bytes);
        std::string_view record;
        std::size_t records = 0;
        while (scanner.next(record)) {
            ++records;
        }
        benchmark::DoNotOptimize(records);
    }
    count_records(state, record_count, bytes.size());
}
BENCHMARK(BM_ScanRecords);

void build_keys(benchmark::State& state, dravik::FileType type, const dravik::KeySettings& settings,
                const std::vector<std::string_view>& lines) {
    // One builder serves all lines and iterations, so setting it up is not timed.
    dravik::KeyBuilder builder(type, dravik::key_parts(settings));
    std::size_t bytes = 0;
    for (const std::string_view line : lines) {
        bytes += line.size();
    }
    for (auto _ : state) {
        for (const std::string_view line : lines) {
            // Handing over the key's address keeps the compiler from dropping a result that
            // nothing else reads.
            benchmark::DoNotOptimize(builder.build(line).data());
        }
    }
    count_records(state, lines.size(), bytes);
}

void BM_BuildKeysCsv(benchmark::State& state) {
    build_keys(state, dravik::FileType::csv, inputs().csv_settings(), inputs().csv_lines());
}
BENCHMARK(BM_BuildKeysCsv);

void BM_BuildKeysText(benchmark::State& state) {
    build_keys(state, dravik::FileType::text, inputs().text_settings(), inputs().text_lines());
}
BENCHMARK(BM_BuildKeysText);

// The way around that key building avoids: decode the whole line, then split the text.
void BM_DecodeAndSplitLine(benchmark::State& state) {
    const std::vector<std::string_view>& lines = inputs().csv_lines();
    // `text` and `fields` live outside the loop so that their memory can be reused from line to
    // line and allocation weighs less in the timing.
    std::u16string text;
    std::vector<std::u16string> fields;
    for (auto _ : state) {
        for (const std::string_view line : lines) {
            text.clear();
            dravik::cp932().decode(line, text);
            benchmark::DoNotOptimize(dravik::fnc_splitcsv(text, fields));
        }
    }
    // Counts the whole CSV text with its line ends, while build_keys adds up the sizes of the line
    // views, so records per second is the figure to compare between the two.
    count_records(state, lines.size(), inputs().csv().size());
}
BENCHMARK(BM_DecodeAndSplitLine);

// One field of every record as code page 932 bytes, and the records' lines as UTF-8, for the
// key type, folding and decoding cases.
class FieldInputs {
public:
    // Repeats the record sequence of Inputs but stores it by field: fields_[f][i] is field f of
    // record i, so a benchmark can walk one field without splitting lines.
    FieldInputs() {
        dravik::bench::RecordMaker maker(seed);
        dravik::bench::Record record;
        for (std::size_t i = 0; i < record_count; ++i) {
            maker.next(record);
            for (std::size_t field = 0; field < dravik::bench::field_count; ++field)
                fields_[field].push_back(record[field]);
        }
        std::u16string text;
        // Calling inputs() here completes that static before this one, so it is also destroyed
        // after this one.
        for (const std::string_view line : inputs().csv_lines()) {
            text.clear();
            dravik::cp932().decode(line, text);
            utf8_lines_.push_back(utf8_of(text));
        }
    }

    const std::vector<std::string>& field(dravik::bench::Field field) const {
        return fields_[field];
    }
    const std::vector<std::string>& utf8_lines() const { return utf8_lines_; }

private:
    static std::string utf8_of(std::u16string_view text) {
        std::string bytes;
        for (std::size_t i = 0; i < text.size(); ++i) {
            std::uint32_t c = text[i];
            // A surrogate pair becomes one code point, and ++i consumes its second unit. D842 DFB7
            // gives 0x10000 + (0x42 << 10) + 0x3B7 = 0x20BB7, which the last branch writes as F0
            // A0 AE B7.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            const auto put = [&bytes](std::uint32_t byte) { bytes += static_cast<char>(byte); };
            if (c < 0x80) {
                put(c);
            } else if (c < 0x800) {
                put(0xC0 | c >> 6);
                put(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                // The shift binds tighter than the |, so this is 0xE0 | (c >> 12). For U+3042 the
                // three bytes are E3 81 82.
                put(0xE0 | c >> 12);
                put(0x80 | (c >> 6 & 0x3F));
                put(0x80 | (c & 0x3F));
            } else {
                put(0xF0 | c >> 18);
                put(0x80 | (c >> 12 & 0x3F));
                put(0x80 | (c >> 6 & 0x3F));
                put(0x80 | (c & 0x3F));
            }
        }
        return bytes;
    }

    std::array<std::vector<std::string>, dravik::bench::field_count> fields_;
    std::vector<std::string> utf8_lines_;
};

const FieldInputs& field_inputs() {
    static const FieldInputs instance;
    return instance;
}

// One key part per record built from one field the way the key builder builds it: decoded
// into the key (a text part), or decoded aside and turned into the key by `convert`.
template <typename Convert>
void build_parts(benchmark::State& state, dravik::bench::Field field, Convert convert) {
    // `convert` gets an empty key to append to. The scratch `text` arrives as the last record left
    // it, so a converter that uses it has to clear it first.
    const std::vector<std::string>& values = field_inputs().field(field);
    const dravik::detail::Cp932Decoder& decoder = dravik::detail::Cp932Decoder::instance();
    std::u16string key;
    std::u16string text;
    std::size_t bytes = 0;
    for (const std::string& value : values) bytes += value.size();
    for (auto _ : state) {
        for (const std::string& value : values) {
            key.clear();
            convert(decoder, value, text, key);
            benchmark::DoNotOptimize(key.data());
        }
    }
    count_records(state, values.size(), bytes);
}

// Decodes straight into the key. The scratch parameter stays, unnamed, so that the signature
// matches the other converters.
void text_part(const dravik::detail::Cp932Decoder& decoder, std::string_view bytes,
               std::u16string&, std::u16string& key) {
    decoder.decode(bytes, key);
}

// The key function is a template argument, so an instance is an ordinary function with the
// signature that build_parts calls. The bool that `append` returns is ignored; the time is that of
// the call, whatever it reports.
template <bool (*append)(std::u16string_view, bool, std::u16string&)>
void typed_part(const dravik::detail::Cp932Decoder& decoder, std::string_view bytes,
                std::u16string& text, std::u16string& key) {
    text.clear();
    decoder.decode(bytes, text);
    append(text, false, key);
}

void folded_part(const dravik::detail::Cp932Decoder& decoder, std::string_view bytes,
                 std::u16string& text, std::u16string& key) {
    text.clear();
    decoder.decode(bytes, text);
    dravik::detail::append_folded(text, dravik::fold_width | dravik::fold_kana |
                                            dravik::fold_case,
                                  key);
}

void BM_PartTextOfAmount(benchmark::State& state) {
    build_parts(state, dravik::bench::amount, text_part);
}
BENCHMARK(BM_PartTextOfAmount);

// Reads the same bytes as BM_PartTextOfAmount, so the gap between the two is the cost of turning
// decoded text into a number key.
void BM_PartNumberOfAmount(benchmark::State& state) {
    build_parts(state, dravik::bench::amount, typed_part<dravik::detail::append_number_key>);
}
BENCHMARK(BM_PartNumberOfAmount);

void BM_PartTextOfDate(benchmark::State& state) {
    build_parts(state, dravik::bench::birth_date, text_part);
}
BENCHMARK(BM_PartTextOfDate);

void BM_PartDateOfDate(benchmark::State& state) {
    build_parts(state, dravik::bench::birth_date, typed_part<dravik::detail::append_date_key>);
}
BENCHMARK(BM_PartDateOfDate);

void BM_PartTextOfHalfwidthName(benchmark::State& state) {
    build_parts(state, dravik::bench::halfwidth_name, text_part);
}
BENCHMARK(BM_PartTextOfHalfwidthName);

void BM_PartFoldedOfHalfwidthName(benchmark::State& state) {
    build_parts(state, dravik::bench::halfwidth_name, folded_part);
}
BENCHMARK(BM_PartFoldedOfHalfwidthName);

// The kana names are the full-width form of the half-width ones, so folding meets other input
// here: スズキ is three characters in six bytes, ｽｽﾞｷ four characters in four bytes.
void BM_PartTextOfKanaName(benchmark::State& state) {
    build_parts(state, dravik::bench::kana_name, text_part);
}
BENCHMARK(BM_PartTextOfKanaName);

void BM_PartFoldedOfKanaName(benchmark::State& state) {
    build_parts(state, dravik::bench::kana_name, folded_part);
}
BENCHMARK(BM_PartFoldedOfKanaName);

// The same comparison within whole records: a one-part key built by the key builder from
// each CSV line (split, decode), and the same with that part's text then turned into the
// typed or folded key, the way a typed part is built.
template <typename Convert>
void build_record_parts(benchmark::State& state, dravik::bench::Field field, Convert convert) {
    dravik::KeySettings settings;
    // Only slot 1 is set, so the key has a single part; the + 1 turns the enum value into a field
    // number counted from 1.
    settings.key_pos = {0, static_cast<std::int32_t>(field + 1), 0, 0};
    dravik::KeyBuilder builder(dravik::FileType::csv, dravik::key_parts(settings));
    const std::vector<std::string_view>& lines = inputs().csv_lines();
    std::u16string key;
    for (auto _ : state) {
        for (const std::string_view line : lines) {
            const std::u16string_view text = builder.build(line);
            // Keeps the key text up to its first zero unit. Without one, find returns npos and
            // substr yields the whole text.
            convert(text.substr(0, text.find(u'\0')), key);
            benchmark::DoNotOptimize(key.data());
        }
    }
    count_records(state, lines.size(), inputs().csv().size());
}

// The baseline for the two converters below: it converts nothing, so what remains in the timing is
// the builder's split and decode.
void as_text(std::u16string_view text, std::u16string& key) {
    benchmark::DoNotOptimize(text.data());
    key.clear();
}

// Clears the key itself, because build_record_parts, unlike build_parts, does not do so before the
// call.
template <bool (*append)(std::u16string_view, bool, std::u16string&)>
void as_typed(std::u16string_view text, std::u16string& key) {
    key.clear();
    append(text, false, key);
}

void as_folded(std::u16string_view text, std::u16string& key) {
    key.clear();
    dravik::detail::append_folded(text, dravik::fold_width | dravik::fold_kana |
                                            dravik::fold_case,
                                  key);
}

void BM_RecordTextOfAmount(benchmark::State& state) {
    build_record_parts(state, dravik::bench::amount, as_text);
}
BENCHMARK(BM_RecordTextOfAmount);

// Differs from BM_RecordTextOfAmount only in the converter, so the gap shows how much a number key
// adds to the work on a whole record.
void BM_RecordNumberOfAmount(benchmark::State& state) {
    build_record_parts(state, dravik::bench::amount, as_typed<dravik::detail::append_number_key>);
}
BENCHMARK(BM_RecordNumberOfAmount);

void BM_RecordTextOfDate(benchmark::State& state) {
    build_record_parts(state, dravik::bench::birth_date, as_text);
}
BENCHMARK(BM_RecordTextOfDate);

void BM_RecordDateOfDate(benchmark::State& state) {
    build_record_parts(state, dravik::bench::birth_date, as_typed<dravik::detail::append_date_key>);
}
BENCHMARK(BM_RecordDateOfDate);

void BM_RecordTextOfHalfwidthName(benchmark::State& state) {
    build_record_parts(state, dravik::bench::halfwidth_name, as_text);
}
BENCHMARK(BM_RecordTextOfHalfwidthName);

void BM_RecordFoldedOfHalfwidthName(benchmark::State& state) {
    build_record_parts(state, dravik::bench::halfwidth_name, as_folded);
}
BENCHMARK(BM_RecordFoldedOfHalfwidthName);

// Whole lines decoded: the same records as code page 932 and as UTF-8.
template <typename Lines, typename Decode>
void decode_lines(benchmark::State& state, const Lines& lines, Decode decode) {
    // One char16_t per input byte is enough room for either encoding: a code page 932 character
    // takes one or two bytes and gives one unit, and a four-byte UTF-8 sequence gives two. The
    // longest line therefore sizes a buffer that serves every line.
    std::size_t bytes = 0;
    std::size_t longest = 0;
    for (const auto& line : lines) {
        bytes += line.size();
        longest = std::max(longest, line.size());
    }
    std::vector<char16_t> text(longest);
    for (auto _ : state) {
        for (const auto& line : lines) {
            const auto* p = reinterpret_cast<const unsigned char*>(line.data());
            benchmark::DoNotOptimize(decode(p, p + line.size(), text.data()));
        }
    }
    count_records(state, lines.size(), bytes);
}

void BM_DecodeLinesCp932(benchmark::State& state) {
    const dravik::detail::Cp932Decoder& decoder = dravik::detail::Cp932Decoder::instance();
    // The lambda binds the decoder object, giving the member function the same (begin, end, out)
    // shape as the free function decode_utf8_to.
    decode_lines(state, inputs().csv_lines(),
                 [&decoder](const unsigned char* p, const unsigned char* end, char16_t* out) {
                     return decoder.decode_to(p, end, out);
                 });
}
BENCHMARK(BM_DecodeLinesCp932);

// The characters match those of BM_DecodeLinesCp932 but the byte counts do not: a half-width kana
// takes three bytes in UTF-8 and one in code page 932. Compare the two by records per second, not
// bytes per second.
void BM_DecodeLinesUtf8(benchmark::State& state) {
    decode_lines(state, field_inputs().utf8_lines(), dravik::detail::decode_utf8_to);
}
BENCHMARK(BM_DecodeLinesUtf8);

// A whole job to /dev/null, which the engine writes directly: scan, ordering and the copy of the
// records without the cost of a file reaching the disk.
void run_sort(benchmark::State& state, std::u16string_view type, const fs::path& input,
              const dravik::KeySettings& settings) {
    // Counting the calls gives the yield hook a visible effect, so the job runs with a hook set
    // that does next to nothing.
    std::uint64_t yields = 0;
    dravik::EngineHooks hooks;
    hooks.yield = [&yields] { ++yields; };
    for (auto _ : state) {
        dravik::prc_sort(type, input.u16string(), u"/dev/null", 1, settings.key_pos,
                         settings.key_len, hooks);
    }
    benchmark::DoNotOptimize(yields);
    // The bytes are those of the input file, and its size is looked up after the loop, outside the
    // timing.
    count_records(state, record_count, fs::file_size(input));
}

void BM_SortCsv(benchmark::State& state) {
    run_sort(state, u"CSV", inputs().csv_file(), inputs().csv_settings());
}
// Reports milliseconds instead of the library's default nanoseconds, as one iteration is a whole
// job.
BENCHMARK(BM_SortCsv)->Unit(benchmark::kMillisecond);

void BM_SortText(benchmark::State& state) {
    run_sort(state, u"TEXT", inputs().text_file(), inputs().text_settings());
}
BENCHMARK(BM_SortText)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace. It runs the cases that the
// BENCHMARK lines registered during static initialisation.
BENCHMARK_MAIN();
