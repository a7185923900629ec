// dravik-cli run as a child process, the way scripts use it.

#include <test_support.hpp>

#include <dravik/engine/codepage.hpp>
#include <dravik/engine/sort.hpp>
#include <dravik/engine/text.hpp>
#include <dravik/pattern/entry_points.hpp>
#include <dravik/window/texts.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#endif

namespace dravik {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::string records;    // standard output's bytes as they came
    std::string err_bytes;  // standard error's bytes as they came
};

// The UTF-8 text of what dravik-cli wrote to a file, lines ending in LF. On Windows it writes
// code page 932 there, which a Japanese console and Windows programs read, with CR LF; elsewhere
// UTF-8 with LF.
std::string console_text(const std::string& bytes) {
#ifdef _WIN32
    std::u16string text;
    cp932().decode(bytes, text);
    std::string lines = testing::utf8(text);
    for (std::size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at))
        lines.erase(at, 1);
    return lines;
#else
    return bytes;
#endif
}

constexpr std::string_view help_hint = "使い方は 'dravik-cli --help' で表示します。\n";

// Whether every line of `err` is a progress line, its phase named as the window names it.
bool only_progress_lines(std::string_view err) {
    for (std::size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
        const std::string_view line = err.substr(at);
        if (!line.starts_with("読込み ") && !line.starts_with("並べ替え ") && !line.starts_with("書出し "))
            return false;
        if (err.find('\n', at) == std::string_view::npos) return false;
    }
    return true;
}

class Console : public ::testing::Test {
protected:
    // Runs dravik-cli; `input`, when given, is its standard input.
    Outcome run(std::vector<std::string> arguments,
                std::optional<std::string_view> input = std::nullopt) const {
        arguments.insert(arguments.begin(), DRAVIK_CLI_PATH);
        Outcome result;
        const auto out_path = output_dir / "stdout";
        const auto err_path = output_dir / "stderr";
        const auto in_path = output_dir / "stdin";
        if (input) write_file(in_path, *input);
        const auto status =
            testing::run_program(arguments, out_path, err_path, input ? in_path : std::filesystem::path());
        if (!status) {
            ADD_FAILURE() << "dravik-cli did not start or did not exit normally";
            return result;
        }
        result.status = *status;
        result.records = read_file(out_path);
        result.out = console_text(result.records);
        result.err_bytes = read_file(err_path);
        result.err = console_text(result.err_bytes);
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
    for (const char* line : {"読込み 100%\n", "並べ替え 100%\n", "書出し 100%\n"})
        EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
    EXPECT_TRUE(only_progress_lines(result.err)) << result.err;
    EXPECT_EQ(read_file(dir / "out.csv"), "a,1\r\nb,2\r\n\x83\x66,9\r\n");
}

// A file larger than the memory given is sorted through scratch files in the folder given, with
// the bytes of the sort in memory, its passes reported; a scratch folder that is not there fails
// the job, naming the folder.
TEST_F(Console, MemoryBudgetAndScratchFolder) {
    std::string input;
    for (int r = 0; r < 40000; ++r) input += std::to_string((r * 7919) % 40000) + ",\x83\x66" + std::to_string(r) + "\r\n";
    write_file(dir / "in.csv", input);
    const Outcome in_memory = run({"-k1", "-o", path("memory.csv"), path("in.csv")});
    ASSERT_EQ(in_memory.status, 0) << in_memory.err;
    const Outcome bounded = run({"--progress", "--memory", "1M", "--temp-dir", output_dir.path().string(), "-k1",
                                 "-o", path("bounded.csv"), path("in.csv")});
    EXPECT_EQ(bounded.status, 0) << bounded.err;
    for (const char* line : {"読込み 100%\n", "並べ替え (1/", "並べ替え (2/", "書出し 100%\n"})
        EXPECT_NE(bounded.err.find(line), std::string::npos) << bounded.err;
    EXPECT_TRUE(read_file(dir / "bounded.csv") == read_file(dir / "memory.csv"));

    const Outcome missing = run({"--memory", "1M", "--temp-dir", path("missing"), "-k1", "-o", path("x.csv"),
                                 path("in.csv")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.starts_with("ソート処理に失敗しました。\n" + path("missing") + ": 作業ファイルを作成できません。"))
        << missing.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"bounded.csv", "in.csv", "memory.csv"}));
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
    // The version box's text, from the one version the build sets.
    EXPECT_EQ(version.out, dravik::text::to_utf8(dravik::program_version_text()) + "\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(Console, WrongArgumentsAreUsageErrorsInJapanese) {
    const struct {
        std::vector<std::string> arguments;
        std::string problem;
    } cases[] = {
        {{}, "抽出パターンファイルが指定されていません。"},
        {{"a.ptn", "b.ptn"}, "抽出パターンファイルは 1 つだけ指定してください。"},
        {{"--sort", "a.ptn"}, "'--sort' というオプションはありません。"},
        {{"-x"}, "'-x' というオプションはありません。"},
        {{"--", "--help", "a.ptn"}, "抽出パターンファイルは 1 つだけ指定してください。"},
        {{"-k"}, "オプション '-k' には値が必要です。"},
    };
    for (const auto& c : cases) {
        const Outcome result = run(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "dravik-cli: " + c.problem + "\n" + std::string(help_hint));
    }
}

// Messages redirected to a file are text files of the system: CR LF on Windows, LF elsewhere.
TEST_F(Console, RedirectedMessagesEndTheirLinesAsTheSystemsTextFiles) {
    write_file(dir / "in.txt", "b\r\na\r\n");
    const std::vector<std::string> cases[] = {
        {"-k1,0", "-k3,0", "-o", path("out.txt"), path("in.txt")},  // a refusal of two lines
        {"-k"},                                                     // a usage error
        {"--progress", "-k1,1", "-o", path("out.txt"), path("in.txt")},
    };
    for (const auto& arguments : cases) {
        const Outcome result = run(arguments);
        const std::string& bytes = result.err_bytes;
        ASSERT_NE(bytes.find('\n'), std::string::npos) << result.err;
        for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
#ifdef _WIN32
            EXPECT_TRUE(at > 0 && bytes[at - 1] == '\r') << "LF without CR at " << at << ": " << result.err;
#else
            EXPECT_FALSE(at > 0 && bytes[at - 1] == '\r') << "CR LF at " << at << ": " << result.err;
#endif
        }
    }
}

// A single name is a pattern file; a file that holds no pattern line (records, an empty file)
// is said not to be one, with the options form to sort it.
TEST_F(Console, ASingleFileThatIsNoPatternIsSaidNotToBeOne) {
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"data.csv", std::string(unsorted_csv)},
        {"data.txt", "0003zz\r\n0001bb\r\n"},
        {"empty.ptn", ""},
    };
    for (const auto& c : cases) {
        write_file(dir / c.name, c.content);
        const Outcome result = run({path(c.name)});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "dravik-cli: " + path(c.name) +
                                  " は抽出パターンファイルではありません (READFILE= などの行がありません)。\n"
                                  "ファイルを並べ替えるには、キーをオプションで指定してください:\n"
                                  "  dravik-cli -k キー [-k キー [-k キー]] [-t csv|text] [--header] "
                                  "[-o 書出しファイル] 読込みファイル\n" +
                                  std::string(help_hint));
        EXPECT_EQ(read_file(dir / c.name), c.content);
        std::filesystem::remove(dir / c.name);
        EXPECT_EQ(files(), std::vector<std::string>{});
    }
    // A pattern with no more than its end marker is still one, refused by the sort's checks.
    const Outcome marker_only = run({pattern("[WRITEPATTERN]\r\n")});
    EXPECT_EQ(marker_only.status, 1);
    EXPECT_EQ(marker_only.err, "読込むファイルを指定してください。\n");
}

// A ".txt" name makes the keys TEXT keys; for a file whose fields are separated, say so and how
// to sort it as CSV.
TEST_F(Console, ATextKeyErrorOnATxtFileWithSeparatorsTellsHowToSortItAsCsv) {
    const std::string hint =
        " は名前が .txt で終わるので、TEXT (固定長) として扱いました。コンマやタブで区切られた"
        "ファイルなら、-t csv を指定すると CSV として並べ替えます。\n";
    const std::string text_key =
        "dravik-cli: オプション '-k': キー '2': TEXT のキーは 位置,長さ[:フラグ] (バイト単位) です。\n";
    const struct {
        std::vector<std::string> options;
        const char* name;
        std::string content;
        bool hinted;
    } cases[] = {
        {{"-k", "2"}, "data.txt", "name,amount\r\nb,2\r\n", true},
        {{"-k", "2"}, "DATA.TXT", "name\tamount\r\nb\t2\r\n", true},
        {{"-k", "2"}, "fixed.txt", "0003zz\r\n0001bb\r\n", false},  // no separator
        {{"-t", "text", "-k", "2"}, "data.txt", "name,amount\r\n", false},  // TEXT was asked for
        {{"-k", "2"}, "missing.txt", "", false},
    };
    for (const auto& c : cases) {
        if (std::string_view(c.name) != "missing.txt") write_file(dir / c.name, c.content);
        std::vector<std::string> arguments = c.options;
        arguments.push_back(path(c.name));
        const Outcome result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, text_key + (c.hinted ? path(c.name) + hint : "") + std::string(help_hint)) << c.name;
        std::filesystem::remove(dir / c.name);
    }
    // As told: the same file sorts as CSV.
    write_file(dir / "data.txt", "b,2\r\na,1\r\n");
    const Outcome as_csv = run({"-t", "csv", "-k", "2", path("data.txt")});
    EXPECT_EQ(as_csv.status, 0) << as_csv.err;
    EXPECT_EQ(as_csv.records, "a,1\r\nb,2\r\n");
}

TEST_F(Console, NameAfterDoubleDashMayBeginWithADash) {
    write_file(dir / "in.csv", unsorted_csv);
    write_file(dir / "-job.ptn", "READFILE=" + path("in.csv") + "\r\nWRITEFILE=" + path("out.csv"));
    const testing::CurrentDir here(dir.path());
    const Outcome result = run({"--", "-job.ptn"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "out.csv"), "a,1\r\nb,2\r\n\x83\x66,9\r\n");
}

// The options form against the pattern form on the same settings: the same output, byte for
// byte, whatever the key types and folds do.
TEST_F(Console, OptionsFormSortsAsThePatternFormWithTheSameSettings) {
    struct Case {
        const char* input;
        std::vector<std::string> options;
        std::string pattern_lines;  // behind READFILE=, before WRITEFILE=
    };
    const std::string csv_records =
        "name,kind,date,amount\r\nb,\x83\x4a\x83\x69,2024/01/05,10\r\nA,\x82\xa9\x82\xc8,2023/12/31,9\r\n"
        "a,\xb6\xc5,2024/1/5,-3\r\nc,kana,x,10.5\r\nB,\x83\x4a\x83\x69,2024/01/05,010\r\n";
    const std::string text_records = "0003zzB\r\n0001bbA\r\n0002aaC\r\n0001aaB\r\n";
    const Case cases[] = {
        {"in.csv", {"-k", "4:rn"},
         "\r\nREADFILETYPE=1\r\nITEM000=     4,      ,01,\r\nITEM001=      ,      ,00,\r\n"
         "ITEM002=      ,      ,00,\r\nKEYTYPE000=1\r\n"},
        {"in.csv", {"--header", "--key=3:d", "-k1:f"},
         "\r\nREADFILETYPE=1\r\nHYOUDAI=1\r\nITEM000=     3,      ,00,\r\nITEM001=     1,      ,00,\r\n"
         "ITEM002=      ,      ,00,\r\nKEYTYPE000=2\r\nKEYFOLD001=4\r\n"},
        {"in.csv", {"-k2:wh", "-k", "1:r", "--encoding", "utf-8"},
         "\r\nREADFILETYPE=1\r\nITEM000=     2,      ,00,\r\nITEM001=     1,      ,01,\r\n"
         "ITEM002=      ,      ,00,\r\nKEYFOLD000=3\r\nENCODING=1\r\n"},
        {"in.txt", {"-k5,2", "-k1,4:r", "-k7,1"},
         "\r\nREADFILETYPE=0\r\nITEM000=     5,     2,00,\r\nITEM001=     1,     4,01,\r\n"
         "ITEM002=     7,     1,00,\r\n"},
        {"in.txt", {"-t", "csv", "-k1"},
         "\r\nREADFILETYPE=1\r\nITEM000=     1,      ,00,\r\nITEM001=      ,      ,00,\r\n"
         "ITEM002=      ,      ,00,\r\n"},
        // Natural and kana order, equal keys in file order, duplicates removed; a field by its
        // name in the header line.
        {"in.csv", {"-k4:v", "-s", "-k1:fr"},
         "\r\nREADFILETYPE=1\r\nITEM000=     4,      ,00,\r\nITEM001=     1,      ,01,\r\n"
         "ITEM002=      ,      ,00,\r\nKEYTYPE000=3\r\nKEYFOLD001=4\r\nSTABLE=1\r\n"},
        {"in.csv", {"--header", "-k", "kind:kw", "--unique"},
         "\r\nREADFILETYPE=1\r\nHYOUDAI=1\r\nITEM000=     2,      ,00,\r\nITEM001=      ,      ,00,\r\n"
         "ITEM002=      ,      ,00,\r\nKEYTYPE000=4\r\nKEYFOLD000=1\r\nUNIQUE=1\r\n"},
    };
    for (const Case& c : cases) {
        const std::string input = c.input;
        write_file(dir / input, input == "in.csv" ? csv_records : text_records);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-o", path("options.out"), path(input)});
        const Outcome options = run(arguments);
        EXPECT_EQ(options.status, 0) << options.err;
        EXPECT_EQ(options.err, "");
        const Outcome from_pattern = run({pattern("READFILE=" + path(input) + c.pattern_lines +
                                                  "WRITEFILE=" + path("pattern.out") +
                                                  "\r\n[WRITEPATTERN]\r\n")});
        EXPECT_EQ(from_pattern.status, 0) << from_pattern.err;
        EXPECT_EQ(read_file(dir / "options.out"), read_file(dir / "pattern.out")) << c.pattern_lines;
        EXPECT_EQ(read_file(dir / input).size(), (input == "in.csv" ? csv_records : text_records).size());
    }
}

// --check writes nothing and tells by its status whether the input is in the keys' order, the
// message naming the first line out of order; in both forms, from standard input too.
TEST_F(Console, CheckTellsWhetherTheInputIsInOrder) {
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> options;
        bool from_standard_input;
        int status;
        std::string line;  // of the message, after the input's name
    };
    const std::string out_of_order = " 行目のレコードが並べ替えの順になっていません。\n";
    const Case cases[] = {
        {"sorted", "a\r\nb\r\nb\r\nc\r\n", {"-k1"}, false, 0, ""},
        {"unsorted", "a\r\nc\r\nb\r\na\r\n", {"-k1"}, false, 3, "3" + out_of_order},
        {"equal keys with --unique", "a\r\nb\r\nb\r\nc\r\n", {"-k1", "-u"}, false, 3, "3" + out_of_order},
        {"no equal keys with --unique", "a\r\nb\r\nc\r\n", {"-u", "-k1"}, false, 0, ""},
        {"the header stays out", "z\r\na\r\nb\r\n", {"--header", "-k1"}, false, 0, ""},
        {"lines counted with the header", "z\r\nb\r\na\r\n", {"--header", "-k1"}, false, 3, "3" + out_of_order},
        {"in natural order", "a9\r\na10\r\n", {"-k1:v"}, false, 0, ""},
        {"not in text order", "a9\r\na10\r\n", {"-k1"}, false, 3, "2" + out_of_order},
        {"descending", "b\r\na\r\n", {"-k1:r"}, false, 0, ""},
        {"from standard input", "b\r\na\r\n", {"-k1"}, true, 3, "2" + out_of_order},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "in.csv", c.input);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.begin(), "--check");
        if (!c.from_standard_input) arguments.push_back(path("in.csv"));
        const Outcome result =
            run(arguments, c.from_standard_input ? std::optional<std::string_view>(c.input) : std::nullopt);
        EXPECT_EQ(result.status, c.status);
        const std::string name = c.from_standard_input ? "標準入力" : path("in.csv");
        EXPECT_EQ(result.err, c.line.empty() ? "" : name + ": " + c.line);
        EXPECT_EQ(result.records, "") << "nothing written";
        EXPECT_EQ(files(), std::vector<std::string>{"in.csv"});
        EXPECT_EQ(read_file(dir / "in.csv"), c.input);
    }
    // The pattern form: the pattern's input in the pattern's order; its output is not written.
    write_file(dir / "in.csv", "b,1\r\na,2\r\n");
    const std::string job = pattern("READFILE=" + path("in.csv") + "\r\nWRITEFILE=" + path("out.csv") +
                                    "\r\nITEM000=     2,      ,00,\r\n[WRITEPATTERN]\r\n");
    const Outcome in_order = run({"--check", job});
    EXPECT_EQ(in_order.status, 0) << in_order.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.csv"));
    write_file(dir / "job.ptn", "READFILE=" + path("in.csv") + "\r\nITEM000=     1,      ,00,\r\n[WRITEPATTERN]\r\n");
    const Outcome unsorted = run({job, "--check"});
    EXPECT_EQ(unsorted.status, 3);
    EXPECT_NE(unsorted.err.find(path("in.csv") + ": 2" + out_of_order), std::string::npos) << unsorted.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "tmp.txt"));
}

// A "CSV" field named by its text in the header line, decoded as the file's keys are; a name
// that is missing or there twice is a usage error that names it.
TEST_F(Console, FieldsByTheirNameInTheHeaderLine) {
    // 金額,コード,金額
    const std::string header = "\x8B\xE0\x8A\x7A,\x83\x52\x81\x5B\x83\x68,\x8B\xE0\x8A\x7A\r\n";
    write_file(dir / "in.csv", header + "b,2,x\r\na,10,y\r\n");
    const Outcome found = run({"--header", "-k", "コード:n", "-o", path("out.csv"), path("in.csv")});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(read_file(dir / "out.csv"), header + "b,2,x\r\na,10,y\r\n");
    const Outcome twice = run({"--header", "-k", "金額", "-o", path("out.csv"), path("in.csv")});
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.err, "dravik-cli: オプション '-k': 表題行に項目 '金額' が 2 つあります。\n" + std::string(help_hint));
    const Outcome missing = run({"--header", "-k1", "-k", "名前:r", path("in.csv")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "dravik-cli: オプション '-k': 表題行に項目 '名前' がありません。\n" + std::string(help_hint));
    EXPECT_EQ(missing.records, "");
    // A UTF-8 file, from standard input: the name is read in UTF-8 after the byte order mark.
    const std::string utf8_input = "\xEF\xBB\xBFid,\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x89\r\nx,b\r\ny,a\r\n";
    const Outcome from_pipe = run({"--header", "-k", "コード"}, utf8_input);
    EXPECT_EQ(from_pipe.status, 0) << from_pipe.err;
    EXPECT_EQ(from_pipe.records, "\xEF\xBB\xBFid,\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x89\r\ny,a\r\nx,b\r\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"in.csv", "out.csv"}));
}

// With --progress the program also says how many values the number and date keys could not
// read (the header line left out) and, removing duplicates, how many records went.
TEST_F(Console, ProgressCountsUnreadableValuesAndRemovedRecords) {
    write_file(dir / "in.csv", "amount,date\r\n10,2024/1/1\r\nx,2024/1/1\r\n10,2024/2/30\r\n10,2024/1/1\r\n");
    const Outcome result = run({"--progress", "--header", "-u", "-k1:n", "-k2:d", "-o", path("out.csv"), path("in.csv")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "out.csv"), "amount,date\r\n10,2024/1/1\r\n10,2024/2/30\r\nx,2024/1/1\r\n");
    const std::size_t counts = result.err.find("読込み 100%\n@1: 数値として読めない値 1件\n@2: 日付として読めない値 1件\n");
    EXPECT_NE(counts, std::string::npos) << result.err;
    EXPECT_TRUE(result.err.ends_with("書出し 100%\n重複するレコードを1件除きました。\n")) << result.err;
    const Outcome quiet = run({"-u", "-k1:n", "-o", path("out.csv"), path("in.csv")});
    EXPECT_EQ(quiet.err, "") << "nothing without --progress";
}

// Records keep every byte, CR LF and 0x1A among them, on their way through the standard streams.
TEST_F(Console, StandardInputAndOutput) {
    const std::string unsorted = "id,x\r\nb,\x1a\r\n\x83\x66,9\nc,\x1a\x1a\r\na,1\r\n";
    const std::string sorted = "id,x\r\na,1\r\nb,\x1a\r\nc,\x1a\x1a\r\n\x83\x66,9\r\n";
    write_file(dir / "in.csv", unsorted);
    struct Case {
        std::vector<std::string> arguments;
        bool from_standard_input;
        bool to_standard_output;
    };
    const Case cases[] = {
        {{"--header", "-k1"}, true, true},
        {{"-k1", "--header", "-"}, true, true},
        {{"--header", "-k1", "-o", path("out.csv")}, true, false},
        {{"--header", "-k1", path("in.csv")}, false, true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "out.csv");
        const Outcome result =
            run(c.arguments, c.from_standard_input ? std::optional<std::string_view>(unsorted) : std::nullopt);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(c.to_standard_output ? result.records : read_file(dir / "out.csv"), sorted);
        if (c.to_standard_output) {
            EXPECT_EQ(files(), std::vector<std::string>{"in.csv"});
        }
        EXPECT_EQ(read_file(dir / "in.csv"), unsorted);
    }
}

TEST_F(Console, EmptyStandardInputGivesEmptyOutput) {
    const Outcome result = run({"-k1"}, "");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.records, "");
}

#ifdef __linux__
// A full device stands for a full disk or a reader gone away.
TEST_F(Console, StandardOutputThatCannotBeWrittenFailsWithTwo) {
    write_file(dir / "in.csv", unsorted_csv);
    const auto err_path = output_dir / "stderr";
    const auto status = testing::run_program({DRAVIK_CLI_PATH, "-k1", path("in.csv")}, "/dev/full", err_path);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 2);
    EXPECT_TRUE(read_file(err_path).starts_with("ソート処理に失敗しました。\n標準出力: 書き出せません。"))
        << read_file(err_path);
}
#endif

#ifdef _WIN32
// Killed while it writes (TerminateProcess, as "taskkill /F" does), dravik-cli leaves nothing
// beside the files it writes, to another file and in place: its result is marked for deletion
// until its rename. Each file holds its old content or the complete result.
TEST_F(Console, KilledDuringTheWriteLeavesNothingBehind) {
    std::string records;
    for (unsigned r = 0; records.size() < (std::size_t{6} << 20); ++r)
        records += std::to_string(r * 2654435761u % 1000003u) + ",record " + std::to_string(r) + "\r\n";
    write_file(dir / "big.csv", records);
    const std::string old_output = "old\r\n";
    write_file(dir / "out.csv", old_output);
    for (const std::string output : {"out.csv", "big.csv"}) {
        SCOPED_TRACE(output);
        testing::StartedProgram program({DRAVIK_CLI_PATH, "-k1", "-o", path(output), path("big.csv")},
                                        output_dir / "stdout", output_dir / "stderr");
        // Until the temporary result appears beside the output, the write under way.
        const std::string prefix = "." + output + ".dravik-";
        bool seen = false;
        for (int wait = 0; wait < 60000 && !seen; ++wait) {
            for (const std::string& name : files()) seen = seen || name.starts_with(prefix);
            if (!seen) Sleep(1);
        }
        program.kill();
        program.wait();
        ASSERT_TRUE(seen) << "no temporary result appeared";
        EXPECT_EQ(files(), (std::vector<std::string>{"big.csv", "out.csv"}));
        const std::string input_now = read_file(dir / "big.csv");
        EXPECT_TRUE(input_now == records || (output == "big.csv" && input_now.size() == records.size()));
        const std::string output_now = read_file(dir / "out.csv");
        EXPECT_TRUE(output_now == old_output || output_now.size() == records.size());
    }
}
#endif

#ifdef __linux__
// A copy of standard input stands for it as the input file. While it is there only its user may
// read it; stopped while it is read, as Ctrl+C, a kill or a closed terminal stop the program,
// nothing of it stays.
TEST_F(Console, StandardInputCopyIsPrivateAndGoesWhenTheProgramIsStopped) {
    const auto scratch = output_dir / "tmp";
    std::filesystem::create_directory(scratch);
    const auto pipe = output_dir / "pipe";
    const std::string part = std::string(100000, 'x') + "\r\n";
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // The writer first (a reader held meanwhile), so that the program's opening never waits.
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        testing::StartedProgram program({DRAVIK_CLI_PATH, "-k1"}, output_dir / "stdout", output_dir / "stderr",
                                        pipe, {"TMPDIR=" + scratch.string()});
        ::close(reader);
        ASSERT_EQ(::write(writer, part.data(), part.size()), static_cast<ssize_t>(part.size()));
        // The copy's folder, and what it holds once the part is in.
        std::vector<std::filesystem::path> folders;
        for (int wait = 0; wait < 10000 && folders.empty(); ++wait) {
            for (const auto& entry : std::filesystem::directory_iterator(scratch)) folders.push_back(entry.path());
            if (folders.empty()) ::usleep(1000);
        }
        ASSERT_EQ(folders.size(), 1u);
        ::usleep(100000);
        EXPECT_EQ(std::filesystem::status(folders[0]).permissions(), std::filesystem::perms::owner_all);
        for (const auto& entry : std::filesystem::directory_iterator(folders[0]))
            EXPECT_EQ(entry.status().permissions(),
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
                << entry.path();
        program.send(signal);
        EXPECT_EQ(program.wait(), std::nullopt) << "ended by the signal";
        ::close(writer);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch))
            left.push_back(entry.path().string());
        EXPECT_EQ(left, std::vector<std::string>{});
        std::filesystem::remove(pipe);
    }
}

// A run killed outright (SIGKILL) leaves its private folder, empty; the next run removes the
// folders that killed runs of its user left, and no other.
TEST_F(Console, FoldersOfKilledRunsGoWithTheNextRun) {
    const auto scratch = output_dir / "tmp";
    std::filesystem::create_directory(scratch);
    std::set<std::string> removed{"dravik-cli-abc123", "dravik-cli-XYZ789"};
    std::set<std::string> kept{"dravik-cli-held00", "dravik-cli-abc12", "dravik-cli-abc1234", "other-abc123"};
    for (const std::string& name : removed) std::filesystem::create_directory(scratch / name);
    for (const std::string& name : kept) std::filesystem::create_directory(scratch / name);
    write_file(scratch / "dravik-cli-XYZ789" / "output", "a result");
    write_file(scratch / "dravik-cli-file00", "a file");
    kept.insert("dravik-cli-file00");
    if (::geteuid() == 0) {
        std::filesystem::create_directory(scratch / "dravik-cli-nobody");
        ASSERT_EQ(::chown((scratch / "dravik-cli-nobody").c_str(), 65534, 65534), 0);
        kept.insert("dravik-cli-nobody");
    }
    // A running one holds its folder locked: here a child process.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int folder = ::open((scratch / "dravik-cli-held00").c_str(), O_RDONLY | O_DIRECTORY);
        const bool held = folder >= 0 && ::flock(folder, LOCK_EX) == 0;
        (void)!::write(ready[1], held ? "1" : "0", 1);
        char end = 0;
        (void)!::read(release[0], &end, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char held = '0';
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, '1');

    // A killed run first, then one that runs to its end.
    testing::StartedProgram killed({DRAVIK_CLI_PATH, "-k1"}, output_dir / "stdout", output_dir / "stderr",
                                   "/dev/zero", {"TMPDIR=" + scratch.string()});
    ::usleep(200000);
    killed.kill();
    killed.wait();
    write_file(output_dir / "stdin", "b\r\na\r\n");
    const auto status = testing::run_program({DRAVIK_CLI_PATH, "-k1"}, output_dir / "stdout", output_dir / "stderr",
                                             output_dir / "stdin", {"TMPDIR=" + scratch.string()});
    ::close(release[1]);
    ::close(ready[0]);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(status, std::optional<int>(0)) << read_file(output_dir / "stderr");
    EXPECT_EQ(read_file(output_dir / "stdout"), "a\r\nb\r\n");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, kept);
}

// Standard input that would fill the file system of the temporary folder is refused before it
// does: the copy stops, leaving room for the sorted result and a margin, says so naming the
// folder, and goes. Here the folder is a small file system of its own (as root).
TEST_F(Console, StandardInputThatWouldFillTheTemporaryFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file system of its own needs the superuser";
    const auto scratch = output_dir / "tmp";
    std::filesystem::create_directory(scratch);
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    const testing::ChildEnd end = testing::run_in_child([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", scratch.c_str(), "tmpfs", 0, "size=192m") != 0)
            return 125;
        std::atomic<bool> done{false};
        std::uint64_t least_free = UINT64_MAX;
        std::thread watch([&] {
            while (!done) {
                struct statvfs file_system {};
                if (::statvfs(scratch.c_str(), &file_system) == 0)
                    least_free = std::min<std::uint64_t>(least_free, std::uint64_t{file_system.f_bavail} * file_system.f_frsize);
                ::usleep(200);
            }
        });
        const auto status = testing::run_program({DRAVIK_CLI_PATH, "-k1"}, output_dir / "stdout", output_dir / "stderr",
                                                 "/dev/zero", {"TMPDIR=" + scratch.string()});
        done = true;
        watch.join();
        if (status != std::optional<int>(2)) return 2;
        if (least_free < 100 * mib) return 4;
        if (read_file(output_dir / "stderr") !=
            "ソート処理に失敗しました。\n標準入力: 一時フォルダ " + scratch.string() +
                " に保存できません。 (ディスクの空き容量が足りません)\n")
            return 3;
        return std::filesystem::is_empty(scratch) ? 0 : 5;
    });
    if (end.exit_code == 125) GTEST_SKIP() << "no file system of its own here";
    EXPECT_EQ(end.exit_code, 0) << "2: not refused, 3: another message, 4: the file system filled up, 5: something left";
    EXPECT_EQ(read_file(output_dir / "stdout"), "");
}
#endif

#ifdef _WIN32
// The next run removes the private folders that killed runs left (TerminateProcess leaves one,
// empty), with what they hold, but not one that a running one holds open.
TEST_F(Console, FoldersOfKilledRunsGoWithTheNextRun) {
    const auto scratch = output_dir / "tmp";
    std::filesystem::create_directory(scratch);
    for (const char* name : {"dravik-cli-123", "dravik-cli-456", "dravik-cli-789", "dravik-cli-x1", "other-123"})
        std::filesystem::create_directory(scratch / name);
    write_file(scratch / "dravik-cli-456" / "output", "a result");
    HANDLE running = CreateFileW((scratch / "dravik-cli-789").c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);
    write_file(output_dir / "stdin", "b\r\na\r\n");
    const auto status = testing::run_program({DRAVIK_CLI_PATH, "-k1"}, output_dir / "stdout", output_dir / "stderr",
                                             output_dir / "stdin", {"TMP=" + scratch.string(), "TEMP=" + scratch.string()});
    CloseHandle(running);
    EXPECT_EQ(status, std::optional<int>(0)) << console_text(read_file(output_dir / "stderr"));
    EXPECT_EQ(read_file(output_dir / "stdout"), "a\r\nb\r\n");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"dravik-cli-789", "dravik-cli-x1", "other-123"}));
}
#endif

// A temporary folder that cannot be made is named.
TEST_F(Console, TemporaryFolderThatCannotBeMadeIsNamed) {
    const std::string missing = path("no folder");
    write_file(output_dir / "stdin", "b\r\na\r\n");
    const auto status = testing::run_program({DRAVIK_CLI_PATH, "-k1"}, output_dir / "stdout", output_dir / "stderr",
                                             output_dir / "stdin", {"TMPDIR=" + missing, "TMP=" + missing});
    EXPECT_EQ(status, std::optional<int>(2));
    EXPECT_TRUE(console_text(read_file(output_dir / "stderr"))
                    .starts_with("ソート処理に失敗しました。\n" + missing + ": 一時フォルダを作成できません。"))
        << console_text(read_file(output_dir / "stderr"));
}

// A reader that stops early (`dravik-cli -k1 big.csv | head -1`) is no failure to report: the
// program ends quietly with a status that is not 0, and leaves nothing behind.
TEST_F(Console, AReaderThatClosesThePipeEarlyEndsTheProgramQuietly) {
    // Far more than a pipe holds, so that the program still writes once the reader has gone.
    std::string records;
    for (int i = 0; i < 60000; ++i) records += std::to_string(1000000 - i) + ",some record\r\n";
    write_file(dir / "big.csv", records);
    const TempDir scratch;
    const testing::ProgramsTemporaryFolder temporary(scratch.path());
    const auto err_path = output_dir / "stderr";
    const std::string first = "1000000,some record\r\n";
    struct Case {
        std::vector<std::string> arguments;
        bool from_standard_input;
    };
    const Case cases[] = {
        {{DRAVIK_CLI_PATH, "-k", "1", path("big.csv")}, false},
        {{DRAVIK_CLI_PATH, "--progress", "-k1"}, true},
    };
    for (const Case& c : cases) {
        const testing::PipedRun run = testing::run_program_into_closing_pipe(
            c.arguments, first.size(), err_path, c.from_standard_input ? dir / "big.csv" : std::filesystem::path());
        ASSERT_TRUE(run.status) << "dravik-cli did not start or did not exit normally";
        EXPECT_EQ(*run.status, 2);
        EXPECT_EQ(run.taken, first);
        const std::string err = console_text(read_file(err_path));
        EXPECT_TRUE(only_progress_lines(err)) << err;
        if (c.arguments[1] != "--progress") {
            EXPECT_EQ(err, "");
        }
        EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "a temporary file left behind";
        EXPECT_EQ(files(), std::vector<std::string>{"big.csv"});
    }
}

TEST_F(Console, OptionsFormSortsInPlaceWithoutDravikTmp) {
    const testing::CurrentDir here(dir.path());
    for (const std::string& output : {path("in.csv"), std::string("in.csv")}) {
        write_file(dir / "in.csv", unsorted_csv);
        const Outcome result = run({"-k1", "-o", output, "in.csv"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(dir / "in.csv"), "a,1\r\nb,2\r\n\x83\x66,9\r\n");
        EXPECT_EQ(files(), std::vector<std::string>{"in.csv"});
    }
}

TEST_F(Console, SavedPatternLoadsBackToTheSameSettings) {
    write_file(dir / "in.csv", unsorted_csv);
    const Outcome result = run({"-k2:rn", "-k1:whf", "--header", "--encoding=utf-8", "-o",
                                path("out.csv"), "--save-pattern", path("saved.ptn"), path("in.csv")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    Fields loaded;
    prc_readpattern(dir / "saved.ptn", loaded);
    Fields expected;
    expected.input_file = text::from_utf8(path("in.csv"));
    expected.output_file = text::from_utf8(path("out.csv"));
    expected.type_index = type_csv_index;
    expected.header = 1;
    expected.key_start = {u"2", u"1", u""};
    expected.key_length = {u"", u"", u""};
    expected.key_order = {1, 0, 0};
    expected.key_type = {key_type_number, key_type_text, key_type_text};
    expected.key_fold = {0, fold_width | fold_kana | fold_case, 0};
    expected.encoding = encoding_utf8;
    EXPECT_TRUE(loaded == expected) << testing::utf8(loaded.input_file);

    // The saved pattern sorts the same way.
    const std::string by_options = read_file(dir / "out.csv");
    std::filesystem::remove(dir / "out.csv");
    EXPECT_EQ(run({path("saved.ptn")}).status, 0);
    EXPECT_EQ(read_file(dir / "out.csv"), by_options);
}

TEST_F(Console, OptionsFormRefusesAsTheWindowDoes) {
    write_file(dir / "in.txt", "b\r\na\r\n");
    const Outcome result = run({"-k1,0", "-k3,0", "-o", path("out.txt"), path("in.txt")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, length_refusal);
    EXPECT_EQ(files(), std::vector<std::string>{"in.txt"});
}

TEST_F(Console, OptionMistakesExitWithTwoAndNameTheOption) {
    write_file(dir / "in.csv", unsorted_csv);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"-o", path("out.csv"), path("in.csv")},
         "並べ替えのオプション (-k, -t, -o, --header, --encoding, -s, -u) には、オプション '-k' が必要です。"},
        {{"-k2:nd", path("in.csv")},
         "オプション '-k': キー '2:nd': 'n' と 'd' は同時に指定できません (n d v k はどれか 1 つだけです)。"},
        {{"--check", "-k1", "-o", path("out.csv"), path("in.csv")},
         "オプション '--check' は何も書き出さないので、-o や --save-pattern とは一緒に指定できません。"},
        {{"-k1", "--save-pattern", path("p.ptn"), path("in.csv")},
         "オプション '--save-pattern' には読込みファイルと -o が必要です (抽出パターンに両方の名前を保存します)。"},
    };
    for (const Case& c : cases) {
        const Outcome result = run(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "dravik-cli: " + c.message + "\n" + std::string(help_hint));
        EXPECT_EQ(files(), std::vector<std::string>{"in.csv"});
    }
}

}  // namespace
}  // namespace dravik
