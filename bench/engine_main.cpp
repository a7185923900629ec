// dravik-bench-engine: runs one sort job through the engine, the way the window does, and
// reports on standard error how long each phase took.
//
//   dravik-bench-engine TYPE INPUT OUTPUT startrec pos1 len1 pos2 len2 pos3 len3 [OPTION]...
//
// TYPE is "CSV" or "TEXT"; a negative position sorts that key part in descending order.
// Options: "number=K", "date=K", "natural=K" or "kana=K" makes key part K (1-3) a number, date,
// natural or kana part, "folds=K,F" folds part K by F (1 width, 2 kana, 4 case, summed), "utf8"
// reads the keys as UTF-8, "stable" keeps equal keys in file order, "unique" removes duplicates,
// "threads=N" runs the job on N threads (default: one per processor), "memory=BYTES" gives the
// job that memory budget (a suffix K, M or G multiplies by 1024 each), "gaps" also reports the
// longest stretch of the job without a yield (the clock is read on every yield then).
// The report gives each phase, the flush (the end of the write, from the last record written to
// the file's data on the disk and renamed into place) and the total without the flush.
// Exit status: 0 sorted, 1 the job failed, 2 usage error.

#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>
#include <dravik/engine/sort.hpp>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::int32_t> parse_int32(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int usage_error(std::string_view problem) {
    std::cerr << "dravik-bench-engine: " << problem << "\n"
              << "usage: dravik-bench-engine TYPE INPUT OUTPUT startrec pos1 len1 pos2 len2 pos3 len3"
                 " [number=K | date=K | natural=K | kana=K | folds=K,F | utf8 | stable | unique |"
                 " threads=N | memory=BYTES | gaps]...\n";
    return 2;
}

// The key part an option "NAME=K..." names: K is 1-3.
dravik::KeyPart* option_part(std::string_view option, std::string_view name,
                             dravik::SortRequest& request) {
    if (!option.starts_with(name) || option.size() < name.size() + 1) return nullptr;
    const char k = option[name.size()];
    if (k < '1' || k > '3') return nullptr;
    return &request.keys[static_cast<std::size_t>(k - '1')];
}

// Applies one option to the request; false for an option that is not understood.
bool apply_option(std::string_view option, dravik::SortRequest& request) {
    if (option == "utf8") {
        request.encoding = dravik::Encoding::utf8;
        return true;
    }
    if (option == "stable" || option == "unique") {
        (option == "stable" ? request.stable : request.unique) = true;
        return true;
    }
    if (option.starts_with("memory=")) {
        std::string_view digits = option.substr(7);
        std::uint64_t unit = 1;
        if (!digits.empty()) {
            const std::string_view suffixes = "KMG";
            if (const auto k = suffixes.find(digits.back()); k != std::string_view::npos) {
                unit = std::uint64_t{1} << (10 * (k + 1));
                digits.remove_suffix(1);
            }
        }
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc{} || end != digits.data() + digits.size() || value == 0) return false;
        request.memory = value * unit;
        return true;
    }
    if (option.starts_with("threads=")) {
        const std::optional<std::int32_t> threads = parse_int32(option.substr(8));
        if (!threads || *threads < 1) return false;
        request.threads = static_cast<unsigned>(*threads);
        return true;
    }
    static constexpr std::pair<std::string_view, dravik::KeyType> types[] = {
        {"number=", dravik::KeyType::number},
        {"date=", dravik::KeyType::date},
        {"natural=", dravik::KeyType::natural},
        {"kana=", dravik::KeyType::kana},
    };
    for (const auto& [name, type] : types) {
        if (dravik::KeyPart* part = option_part(option, name, request); part && option.size() == name.size() + 1) {
            part->type = type;
            return true;
        }
    }
    if (dravik::KeyPart* part = option_part(option, "folds=", request);
        part && option.size() == 9 && option[7] == ',' && option[8] >= '0' && option[8] <= '7') {
        part->folds = static_cast<std::uint8_t>(option[8] - '0');
        return true;
    }
    return false;
}

// Arguments are taken as the system passes them (UTF-8 on the systems this runs on).
std::u16string program_text(const char* argument) {
    return std::filesystem::path(argument).u16string();
}

// As cheap as the window's hook: the window counts calls and looks at the clock every few
// hundred of them to decide whether to repaint.
struct CheapYield {
    static constexpr std::uint64_t calls_per_clock_read = 256;
    std::uint64_t calls = 0;
    Clock::time_point last_look{};

    void operator()() {
        if (++calls % calls_per_clock_read == 0) {
            last_look = Clock::now();
        }
    }
};

// The longest stretch in which the job did not yield: the window can neither repaint nor take
// a cancel for that long.
struct YieldGaps {
    Clock::time_point last{};
    Clock::duration longest{};
    std::string_view where;  // the phase last reported when the longest one ended
    int percent = 0;

    void seen(Clock::time_point now, std::string_view phase, int at) {
        if (now - last > longest) {
            longest = now - last;
            where = phase;
            percent = at;
        }
        last = now;
    }
};

// When each phase was first reported, and when the write last reported all records written;
// the passes of the ordering through scratch files, when it takes them.
struct PhaseTimes {
    std::array<std::optional<Clock::time_point>, 3> start;
    std::optional<Clock::time_point> written;
    unsigned passes = 0;

    void seen(dravik::Phase phase, std::uint64_t done, std::uint64_t total) {
        const Clock::time_point now = Clock::now();
        auto& slot = start[static_cast<std::size_t>(phase)];
        if (!slot) {
            slot = now;
        }
        if (phase == dravik::Phase::write && done == total) {
            written = now;
        }
    }
};

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

constexpr std::array<std::string_view, 3> phase_names{"scan", "order", "write"};

void report(const PhaseTimes& phases, Clock::time_point begin, Clock::time_point end,
            std::uint64_t yields, const std::optional<YieldGaps>& gaps, const dravik::SortResult& result) {
    const auto& names = phase_names;
    std::cerr << std::fixed << std::setprecision(3);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!phases.start[i]) {
            continue;
        }
        // The scan begins with the job; each phase ends where the next one begins.
        const Clock::time_point from = i == 0 ? begin : *phases.start[i];
        Clock::time_point to = end;
        for (std::size_t later = i + 1; later < names.size(); ++later) {
            if (phases.start[later]) {
                to = *phases.start[later];
                break;
            }
        }
        std::cerr << names[i] << " " << seconds_between(from, to) << " s, ";
    }
    if (phases.written) {
        std::cerr << "flush " << seconds_between(*phases.written, end) << " s, without the flush "
                  << seconds_between(begin, *phases.written) << " s, ";
    }
    if (phases.passes > 0) std::cerr << "passes " << phases.passes << ", ";
    std::cerr << "total " << seconds_between(begin, end) << " s, yields " << yields;
    if (result.removed != 0) std::cerr << ", removed " << result.removed;
    if (gaps) {
        std::cerr << ", longest without a yield " << seconds_between(Clock::time_point{}, Clock::time_point{} + gaps->longest)
                  << " s (ending in " << gaps->where << " at " << gaps->percent << " %)";
    }
    std::cerr << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 11) {
        return usage_error("ten arguments needed");
    }
    dravik::KeyNumbers positions{};
    dravik::KeyNumbers lengths{};
    const std::optional<std::int32_t> startrec = parse_int32(argv[4]);
    if (!startrec) {
        return usage_error("startrec must be a 32-bit whole number");
    }
    for (std::size_t k = 1; k <= 3; ++k) {
        const std::optional<std::int32_t> position = parse_int32(argv[3 + 2 * k]);
        const std::optional<std::int32_t> length = parse_int32(argv[4 + 2 * k]);
        if (!position || !length) {
            return usage_error("positions and lengths must be 32-bit whole numbers");
        }
        positions[k] = *position;
        lengths[k] = *length;
    }

    dravik::SortRequest request{dravik::file_type(program_text(argv[1])), program_text(argv[2]),
                                program_text(argv[3]), *startrec,
                                dravik::key_parts({positions, lengths})};
    std::optional<YieldGaps> gaps;
    for (int i = 11; i < argc; ++i) {
        if (std::string_view(argv[i]) == "gaps") {
            gaps.emplace();
            continue;
        }
        if (!apply_option(argv[i], request)) {
            return usage_error(std::string("unknown option \"") + argv[i] + "\"");
        }
    }

    CheapYield yield;
    PhaseTimes phases;
    std::string_view phase_now = phase_names[0];
    int percent_now = 0;
    dravik::EngineHooks hooks;
    hooks.yield = [&] {
        yield();
        if (gaps) gaps->seen(Clock::now(), phase_now, percent_now);
    };
    hooks.progress = [&](dravik::Phase phase, std::uint64_t done, std::uint64_t total) {
        phases.seen(phase, done, total);
        phase_now = phase_names[static_cast<std::size_t>(phase)];
        percent_now = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    };
    hooks.pass_started = [&phases, begin = Clock::now()](dravik::Phase, unsigned pass, unsigned) {
        phases.passes = pass;
        if (std::getenv("DRAVIK_BENCH_PASSES"))
            std::cerr << "pass " << pass << " at " << seconds_between(begin, Clock::now()) << " s\n";
    };

    const Clock::time_point begin = Clock::now();
    dravik::SortResult result;
    if (gaps) gaps->last = begin;
    try {
        // What prc_sort runs, with the added settings.
        result = dravik::run_sort(request, hooks);
    } catch (const dravik::SortError& error) {
        // The message names the operation, the file and the system's reason.
        std::cerr << "dravik-bench-engine: " << error.what() << "\n";
        return 1;
    }
    const Clock::time_point end = Clock::now();
    if (gaps) gaps->seen(end, "the end", 100);
    report(phases, begin, end, yield.calls, gaps, result);
    return 0;
}
