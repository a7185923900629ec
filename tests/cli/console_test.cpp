// dravik-cli run as a child process, the way scripts use it.

#include <test_support.hpp>

#include <dravik/engine/codepage.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace dravik {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// The UTF-8 text of what dravik-cli wrote to a file. On Windows it writes code page 932 there,
// which a Japanese console and Windows programs read; elsewhere UTF-8.
std::string console_text(const std::string& bytes) {
#ifdef _WIN32
    std::u16string text;
    cp932().decode(bytes, text);
    return testing::utf8(text);
#else
    return bytes;
#endif
}

class Console : public ::testing::Test {
protected:
    Outcome run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), DRAVIK_CLI_PATH);
        Outcome result;
        const auto out_path = output_dir / "stdout";
        const auto err_path = output_dir / "stderr";
        const auto status = testing::run_program(arguments, out_path, err_path);
        if (!status) {
            ADD_FAILURE() << "dravik-cli did not start or did not exit normally";
            return result;
        }
        result.status = *status;
        result.out = console_text(read_file(out_path));
        result.err = console_text(read_file(err_path));
        return result;
    }

    // A pattern file as the window saves it, named after the test's folder.
    std::string pattern(const std::string& body) const {
        const auto path = dir / "job.ptn";
        write_file(path, body);
        return path.string();
    }

    std::string path(std::string_view name) const { return (dir / name).string(); }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    TempDir output_dir;
};

constexpr std::string_view unsorted_csv = "b,2\r\n\x83\x66,9\r\na,1\r\n";
constexpr std::string_view default_name_notice =
    "書き出しファイル名が空白だったのでデフォルトファイル名を設定しました。\n";
constexpr std::string_view length_refusal =
    "ソートキーの長さを指定して下さい。\n"
    "0を指定するとレコード全体がキーになりますが、指定できるのは1項目だけです。\n";

TEST_F(Console, SortsACsvFileThroughAPattern) {
    write_file(dir / "in.csv", unsorted_csv);
    const Outcome result = run({pattern("READFILE=" + path("in.csv") +
                                    "\r\nREADFILETYPE=1\r\nITEM000=     1,      ,00,\r\n"
                                    "ITEM001=      ,      ,00,\r\nWRITEFILE=" +
                                    path("out.csv") + "\r\n[WRITEPATTERN]\r\n")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir / "out.csv"), "a,1\r\nb,2\r\n\x83\x66,9\r\n");
    EXPECT_EQ(read_file(dir / "in.csv"), unsorted_csv);
}

TEST_F(Console, SortsATextFileThroughAPatternWithLfLines) {
    write_file(dir / "in.txt", "H header\r\n0003zz\r\n0001bb\r\n0002aa\r\n0001aa\r\n");
    const Outcome result = run({pattern("READFILE=" + path("in.txt") +
                                    "\nREADFILETYPE=0\nHYOUDAI=1\n"
                                    "ITEM000=     5,     2,00,\nITEM001=     1,     4,00,\n"
                                    "ITEM002=      ,      ,00,\nWRITEFILE=" + path("out.txt"))});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir / "out.txt"), "H header\r\n0001aa\r\n0002aa\r\n0001bb\r\n0003zz\r\n");
}

TEST_F(Console, ReportsTheDefaultOutputNameAndSorts) {
    write_file(dir / "in.csv", unsorted_csv);
    const Outcome result = run({pattern("READFILE=" + path("in.csv") + "\r\nITEM001=      ,      ,00,\r\n")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, default_name_notice);
    EXPECT_EQ(read_file(dir / "tmp.txt"), "a,1\r\nb,2\r\n\x83\x66,9\r\n");
}

TEST_F(Console, ReportsWithProgress) {
    write_file(dir / "in.csv", unsorted_csv);
    const Outcome result = run({"--progress", pattern("READFILE=" + path("in.csv") + "\r\nWRITEFILE=" +
                                                  path("out.csv") + "\r\n")});
    EXPECT_EQ(result.status, 0);
    for (const char* line : {"scan 100%\n", "order 100%\n", "write 100%\n"})
        EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
    EXPECT_EQ(read_file(dir / "out.csv"), "a,1\r\nb,2\r\n\x83\x66,9\r\n");
}

TEST_F(Console, RefusalsExitWithOneAndSortNothing) {
    struct Case {
        std::string body;
        std::string messages;
    };
    const std::string input = "READFILE=" + path("in.txt") + "\r\n";
    const std::string output = "WRITEFILE=" + path("out.txt") + "\r\n";
    const Case cases[] = {
        {"READFILE=\r\n" + output, "読込むファイルを指定してください。\n"},
        {input + "READFILETYPE=0\r\n" + output, std::string(length_refusal)},
        {input + "READFILETYPE=0\r\n", std::string(default_name_notice) + "\n" + std::string(length_refusal)},
        {input + "READFILETYPE=0\r\nITEM000=     1,    -2,00,\r\nITEM001=      ,      ,00,\r\n" + output,
         "ソートキーの長さには0以上の数値を指定して下さい。\n"},
        {input + "ITEM000=  1E10,      ,00,\r\n" + output, "ソートキーの数値が大きすぎます。\n"},
    };
    for (const Case& c : cases) {
        write_file(dir / "in.txt", "b\r\na\r\n");
        const Outcome result = run({pattern(c.body)});
        EXPECT_EQ(result.status, 1) << c.body;
        EXPECT_EQ(result.err, c.messages) << c.body;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(read_file(dir / "in.txt"), "b\r\na\r\n");
        EXPECT_EQ(files(), (std::vector<std::string>{"in.txt", "job.ptn"})) << c.body;
    }
}

TEST_F(Console, MissingInputFileFailsWithTwoAndLeavesNoOutput) {
    const Outcome result = run({pattern("READFILE=" + path("missing.csv") + "\r\nWRITEFILE=" +
                                    path("out.csv") + "\r\n")});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.err.starts_with("ソート処理に失敗しました。\n")) << result.err;
    EXPECT_NE(result.err.find(path("missing.csv")), std::string::npos) << result.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"job.ptn"}));
}

TEST_F(Console, UnwritableOutputFailsWithTwoAndKeepsTheInput) {
    write_file(dir / "in.csv", unsorted_csv);
    const Outcome result = run({pattern("READFILE=" + path("in.csv") + "\r\nWRITEFILE=" +
                                    path("no folder/out.csv") + "\r\n")});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.err.starts_with("ソート処理に失敗しました。\n")) << result.err;
    EXPECT_NE(result.err.find(path("no folder")), std::string::npos) << result.err;
    EXPECT_EQ(read_file(dir / "in.csv"), unsorted_csv);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.csv", "job.ptn"}));
}

TEST_F(Console, MissingPatternFailsWithTwo) {
    std::filesystem::create_directory(dir / "folder.ptn");
    for (const std::string& name : {path("missing.ptn"), path("folder.ptn")}) {
        const Outcome result = run({name});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "抽出パターンファイルが見つかりません\n" + name + "\n");
    }
}

TEST_F(Console, HelpAndVersion) {
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: dravik-cli")) << help.out;
    EXPECT_NE(help.out.find("使い方: dravik-cli"), std::string::npos);
    EXPECT_EQ(help.err, "");

    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Version 1.02.02\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(Console, WrongArgumentsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"a.ptn", "b.ptn"}, {"--sort", "a.ptn"}, {"-x"}, {"--", "--help", "a.ptn"}};
    for (const auto& arguments : cases) {
        const Outcome result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("dravik-cli: ")) << result.err;
        EXPECT_NE(result.err.find("dravik-cli --help"), std::string::npos) << result.err;
    }
}

TEST_F(Console, NameAfterDoubleDashMayBeginWithADash) {
    write_file(dir / "in.csv", unsorted_csv);
    write_file(dir / "-job.ptn", "READFILE=" + path("in.csv") + "\r\nWRITEFILE=" + path("out.csv"));
    const testing::CurrentDir here(dir.path());
    const Outcome result = run({"--", "-job.ptn"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "out.csv"), "a,1\r\nb,2\r\n\x83\x66,9\r\n");
}

}  // namespace
}  // namespace dravik
