/*
 * Puts failures into words for the user. failure_message chooses the route: a SortError is spelled
 * out with its operation, file and cause, while any other exception gives its own text or a fixed
 * sentence for lack of memory, under the same title. Pattern file errors have their own message,
 * and both kinds use error_cause_text to explain an error code. PatternError is built here too,
 * with an English what() beside the data that the message is made from.
 */
#include <dravik/window/messages.hpp>

#include <dravik/engine/text.hpp>

#include <cerrno>
#include <cstdio>
#include <new>

namespace dravik {
namespace {

// A size as the user reads it: in GB, MB or KB with one decimal (1 GB = 1024 MB), rounded up
// for what is needed and down for what is free, so that the two never look the same when the
// one is larger.
std::u16string size_text(std::uint64_t bytes, bool round_up) {
    // Largest unit first, because the loop uses the first one that fits.
    static constexpr struct {
        std::uint64_t unit;
        const char* name;
    } units[] = {{std::uint64_t{1} << 30, "GB"}, {std::uint64_t{1} << 20, "MB"}, {std::uint64_t{1} << 10, "KB"}};
    for (const auto& unit : units) {
        // KB also takes sizes below one unit, so the loop always returns: 100 bytes read as 0.1 KB
        // rounded up and as 0.0 KB rounded down.
        if (bytes < unit.unit && unit.unit != 1024) continue;
        // Whole units and the remainder are scaled separately, so that a huge size times 10 cannot
        // overflow. For 1537 bytes the first part is 10 and the second 6 rounded up or 5 rounded
        // down, giving 1.6 KB or 1.5 KB. The unit is not chosen again after rounding: 1048575
        // bytes rounded up read as 1024.0 KB.
        const std::uint64_t tenths =
            bytes / unit.unit * 10 + ((bytes % unit.unit) * 10 + (round_up ? unit.unit - 1 : 0)) / unit.unit;
        char text[48];
        std::snprintf(text, sizeof text, "%llu.%llu %s", static_cast<unsigned long long>(tenths / 10),
                      static_cast<unsigned long long>(tenths % 10), unit.name);
        return text::from_utf8(text);
    }
    return {};
}

}  // namespace

std::u16string error_cause_text(std::error_code code) {
    // EDQUOT has no name in std::errc, so its condition is built from the number and the generic
    // category.
    struct Cause {
        std::error_condition condition;
        std::u16string_view text;
    };
    // Conditions rather than codes, so that each system's own code for a cause matches it.
    static const Cause causes[] = {
        {std::errc::no_such_file_or_directory, u"ファイルまたはフォルダが見つかりません"},
        {std::errc::permission_denied, u"アクセスが拒否されました"},
        {std::errc::operation_not_permitted, u"アクセスが拒否されました"},
        {std::errc::no_space_on_device, u"ディスクの空き容量が足りません"},
#ifdef EDQUOT
        {{EDQUOT, std::generic_category()}, u"ディスクの空き容量が足りません"},
#endif
        {std::errc::read_only_file_system, u"読取り専用のファイルシステムです"},
        {std::errc::is_a_directory, u"ファイルではなくフォルダです"},
        {std::errc::not_a_directory, u"フォルダではなくファイルです"},
        {std::errc::filename_too_long, u"ファイル名が長すぎます"},
        {std::errc::device_or_resource_busy, u"ファイルが他のプログラムで使用中です"},
        {std::errc::text_file_busy, u"ファイルが他のプログラムで使用中です"},
        {{static_cast<int>(FileCause::read_only_file), file_cause_category()}, u"読取り専用のファイルです"},
        {{static_cast<int>(FileCause::not_a_file), file_cause_category()}, u"通常のファイルではありません"},
        {std::errc::not_enough_memory, u"メモリが足りません"},
    };
    // The first match wins; a code that matches no entry falls back to the message of its own
    // category.
    for (const Cause& cause : causes)
        if (code == cause.condition) return std::u16string(cause.text);
    return text::from_utf8(code.message());
}

std::u16string sort_failure_message(const SortError& error) {
    std::u16string_view what;
    // Without a default case, a compiler can point out a new FileOperation that has no sentence
    // yet.
    switch (error.operation()) {
    case FileOperation::open_input: what = u"読込みファイルを開けません。"; break;
    case FileOperation::read_input: what = u"読込みファイルを読めません。"; break;
    case FileOperation::input_changed: what = u"読込みファイルが処理中に変更されました。"; break;
    case FileOperation::create_output: what = u"書出しファイルを作成できません。"; break;
    case FileOperation::write_output: what = u"書出しファイルに書き込めません。"; break;
    case FileOperation::replace_output: what = u"書出しファイルを置き換えられません。"; break;
    case FileOperation::invalid_key: what = u"ソートキーの指定が正しくありません。"; break;
    case FileOperation::create_scratch: what = u"作業ファイルを作成できません。"; break;
    case FileOperation::write_scratch: what = u"作業ファイルに書き込めません。"; break;
    case FileOperation::read_scratch: what = u"作業ファイルを読めません。"; break;
    case FileOperation::no_room: what = u"ディスクの空き容量が足りません。"; break;
    case FileOperation::out_of_memory: what = u"並べ替えに必要なメモリを確保できません。"; break;
    }
    // The result is the title, then on a new line the file and what failed, then the two sizes for
    // no_room alone, and last the cause in brackets.
    std::u16string message(sort_failure_title);
    message += u"\r\n";
    message += text::path_text(error.file());
    message += u": ";
    message += what;
    if (error.operation() == FileOperation::no_room)
        message += u" (必要 " + size_text(error.needed(), true) + u"、空き " +
                   size_text(error.available(), false) + u')';
    // A zero code means that no system cause is known, and the brackets are left out.
    if (error.code()) {
        message += u" (";
        message += error_cause_text(error.code());
        message += u')';
    }
    return message;
}

namespace {

// Meant for what(), which is a narrow string, so the path goes in as UTF-8. The user's text comes
// from pattern_failure_message.
std::string describe(PatternOperation operation, const std::filesystem::path& file) {
    return std::string(operation == PatternOperation::read ? "cannot read the pattern file '"
                                                           : "cannot save the pattern file '") +
           text::to_utf8(text::path_text(file)) + "'";
}

}  // namespace

// The base class is initialized before the members, so describe still sees the whole path; only
// afterwards is it moved into file_.
PatternError::PatternError(PatternOperation operation, std::filesystem::path file,
                           std::error_code code, UnsavableField unsavable)
    : std::runtime_error(describe(operation, file)), operation_(operation), file_(std::move(file)),
      code_(code), unsavable_(std::move(unsavable)) {}

std::u16string pattern_failure_message(const PatternError& error) {
    std::u16string message(error.operation() == PatternOperation::read
                               ? u"抽出パターンファイルを開けません。"
                               : u"抽出パターンファイルを保存できません。");
    message += u"\r\n";
    message += text::path_text(error.file());
    // The file name is tested first, since that case uses the label as well. A label alone means
    // that the field's content cannot be saved, and with both empty nothing is added.
    const UnsavableField& unsavable = error.unsavable();
    // A name is refused as a name: "読込みファイルに…" alone reads as if the file's content were
    // at fault.
    if (!unsavable.file_name.empty())
        message += u"\r\n" + unsavable.label +
                   u"の名前に、抽出パターンファイルに保存できない文字があります。\r\n" +
                   unsavable.file_name;
    else if (!unsavable.label.empty())
        message += u"\r\n" + unsavable.label + u"に保存できない文字があります。";
    if (error.code()) message += u"\r\n(" + error_cause_text(error.code()) + u')';
    return message;
}

std::u16string unforeseen_failure_text(const std::exception& error) {
    // The what() of bad_alloc differs between standard libraries and tells a user little, so a
    // fixed sentence replaces it.
    if (dynamic_cast<const std::bad_alloc*>(&error)) return u"メモリが足りません。";
    return text::from_utf8(error.what());
}

std::u16string failure_message(const std::exception& error) {
    // The pointer form of dynamic_cast yields null for other types, which then take the general
    // route below.
    if (const auto* sort_error = dynamic_cast<const SortError*>(&error))
        return sort_failure_message(*sort_error);
    return std::u16string(sort_failure_title) + u"\r\n" + unforeseen_failure_text(error);
}

}  // namespace dravik
