#include <dravik/sort_command.hpp>
#include <dravik/version.hpp>

#include <test_support.hpp>

#include <gtest/gtest.h>

#include <string>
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
    EXPECT_EQ(utf8(dravik::version_text(dravik::version_major, dravik::version_minor,
                                        dravik::version_revision)),
              "Version 1.02.02");
    EXPECT_EQ(utf8(dravik::version_text(10, 12, 123)), "Version 10.12.123");
    EXPECT_EQ(utf8(dravik::version_text(0, 0, 9)), "Version 0.00.09");
}

}  // namespace
