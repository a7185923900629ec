#pragma once
// The preview window's content, decided without a toolkit: a sample of the input file decoded
// as the engine will decode it, the bytes of each key part marked on every record, a ruler of
// byte positions for "TEXT", and the order the sort command's job would give the sample. The
// sample is read off the window's thread; the window only draws what it gets.

#include <dravik/engine/sort.hpp>
#include <dravik/window/fields.hpp>
#include <dravik/window/form.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dravik {

// The sample: whole lines within the first MiB, and no more records than this.
inline constexpr std::size_t preview_byte_limit = std::size_t{1} << 20;
inline constexpr std::size_t preview_record_limit = 200;

// The preview window: beside the main window, a legend above the records, the "並べ替え後"
// switch with its label, and the status line below.
inline constexpr std::u16string_view preview_caption = u"プレビュー";
inline constexpr std::u16string_view preview_sorted_caption = u"並べ替え後";
inline constexpr form::Twips preview_client_area{0, 0, 9000, 6000};
// The background of the bytes of key parts @1, @2, @3, in the legend too.
inline constexpr std::array<form::Colour, key_part_count> key_colours{
    form::Colour{255, 214, 102}, form::Colour{140, 214, 255}, form::Colour{170, 230, 140}};
// The background of a header line, which keeps its place and has no keys; the legend names it
// when the sample has one.
inline constexpr form::Colour header_colour{226, 222, 240};
inline constexpr std::u16string_view header_caption = u"表題";

// Characters [begin, end) of a record's text (UTF-16 units).
struct UnitRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const UnitRange&, const UnitRange&) = default;
};

struct PreviewRecord {
    std::u16string text;
    // For each unit of `text`, the column its character starts in; one more entry holds the
    // record's width. For "TEXT" columns are byte positions (a double-byte character spans
    // two), so the records line up under the ruler; otherwise a wide character spans two.
    std::vector<std::uint32_t> column;
    // The characters of key parts @1, @2, @3 (the characters a part's bytes touch); none for a
    // part that is unused or empty for this record, and none on a header line.
    std::array<std::optional<UnitRange>, key_part_count> keys{};
    // A header line: a record above those the job sorts.
    bool header = false;
};

struct Preview {
    bool readable = false;
    std::vector<PreviewRecord> records;  // in file order
    // "TEXT" only: one character per byte column, "....+....1....+....2".
    std::u16string ruler;
    // The records' indexes in the order the job would give them, without the duplicates a job
    // that removes them leaves out; empty with a refusal.
    std::vector<std::size_t> sorted;
    std::u16string refusal;       // why the sort command would refuse: shown instead of an order
    std::u16string sorted_label;  // "先頭N件のみの並べ替え", or "全N件の並べ替え" for the whole file
    std::u16string status;        // records shown, file size, encoding; or why it cannot be read
    std::uint64_t generation = 0; // of the request it answers

    bool has_header() const { return !records.empty() && records.front().header; }

    // The record indexes in display order, with or without the "並べ替え後" switch.
    std::vector<std::size_t> order(bool sorted_switch) const;
    // The status line for the switch: a refusal takes the place of the order.
    std::u16string_view status_line(bool sorted_switch) const;
};

// Builds the preview for `fields`. `cancelled` is asked now and then; when it says yes the
// result is incomplete and is to be dropped.
Preview build_preview(const Fields& fields, const std::function<bool()>& cancelled = {});

// Reads previews on a thread of its own, one request at a time; a newer request cancels the one
// being read. `ready` runs on that thread when a result waits for take().
class PreviewReader {
public:
    explicit PreviewReader(std::function<void()> ready);
    ~PreviewReader();
    PreviewReader(const PreviewReader&) = delete;
    PreviewReader& operator=(const PreviewReader&) = delete;

    // Asks for the preview of `fields`; returns the request's generation number.
    std::uint64_t request(const Fields& fields);
    // The result of the newest request, once, when it is done; results of older requests are
    // never given.
    std::optional<Preview> take();

private:
    void run();

    std::function<void()> ready_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Fields> pending_;
    std::optional<Preview> result_;
    std::atomic<std::uint64_t> generation_{0};
    bool stopping_ = false;
    std::thread thread_;
};

// Waits for the fields to rest: told of each change, it is due once the delay has passed since
// the last one, and then not again until the next change.
class Debounce {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration preview_delay = std::chrono::milliseconds(300);

    explicit Debounce(Clock::duration delay = preview_delay) : delay_(delay) {}

    void changed(Clock::time_point now) { last_change_ = now; }
    // True once the delay after the last change is over; clears the change.
    bool due(Clock::time_point now);
    // How long until due() turns true; nothing when no change waits.
    std::optional<Clock::duration> remaining(Clock::time_point now) const;

private:
    Clock::duration delay_;
    std::optional<Clock::time_point> last_change_;
};

}  // namespace dravik
