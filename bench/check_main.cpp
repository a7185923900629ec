// dravik-bench-check: confirms that a sorted file is in the order the sort job asked for.
//
//   dravik-bench-check TYPE FILE startrec pos1 len1 pos2 len2 pos3 len3 [folds=F] [natural|kana]
//
// "folds=F" folds every part by F (1 width, 2 kana, 4 case, summed) with the engine's folding;
// "natural" and "kana" compare every part in that order, with the engine's key functions.
// Builds each record's key on its own (ascending keys only) and checks that no record's key is
// greater than the next one's, from record `startrec` on, and that every line ends in CR LF.
// For "CSV" the key fields must be free of double quotes (the benchmark's files are), so a plain
// split at commas and tabs finds them. Prints "OK" and exits 0, or names the first record out of
// order and exits 1; 2 for a usage error or a file that cannot be checked.

#include "text_folding.hpp"
#include "text_orders.hpp"

#include <dravik/engine/codepage.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Job {
    bool csv = true;
    std::int64_t startrec = 1;
    std::array<std::int64_t, 4> positions{};  // entries 1..3
    std::array<std::int64_t, 4> lengths{};
    unsigned folds = 0;
    enum class Order { text, natural, kana } order = Order::text;
};

class Unchecked : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::optional<std::int64_t> parse_non_negative(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::string read_whole_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Unchecked(std::string("cannot open ") + path);
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw Unchecked(std::string("cannot read ") + path);
    }
    return bytes;
}

// The fields of a CSV record up to field `wanted`, and whether the record has at least as many
// fields as each key part number needs.
struct CsvFields {
    std::vector<std::string_view> fields;  // fields[0] is field 1
    std::size_t count_at_least = 0;
};

CsvFields split_plain(std::string_view line, std::size_t wanted, std::int64_t record) {
    CsvFields result;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        const bool at_end = i == line.size();
        if (!at_end && (line[i] == '"' || static_cast<unsigned char>(line[i]) < 0x09)) {
            throw Unchecked("record " + std::to_string(record) +
                            " holds a double quote or a control byte in its key fields");
        }
        if (at_end || line[i] == ',' || line[i] == '\t') {
            result.fields.push_back(line.substr(begin, i - begin));
            begin = i + 1;
            if (result.fields.size() >= wanted) {
                // A separator still ahead means at least one more field.
                result.count_at_least = at_end ? result.fields.size() : result.fields.size() + 1;
                return result;
            }
        }
    }
    result.count_at_least = result.fields.size();
    return result;
}

void append_part(const Job& job, std::string_view bytes, std::u16string& key) {
    if (job.folds == 0 && job.order == Job::Order::text) {
        dravik::cp932().decode(bytes, key);
        return;
    }
    std::u16string text;
    dravik::cp932().decode(bytes, text);
    std::u16string folded;
    dravik::detail::append_folded(text, job.folds, folded);
    switch (job.order) {
    case Job::Order::text: key += folded; break;
    case Job::Order::natural: dravik::detail::append_natural_key(folded, key); break;
    case Job::Order::kana: dravik::detail::KanaKeyWriter().append(folded, key); break;
    }
}

void build_key(const Job& job, std::string_view line, std::int64_t record, std::u16string& key) {
    key.clear();
    if (job.csv) {
        std::size_t wanted = 3;  // the part numbers compared with the count
        for (std::size_t k = 1; k <= 3; ++k) {
            wanted = std::max(wanted, static_cast<std::size_t>(job.positions[k]));
        }
        const CsvFields split = split_plain(line, wanted, record);
        for (std::size_t k = 1; k <= 3; ++k) {
            const auto field = static_cast<std::size_t>(job.positions[k]);
            if (field != 0 && split.count_at_least >= k && field <= split.fields.size()) {
                append_part(job, split.fields[field - 1], key);
            }
            key += u'\0';
        }
        return;
    }
    for (std::size_t k = 1; k <= 3; ++k) {
        const auto position = static_cast<std::size_t>(job.positions[k]);
        if (position != 0 && position <= line.size()) {
            const std::size_t available = line.size() - (position - 1);
            const auto length = static_cast<std::size_t>(job.lengths[k]);
            append_part(job, line.substr(position - 1, length == 0 ? available : std::min(length, available)),
                        key);
        }
        key += u'\0';
    }
}

// Returns the first record (counted from 1) whose key is below its predecessor's, or 0.
std::int64_t first_out_of_order(const Job& job, std::string_view bytes) {
    std::u16string previous;
    std::u16string current;
    bool have_previous = false;
    std::int64_t record = 0;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        ++record;
        const std::size_t lf = bytes.find('\n', begin);
        if (lf == std::string_view::npos || lf == begin || bytes[lf - 1] != '\r') {
            throw Unchecked("record " + std::to_string(record) + " does not end in CR LF");
        }
        const std::string_view line = bytes.substr(begin, lf - 1 - begin);
        begin = lf + 1;
        if (record < job.startrec) {
            continue;
        }
        build_key(job, line, record, current);
        if (have_previous && current < previous) {
            return record;
        }
        previous.swap(current);
        have_previous = true;
    }
    return 0;
}

int usage_error(std::string_view problem) {
    std::cerr << "dravik-bench-check: " << problem << "\n"
              << "usage: dravik-bench-check TYPE FILE startrec pos1 len1 pos2 len2 pos3 len3 [folds=F]"
                 " [natural|kana]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 10 || argc > 12) {
        return usage_error("nine arguments needed");
    }
    Job job;
    const std::string_view type = argv[1];
    if (type != "CSV" && type != "TEXT") {
        return usage_error("TYPE must be CSV or TEXT");
    }
    job.csv = type == "CSV";
    const std::optional<std::int64_t> startrec = parse_non_negative(argv[3]);
    if (!startrec) {
        return usage_error("startrec must be a whole number of 0 or more");
    }
    job.startrec = *startrec;
    for (std::size_t k = 1; k <= 3; ++k) {
        const std::optional<std::int64_t> position = parse_non_negative(argv[2 + 2 * k]);
        const std::optional<std::int64_t> length = parse_non_negative(argv[3 + 2 * k]);
        if (!position || !length) {
            return usage_error("positions and lengths must be whole numbers of 0 or more");
        }
        job.positions[k] = *position;
        job.lengths[k] = *length;
    }
    for (int i = 10; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "natural" || option == "kana") {
            job.order = option == "natural" ? Job::Order::natural : Job::Order::kana;
        } else if (option.size() == 7 && option.starts_with("folds=") && option[6] >= '0' && option[6] <= '7') {
            job.folds = static_cast<unsigned>(option[6] - '0');
        } else {
            return usage_error("the options are folds=F (F 0-7) and natural or kana");
        }
    }
    try {
        const std::string bytes = read_whole_file(argv[2]);
        const std::int64_t record = first_out_of_order(job, bytes);
        if (record != 0) {
            std::cout << "FAIL: record " << record << " of " << argv[2]
                      << " sorts before the record above it\n";
            return 1;
        }
    } catch (const Unchecked& problem) {
        std::cout << "FAIL: " << problem.what() << "\n";
        return 2;
    }
    std::cout << "OK\n";
    return 0;
}
