// dravik-gen: writes the benchmark's input files, a code page 932 CSV file and a fixed-width
// file of the same records, both with CR LF line ends, and prints the fixed-width layout.
//
//   dravik-gen [--records N] [--seed S] CSV_FILE TEXT_FILE
//
// Output lines "field F pos P len L": field F (counted from 1) of the fixed-width file starts at
// byte P (counted from 1) and is L bytes long.

#include "records.hpp"
#include "two_file_options.hpp"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace {

using dravik::bench::FieldWidths;
using dravik::bench::Record;
using dravik::bench::RecordMaker;

using Options = dravik::bench::TwoFileOptions;

// A file written through a large buffer; every write and the close are checked.
class OutputFile {
public:
    explicit OutputFile(std::filesystem::path path) : path_(std::move(path)) {
        file_ = std::fopen(path_.c_str(), "wb");
        if (file_ == nullptr) {
            fail("cannot create");
        }
    }
    ~OutputFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes `bytes` and empties it.
    void flush_from(std::string& bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
            fail("cannot write");
        }
        bytes.clear();
    }

    void close() {
        std::FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0) {
            fail("cannot close");
        }
    }

private:
    [[noreturn]] void fail(std::string_view what) const {
        throw std::runtime_error(std::string(what) + " " + path_.string() + ": " +
                                 std::strerror(errno));
    }

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
};

// The fixed-width layout needs the widest value of every field, so a first pass over the same
// seeded sequence measures them.
FieldWidths measure_widths(const Options& options) {
    FieldWidths widths{};
    RecordMaker maker(options.seed);
    Record record;
    for (std::uint64_t i = 0; i < options.records; ++i) {
        maker.next(record);
        dravik::bench::fit_widths(record, widths);
    }
    return widths;
}

void write_files(const Options& options, const FieldWidths& widths) {
    constexpr std::size_t buffer_size = 1 << 20;
    OutputFile csv(options.first);
    OutputFile text(options.second);
    std::string csv_bytes;
    std::string text_bytes;
    csv_bytes.reserve(buffer_size + 4096);
    text_bytes.reserve(buffer_size + 4096);

    RecordMaker maker(options.seed);
    Record record;
    for (std::uint64_t i = 0; i < options.records; ++i) {
        maker.next(record);
        dravik::bench::append_csv_line(record, csv_bytes);
        dravik::bench::append_text_line(record, widths, text_bytes);
        if (csv_bytes.size() >= buffer_size) {
            csv.flush_from(csv_bytes);
        }
        if (text_bytes.size() >= buffer_size) {
            text.flush_from(text_bytes);
        }
    }
    csv.flush_from(csv_bytes);
    text.flush_from(text_bytes);
    csv.close();
    text.close();
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = dravik::bench::parse_two_file_options(
        argc, argv, "dravik-gen", "dravik-gen [--records N] [--seed S] CSV_FILE TEXT_FILE",
        {1'000'000, 20240601, {}, {}});
    try {
        const FieldWidths widths = measure_widths(options);
        write_files(options, widths);
        for (std::size_t field = 0; field < dravik::bench::field_count; ++field) {
            std::cout << "field " << field + 1 << " pos "
                      << dravik::bench::text_position(widths, static_cast<dravik::bench::Field>(field))
                      << " len " << widths[field] << "\n";
        }
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "dravik-gen: cannot write the layout to standard output\n";
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << "dravik-gen: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
