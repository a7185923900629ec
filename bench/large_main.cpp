// Sorts an input of more than 2 GiB, to show that offsets beyond 2^31 work.
//
//   dravik-bench-large FOLDER
//
// Writes FOLDER/large.txt, a sparse file: a short record, one line of 2.25 GiB of zero bytes
// (a hole, so it takes no disk room), then 1000 short records that all lie beyond 2^31. Sorts it
// as "TEXT" by byte 1 into FOLDER/large-sorted.txt and checks the result: the zero line first,
// then the short records in key order, each ending CR LF. Both files are removed afterwards.

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/sort.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr std::uint64_t zero_line = (std::uint64_t{9} << 28);  // 2.25 GiB

std::string short_record(int i) {
    // Keys from "A" to "Z" in a scrambled order, with a number that tells records apart.
    std::string record(1, static_cast<char>('A' + (i * 7) % 26));
    record += std::to_string(i);
    return record;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "dravik-bench-large: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: dravik-bench-large FOLDER");
    const std::filesystem::path folder = argv[1];
    const auto input = folder / "large.txt";
    const auto output = folder / "large-sorted.txt";

    std::vector<std::string> records;
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out << "z-first\r\n";
        out.seekp(static_cast<std::streamoff>(9 + zero_line));
        out << "\r\n";
        for (int i = 0; i < 1000; ++i) {
            records.push_back(short_record(i));
            out << records.back() << "\r\n";
        }
        out.close();
        if (!out) return fail("cannot write " + input.string());
    }
    records.push_back("z-first");

    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    try {
        dravik::prc_sort(u"TEXT", input.u16string(), output.u16string(), 1, {0, 1, 0, 0},
                         {0, 1, 0, 0});
    } catch (const dravik::SortError& error) {
        status = fail(error.what());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (status == 0) {
        // Equal first bytes come out in the ordering's own order, so compare per first byte.
        std::stable_sort(records.begin(), records.end(),
                         [](const std::string& a, const std::string& b) { return a[0] < b[0]; });
        std::ifstream in(output, std::ios::binary);
        in.seekg(0, std::ios::end);
        const auto size = static_cast<std::uint64_t>(in.tellg());
        std::uint64_t expected_size = zero_line + 2;
        for (const auto& record : records) expected_size += record.size() + 2;
        in.seekg(static_cast<std::streamoff>(zero_line));
        std::string tail(static_cast<std::size_t>(expected_size - zero_line), '\0');
        in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
        std::vector<std::string> written;
        for (std::size_t at = 2; at < tail.size();) {
            const std::size_t end = tail.find("\r\n", at);
            if (end == std::string::npos) break;
            written.push_back(tail.substr(at, end - at));
            at = end + 2;
        }
        const auto sorted_copy = [](const std::vector<std::string>& list) {
            std::vector<std::string> sorted = list;
            std::sort(sorted.begin(), sorted.end());
            return sorted;
        };
        bool ordered = std::is_sorted(written.begin(), written.end(),
                                      [](const std::string& a, const std::string& b) { return a[0] < b[0]; });
        if (size != expected_size || tail.compare(0, 2, "\r\n") != 0 || !ordered ||
            sorted_copy(written) != sorted_copy(records))
            status = fail("the sorted file is not what it should be");
        else
            std::printf("sorted %.2f GiB with records beyond 2^31 in %.1f s: OK\n",
                        static_cast<double>(size) / (1 << 30), seconds);
    }
    std::error_code ignored;
    std::filesystem::remove(input, ignored);
    std::filesystem::remove(output, ignored);
    return status;
}
