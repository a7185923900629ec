/*
 * Pins down the texts shown to the user: the help, the version line and the failure messages. A
 * sort failure is built from a fixed first line, then the path, the words for the operation and,
 * where the error carries a cause or sizes, these in parentheses. The tests vary one of those
 * parts at a time and compare the rest literally, as UTF-8 so that a mismatch can be read. Other
 * exceptions go through failure_message, which has no path to name.
 */
#include <dravik/window/sort_command.hpp>
#include <dravik/window/messages.hpp>
#include <dravik/window/texts.hpp>

#include <test_support.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

using dravik::testing::utf8;

TEST(HelpText, HasSevenLinesEachEndingInCrLf) {
    const std::u16string text = dravik::help_text();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each round takes the text up to the next CR LF and steps two units past it; the blank fourth
    // line comes out as an empty string. After the last round start stands behind the final break,
    // so it equals the size only if the text ends in one.
    for (std::size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2)
        lines.push_back(utf8(text.substr(start, end - start)));
    EXPECT_EQ(start, text.size()) << "text after the last line break";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "(1)機能説明",
                         "   CSVやTXTファイルを並べ替えます。",
                         "   CSVファイルのカンマやタブ、ダブルクオテーションは自動判定します。",
                         "",
                         "(2)コマンドラインから起動できます。",
                         "   dravik.exe /run aaa.ptn",
                         "   コマンドラインから使うのなら、GNU系のソートをお勧めします。",
                     }));
}

// Two digits are a minimum width: 2 becomes 02, while 123 stays whole. The major number is not
// padded.
TEST(VersionText, PadsMinorAndRevisionToTwoDigits) {
    EXPECT_EQ(utf8(dravik::version_text(1, 2, 2)), "Version 1.02.02");
    EXPECT_EQ(utf8(dravik::version_text(10, 12, 123)), "Version 10.12.123");
    EXPECT_EQ(utf8(dravik::version_text(0, 0, 9)), "Version 0.00.09");
}

}  // namespace

namespace {

TEST(SortFailureMessage, NamesTheFileAndWhatFailed) {
    using dravik::FileOperation;
    // The list is kept by hand, so a new operation is checked only once it is added here.
    const FileOperation operations[] = {
        FileOperation::open_input,    FileOperation::read_input,     FileOperation::input_changed,
        FileOperation::create_output, FileOperation::write_output,   FileOperation::replace_output,
        FileOperation::invalid_key,   FileOperation::create_scratch, FileOperation::write_scratch,
        FileOperation::read_scratch,  FileOperation::no_room,        FileOperation::out_of_memory,
    };
    // A set drops duplicates, so its size matches the number of operations only if no two share
    // their words.
    std::set<std::string> second_lines;
    for (const auto operation : operations) {
        const std::string text =
            utf8(dravik::sort_failure_message(dravik::SortError(operation, std::filesystem::path(u"/data/売上.csv"))));
        const std::string head = "ソート処理に失敗しました。\r\n/data/売上.csv: ";
        // rfind at position 0 tests for a prefix. It is an ASSERT because substr below throws when
        // the text is shorter than the head.
        ASSERT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_EQ(text.find('\n', head.size()), std::string::npos) << "two lines: " << text;
        second_lines.insert(text.substr(head.size()));
    }
    EXPECT_EQ(second_lines.size(), std::size(operations)) << "each operation has its own words";

    // The same kind of error with a system code: the cause follows the operation's words in
    // parentheses. Only the text up to the opening one is compared here.
    const std::string full = utf8(dravik::sort_failure_message(dravik::SortError(
        FileOperation::write_output, "/data/out.csv", std::make_error_code(std::errc::no_space_on_device))));
    EXPECT_EQ(full.rfind("ソート処理に失敗しました。\r\n/data/out.csv: 書出しファイルに書き込めません。 (", 0), 0u)
        << full;
}

// A folder without room for a job's files: what the job needs and what is free, rounded so that
// the two never look alike.
TEST(SortFailureMessage, NamesTheSpaceNeededAndFree) {
    struct Sizes {
        std::uint64_t needed, available;
        const char* shown;
    };
    const std::uint64_t gib = std::uint64_t{1} << 30;
    // The need is rounded up and the free space down, to one decimal. 7 GB and one byte shows as
    // 7.1, and 3.25 as 3.2. In the second row the two differ by one byte and still read 1.5 and
    // 1.4. Units step by 1024: 3 << 19 bytes are 1.5 MB, and 1000 bytes are 0.98 KB, shown as 1.0.
    const Sizes cases[] = {
        {7 * gib + 1, 3 * gib + gib / 4, "必要 7.1 GB、空き 3.2 GB"},
        {3 * gib / 2, 3 * gib / 2 - 1, "必要 1.5 GB、空き 1.4 GB"},
        {std::uint64_t{3} << 19, std::uint64_t{1} << 20, "必要 1.5 MB、空き 1.0 MB"},
        {1000, 0, "必要 1.0 KB、空き 0.0 KB"},
    };
    for (const Sizes& c : cases) {
        EXPECT_EQ(utf8(dravik::sort_failure_message(dravik::SortError("/data", c.needed, c.available))),
                  std::string("ソート処理に失敗しました。\r\n/data: ディスクの空き容量が足りません。 (") + c.shown + ")");
    }
}

// The common causes of a failure in Japanese words, whichever code the system gave for them.
TEST(SortFailureMessage, RendersCommonCausesInJapanese) {
    struct Cause {
        std::error_code code;
        const char* text;
    };
    // Builds a code from a plain errno value, which EDQUOT needs, as std::errc has no name for it.
    const auto posix = [](int value) { return std::error_code(value, std::generic_category()); };
    const Cause causes[] = {
        {std::make_error_code(std::errc::no_such_file_or_directory), "ファイルまたはフォルダが見つかりません"},
        {std::make_error_code(std::errc::permission_denied), "アクセスが拒否されました"},
        {posix(EPERM), "アクセスが拒否されました"},
        {std::make_error_code(std::errc::no_space_on_device), "ディスクの空き容量が足りません"},
#ifdef EDQUOT
        {posix(EDQUOT), "ディスクの空き容量が足りません"},
#endif
        {std::make_error_code(std::errc::read_only_file_system), "読取り専用のファイルシステムです"},
        {std::make_error_code(std::errc::is_a_directory), "ファイルではなくフォルダです"},
        {std::make_error_code(std::errc::not_a_directory), "フォルダではなくファイルです"},
        {std::make_error_code(std::errc::filename_too_long), "ファイル名が長すぎます"},
        {std::make_error_code(std::errc::device_or_resource_busy), "ファイルが他のプログラムで使用中です"},
        {std::make_error_code(std::errc::text_file_busy), "ファイルが他のプログラムで使用中です"},
        {make_error_code(dravik::FileCause::read_only_file), "読取り専用のファイルです"},
        {make_error_code(dravik::FileCause::not_a_file), "通常のファイルではありません"},
        {std::make_error_code(std::errc::not_enough_memory), "メモリが足りません"},
#ifndef _WIN32
        // As the system reports them, too (the system's category holds errno values here).
        {std::error_code(ENOENT, std::system_category()), "ファイルまたはフォルダが見つかりません"},
        {std::error_code(ENOSPC, std::system_category()), "ディスクの空き容量が足りません"},
#endif
        // Anything else keeps the system's own words.
        {std::make_error_code(std::errc::io_error), nullptr},
    };
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.code.message());
        // For a cause without Japanese words the expected text is asked from the code itself,
        // since the wording differs between systems.
        const std::string expected = cause.text ? cause.text : cause.code.message();
        const std::string text = utf8(dravik::sort_failure_message(
            dravik::SortError(dravik::FileOperation::create_output, "/data/out.csv", cause.code)));
        EXPECT_EQ(text, "ソート処理に失敗しました。\r\n/data/out.csv: 書出しファイルを作成できません。 (" +
                            expected + ")");
    }
}

// Failures that are no SortError: memory running out in Japanese words, anything else with the
// words it brings.
TEST(FailureMessage, MemoryRunningOutIsSaidInJapanese) {
    // Here the memory text is a sentence of its own with a full stop; as the cause of a SortError
    // it stands in parentheses without one.
    EXPECT_EQ(utf8(dravik::failure_message(std::bad_alloc())), "ソート処理に失敗しました。\r\nメモリが足りません。");
    EXPECT_EQ(utf8(dravik::failure_message(std::runtime_error("odd"))), "ソート処理に失敗しました。\r\nodd");
}

}  // namespace
