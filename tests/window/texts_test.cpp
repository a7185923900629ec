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

TEST(VersionText, PadsMinorAndRevisionToTwoDigits) {
    EXPECT_EQ(utf8(dravik::program_version_text()),
              "Version 1.02.02");
    EXPECT_EQ(utf8(dravik::version_text(10, 12, 123)), "Version 10.12.123");
    EXPECT_EQ(utf8(dravik::version_text(0, 0, 9)), "Version 0.00.09");
}

}  // namespace

namespace {

TEST(SortFailureMessage, NamesTheFileAndWhatFailed) {
    using dravik::FileOperation;
    const FileOperation operations[] = {
        FileOperation::open_input,    FileOperation::read_input,     FileOperation::input_changed,
        FileOperation::create_output, FileOperation::write_output,   FileOperation::replace_output,
        FileOperation::invalid_key,
    };
    std::set<std::string> second_lines;
    for (const auto operation : operations) {
        const std::string text =
            utf8(dravik::sort_failure_message(dravik::SortError(operation, std::filesystem::path(u"/data/売上.csv"))));
        const std::string head = "ソート処理に失敗しました。\r\n/data/売上.csv: ";
        ASSERT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_EQ(text.find('\n', head.size()), std::string::npos) << "two lines: " << text;
        second_lines.insert(text.substr(head.size()));
    }
    EXPECT_EQ(second_lines.size(), std::size(operations)) << "each operation has its own words";

    const std::string full = utf8(dravik::sort_failure_message(dravik::SortError(
        FileOperation::write_output, "/data/out.csv", std::make_error_code(std::errc::no_space_on_device))));
    EXPECT_EQ(full.rfind("ソート処理に失敗しました。\r\n/data/out.csv: 書出しファイルに書き込めません。 (", 0), 0u)
        << full;
}

}  // namespace
