// A whole sort job on an arbitrary input file (any bytes, any line ends, sometimes after a UTF-8
// byte order mark) with arbitrary key settings, types, folds, encoding and equal keys kept in
// file order or removed: the output begins with the mark when the input does and then holds
// exactly the input's records, each followed by CR LF; the records before the first record to
// sort keep their places; from there on the keys do not decrease; and records with equal keys
// keep their file order (only the first of them when duplicates go) when the job asks for it.

#include "fuzz_support.hpp"

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/sort.hpp>
#include <dravik/engine/parts.hpp>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <fstream>
#include <unistd.h>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace dravik;

// A folder of this process for the job's files, removed when the process ends.
class WorkFolder {
public:
    WorkFolder() : path_(base() / ("dravik-fuzz-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    // Memory-backed where there is such a folder: every job flushes its output to disk, which
    // would otherwise set the pace of the fuzzer.
    static std::filesystem::path base() {
        std::error_code ignored;
        if (std::filesystem::is_directory("/dev/shm", ignored)) return "/dev/shm";
        return std::filesystem::temp_directory_path();
    }

    std::filesystem::path path_;
};

const std::filesystem::path& work_folder() {
    static const WorkFolder folder;
    return folder.path();
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fuzz::fail("cannot write the fuzz input");
}

std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> records_of(std::string_view bytes) {
    std::vector<std::string> records;
    RecordScanner scanner(bytes);
    for (std::string_view record; scanner.next(record);) records.emplace_back(record);
    return records;
}

std::u16string to_u16(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader reader(data, size);
    const auto selector = reader.take<std::uint8_t>();
    const KeySettings settings = fuzz::key_settings(reader);
    const KeyParts parts = fuzz::typed_key_parts(reader, settings);
    const FileType type = selector % 2 == 0 ? FileType::csv : FileType::text;
    const std::int32_t startrec = selector / 2 % 3 + 1;
    const Encoding encoding = fuzz::encoding(selector / 6);
    const std::string_view mark = "\xEF\xBB\xBF";
    const std::string marked = selector / 12 % 2 == 0 ? "" : std::string(mark);
    const std::string input_bytes = marked + std::string(reader.rest());
    const bool has_mark = utf8_mark_length(input_bytes) != 0;
    const bool stable = selector / 24 % 2 == 1;
    const bool unique = selector / 48 % 2 == 1;

    const auto input = work_folder() / "input.txt";
    const auto output = work_folder() / "output.txt";
    write_bytes(input, input_bytes);
    std::error_code ignored;
    std::filesystem::remove(output, ignored);

    try {
        SortRequest request{type, to_u16(input.string()), to_u16(output.string()), startrec, parts,
                            encoding};
        request.stable = stable;
        request.unique = unique;
        run_sort(request);
    } catch (const SortError& error) {
        fuzz::check(error.operation() == FileOperation::invalid_key, "only refused settings fail");
        fuzz::check(!KeyBuilder::accepts(type, parts), "refusal matches the builder");
        fuzz::check(read_bytes(input) == input_bytes, "a refused job leaves the input");
        fuzz::check(!std::filesystem::exists(output), "a refused job writes no output");
        return 0;
    }
    fuzz::check(KeyBuilder::accepts(type, parts), "accepted settings");
    fuzz::check(read_bytes(input) == input_bytes, "the input is not changed");

    const std::string written = read_bytes(output);
    // Without a mark at the input's start, a mark written would change the first record.
    if (has_mark) fuzz::check(std::string_view(written).starts_with(mark), "the mark stays at the start");
    const std::string_view out_bytes = std::string_view(written).substr(has_mark ? mark.size() : 0);
    const std::vector<std::string> in = records_of(std::string_view(input_bytes).substr(has_mark ? mark.size() : 0));
    const std::vector<std::string> out = records_of(out_bytes);

    std::string rebuilt;
    for (const auto& record : out) rebuilt += record + "\r\n";
    fuzz::check(rebuilt == out_bytes, "every output record ends with CR LF");

    const auto kept = std::min<std::size_t>(in.size(), static_cast<std::size_t>(startrec - 1));
    KeyBuilder builder(type, parts, has_mark ? Encoding::utf8 : encoding,
                       unique ? Unreadable::by_text : Unreadable::all_equal);
    if (stable || unique) {
        std::vector<std::u16string> keys;
        for (const auto& record : in) keys.emplace_back(builder.build(record));
        std::vector<std::size_t> order(in.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < order.size(); ++i)
            if (!unique || i <= kept || keys[order[i]] != keys[order[i - 1]]) expected.push_back(in[order[i]]);
        fuzz::check(out == expected, "equal keys in file order, only the first of them when duplicates go");
        return 0;
    }
    fuzz::check(out.size() == in.size(), "as many records out as in");
    fuzz::check(std::equal(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(kept), out.begin()),
                "records before the first to sort keep their places");
    std::vector<std::string> sorted_in = in;
    std::vector<std::string> sorted_out = out;
    std::sort(sorted_in.begin(), sorted_in.end());
    std::sort(sorted_out.begin(), sorted_out.end());
    fuzz::check(sorted_in == sorted_out, "the output is a permutation of the input");

    std::u16string previous;
    for (std::size_t i = kept; i < out.size(); ++i) {
        std::u16string key(builder.build(out[i]));
        if (i > kept) fuzz::check(!(key < previous), "keys do not decrease");
        previous = std::move(key);
    }
    return 0;
}
