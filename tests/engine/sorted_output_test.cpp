// Where the result goes: same-file routes, replacing files safely, and failures that leave
// every file as it was.

#include "engine_test_support.hpp"

#include <dravik/engine/files.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>

namespace {

using namespace dravik::testing;
namespace fs = std::filesystem;
using dravik::EngineHooks;
using dravik::FileOperation;
using dravik::SortError;

// Both constants hold three one-field CRLF records of three bytes each, so the sorted file is as
// long as the unsorted one (9 bytes). A size check could not tell them apart, which is why the
// tests compare contents.
const std::string unsorted = "c\r\na\r\nb\r\n";
const std::string sorted_bytes = "a\r\nb\r\nc\r\n";
// Left at its defaults, which must put the one-field records of `unsorted` into the order of
// `sorted_bytes`.
const Job by_field_1;

// fs::status follows links, so for a link these are the bits of the file it points to. A missing
// file gives perms::unknown instead of an exception, so the comparison fails and the test goes on.
fs::perms permissions(const fs::path& path) { return fs::status(path).permissions(); }

// Runs the job and returns the error it throws.
SortError failure(const fs::path& input, std::u16string_view output, const EngineHooks& hooks = {},
                  const Job& job = by_field_1) {
    // Only SortError is caught. An exception of another type leaves the helper and fails the test
    // through GoogleTest.
    try {
        run(job, input, output, hooks);
    } catch (const SortError& error) {
        return error;
    }
    // ADD_FAILURE records the failure and goes on. FAIL() would not compile here, because it
    // returns without a value and this function must return a SortError.
    ADD_FAILURE() << "the job did not fail";
    // A stand-by value so that the caller's checks can run. The test has already failed by now,
    // even if the caller happens to expect open_input.
    return SortError(FileOperation::open_input, {});
}

struct SameFileCase {
    const char* what;
    std::u16string output;  // "IN" stands for the input's absolute path
};

#ifndef _WIN32  // POSIX permission bits, links and devices
// Each route names in.txt in a different way, and each must end alike: sorted input, same bits, a
// copy in DRAVIK.TMP. A fresh folder per case keeps one route's files from hiding another's
// mistakes.
TEST(SortedOutput, SameFileRoutesReplaceTheInputAndLeaveACopyInDravikTmp) {
    const SameFileCase cases[] = {
        {"empty output", u""},
        {"spaces only", u"   "},
        {"the same text", u"IN"},
        {"the same text with spaces around", u"  IN "},
        {"a relative path", u"in.txt"},
        {"a path through the folder", u"./sub/../in.txt"},
        {"a link to the input", u"link.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The relative routes resolve against this folder, and DRAVIK.TMP is expected here.
        // Declared after `dir`, so it is destroyed before it.
        CurrentDir cwd(dir.path());
        // "./sub/../in.txt" resolves on POSIX only if "sub" exists.
        fs::create_directory(dir / "sub");
        write_file(dir / "in.txt", unsorted);
        // Differs from the 0644 a new file gets under the common umask 022, so a result file that
        // did not take over the input's bits shows up.
        fs::permissions(dir / "in.txt", fs::perms(0640));
        fs::create_symlink("in.txt", dir / "link.txt");
        std::u16string output = c.output;
        // Only the two characters "IN" are replaced, so the spaces around them stay: "  IN "
        // becomes two spaces, the absolute path and one space. "in.txt" in lower case does not
        // match and stays relative.
        if (const auto at = output.find(u"IN"); at != std::u16string::npos)
            output.replace(at, 2, (dir / "in.txt").u16string());
        run(by_field_1, dir / "in.txt", output);
        EXPECT_EQ(read_file(dir / "in.txt"), sorted_bytes);
        EXPECT_EQ(permissions(dir / "in.txt"), fs::perms(0640));
        EXPECT_EQ(read_file(dir / "DRAVIK.TMP"), sorted_bytes);
        // A rename onto the link's own name would have turned the link into a regular file.
        EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
        // The exact set of names also proves that no temporary file was left behind.
        EXPECT_EQ(listing(dir.path()),
                  (std::set<std::string>{"in.txt", "link.txt", "sub", "DRAVIK.TMP"}));
    }
}
#endif

#ifndef _WIN32  // POSIX permission bits, links and devices
// A second name of the input is still the name the user asked for: it gets the result, and the
// input's own name keeps the old content, as after any replace by rename.
TEST(SortedOutput, HardLinkToTheInputAsOutputGetsTheResultUnderItsOwnName) {
    // The two names share one file at the start. A rename gives "hard.txt" a new file and leaves
    // "in.txt" on the old one, whereas writing into the shared file would have changed the content
    // under both names.
    TempDir dir;
    CurrentDir cwd(dir.path());
    write_file(dir / "in.txt", unsorted);
    fs::permissions(dir / "in.txt", fs::perms(0640));
    fs::create_hard_link(dir / "in.txt", dir / "hard.txt");
    run(by_field_1, dir / "in.txt", u"hard.txt");
    EXPECT_EQ(read_file(dir / "hard.txt"), sorted_bytes);
    // The bits were set through "in.txt", but they belong to the shared file, so "hard.txt" had
    // 0640 as well before the job.
    EXPECT_EQ(permissions(dir / "hard.txt"), fs::perms(0640));
    EXPECT_EQ(read_file(dir / "in.txt"), unsorted);
    // The names differ, yet the output still counts as the input's own file, so the copy is
    // written as on the other same-file routes.
    EXPECT_EQ(read_file(dir / "DRAVIK.TMP"), sorted_bytes);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"in.txt", "hard.txt", "DRAVIK.TMP"}));
}

TEST(SortedOutput, InputReachedThroughALinkIsReplacedWhereItLies) {
    TempDir dir;
    CurrentDir cwd(dir.path());
    fs::create_directory(dir / "data");
    write_file(dir / "data" / "in.txt", unsorted);
    fs::create_symlink("data/in.txt", dir / "link.txt");
    // The empty output means the input itself, here the file behind the link. The link must
    // survive and data/in.txt must get the result.
    run(by_field_1, dir / "link.txt", u"");
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read_file(dir / "data" / "in.txt"), sorted_bytes);
    EXPECT_EQ(read_file(dir / "DRAVIK.TMP"), sorted_bytes);
    EXPECT_EQ(listing(dir / "data"), std::set<std::string>{"in.txt"});
}
#endif

TEST(SortedOutput, DravikTmpGoesToTheCurrentFolder) {
    TempDir dir;
    fs::create_directory(dir / "data");
    fs::create_directory(dir / "work");
    // The current folder differs from the input's folder, so the test can tell which of the two
    // decides where DRAVIK.TMP goes.
    CurrentDir cwd(dir / "work");
    write_file(dir / "data" / "in.txt", unsorted);
    // An existing DRAVIK.TMP is overwritten and does not stop the job.
    write_file(dir / "work" / "DRAVIK.TMP", "older result");
    run(by_field_1, dir / "data" / "in.txt", u"");
    EXPECT_EQ(read_file(dir / "data" / "in.txt"), sorted_bytes);
    EXPECT_EQ(read_file(dir / "work" / "DRAVIK.TMP"), sorted_bytes);
    EXPECT_EQ(listing(dir / "data"), std::set<std::string>{"in.txt"});
}

// The console program's options form sorts in place without the copy: both same-file
// routes, the input's very name and the name written another way.
TEST(SortedOutput, InPlaceSortWithoutScratchCopyLeavesNoDravikTmp) {
    for (const bool same_text : {true, false}) {
        SCOPED_TRACE(same_text ? "the same text" : "a relative name");
        TempDir dir;
        CurrentDir cwd(dir.path());
        write_file(dir / "in.txt", unsorted);
        dravik::SortRequest request;
        request.type = dravik::FileType::csv;
        request.input_file = (dir / "in.txt").u16string();
        // The first round passes a string equal to the input's. In the second the texts differ, so
        // the job has to find out that both name one file.
        request.output_file = same_text ? request.input_file : u"./in.txt";
        request.keys[0].position = 1;
        // With the copy switched off, the listing below must hold nothing but in.txt.
        request.scratch_copy = false;
        dravik::run_sort(request);
        EXPECT_EQ(read_file(dir / "in.txt"), sorted_bytes);
        EXPECT_EQ(listing(dir.path()), std::set<std::string>{"in.txt"});
    }
}

TEST(SortedOutput, InputThatIsDravikTmpSortsInPlace) {
    TempDir dir;
    CurrentDir cwd(dir.path());
    write_file(dir / "DRAVIK.TMP", unsorted);
    // Both rounds use the same file: the first sorts c, a, b, and the second gets the bytes
    // already sorted and must leave them so. The copy and the result would have the same name
    // here, so one file is all that may remain.
    for (std::u16string_view output : {u"", u"DRAVIK.TMP"}) {
        run(by_field_1, "DRAVIK.TMP", output);
        EXPECT_EQ(read_file(dir / "DRAVIK.TMP"), sorted_bytes);
        EXPECT_EQ(listing(dir.path()), std::set<std::string>{"DRAVIK.TMP"});
    }
}

// Letter case makes a different file where names are case-sensitive (the upper-case rule is
// Windows' only).
#ifndef _WIN32  // letter case names the same file on Windows
TEST(SortedOutput, LetterCaseNamesAnotherFile) {
    TempDir dir;
    CurrentDir cwd(dir.path());
    write_file(dir / "in.txt", unsorted);
    // Needs a file system that tells "in.txt" from "IN.TXT". The output is then a new file, the
    // input stays unsorted, and no DRAVIK.TMP appears because this is no same-file route.
    run(by_field_1, dir / "in.txt", (dir / "IN.TXT").u16string());
    EXPECT_EQ(read_file(dir / "in.txt"), unsorted);
    EXPECT_EQ(read_file(dir / "IN.TXT"), sorted_bytes);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"in.txt", "IN.TXT"}));
}
#endif

#ifndef _WIN32  // POSIX permission bits, links and devices
TEST(SortedOutput, ReplacedOutputKeepsItsPermissionBits) {
    TempDir dir;
    write_file(dir / "in.txt", unsorted);
    write_file(dir / "out.txt", "old");
    // Unusual bits on purpose: a newly created file would have 0644 under the umask 022, so 0604
    // afterwards must come from the file that was replaced.
    fs::permissions(dir / "out.txt", fs::perms(0604));
    run(by_field_1, dir / "in.txt", (dir / "out.txt").u16string());
    EXPECT_EQ(read_file(dir / "out.txt"), sorted_bytes);
    EXPECT_EQ(permissions(dir / "out.txt"), fs::perms(0604));
}
#endif

#ifndef _WIN32  // POSIX permission bits, links and devices
TEST(SortedOutput, NewOutputGetsTheUsualPermissionBits) {
    TempDir dir;
    write_file(dir / "in.txt", unsorted);
    // A new file asks for 0666, and the mask takes away 027: 0666 & ~027 = 0640. The mask belongs
    // to the whole process, so it is put back right after the run, before the checks.
    const mode_t previous = umask(027);
    run(by_field_1, dir / "in.txt", (dir / "out.txt").u16string());
    umask(previous);
    EXPECT_EQ(permissions(dir / "out.txt"), fs::perms(0640));
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"in.txt", "out.txt"}));
}
#endif

#ifndef _WIN32  // POSIX permission bits, links and devices
TEST(SortedOutput, OutputThatIsALinkReplacesTheFileItPointsTo) {
    TempDir dir;
    fs::create_directory(dir / "data");
    write_file(dir / "in.txt", unsorted);
    write_file(dir / "data" / "target.txt", "old");
    // A relative link target counts from the link's own folder. No current folder is set in this
    // test, so resolving it against the current folder would miss the file.
    fs::create_symlink("data/target.txt", dir / "out.txt");
    // Points to a file that does not exist yet. The job must create missing.txt and keep the link.
    fs::create_symlink("missing.txt", dir / "dangling.txt");
    run(by_field_1, dir / "in.txt", (dir / "out.txt").u16string());
    run(by_field_1, dir / "in.txt", (dir / "dangling.txt").u16string());
    EXPECT_TRUE(fs::is_symlink(dir / "out.txt"));
    EXPECT_EQ(read_file(dir / "data" / "target.txt"), sorted_bytes);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.txt"));
    EXPECT_EQ(read_file(dir / "missing.txt"), sorted_bytes);
}
#endif

#ifndef _WIN32  // POSIX permission bits, links and devices
TEST(SortedOutput, DevicesAreWrittenDirectly) {
    TempDir dir;
    write_file(dir / "in.txt", unsorted);
    run(by_field_1, dir / "in.txt", u"/dev/null");
    // A replace by rename would leave a regular file under the device's name.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // Linux's /dev/full opens normally and refuses every write with ENOSPC, so the job gets past
    // opening and fails while writing.
    const SortError error = failure(dir / "in.txt", u"/dev/full");
    EXPECT_EQ(error.operation(), FileOperation::write_output);
    EXPECT_EQ(error.file(), "/dev/full");
    EXPECT_EQ(error.code(), std::error_code(ENOSPC, std::generic_category()));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(read_file(dir / "in.txt"), unsorted);
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"in.txt"});
}
#endif

struct FailureCase {
    const char* what;
    std::string input_name;
    std::string output_name;
    FileOperation operation;
    std::string named;  // the file the error names
    // An errno value, compared as a generic condition.
    int code;
};

TEST(SortedOutput, FailuresNameTheFileAndChangeNothing) {
    const FailureCase cases[] = {
        {"missing input", "missing.txt", "out.txt", FileOperation::open_input, "missing.txt", ENOENT},
        {"input is a folder", "folder", "out.txt", FileOperation::open_input, "folder", EISDIR},
        {"output in a missing folder", "in.txt", "nowhere/out.txt", FileOperation::create_output, "nowhere/out.txt", ENOENT},
        {"output is a folder", "in.txt", "folder", FileOperation::create_output, "folder", EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "in.txt", unsorted);
        // Present in every case, so a job that fails on its input is also shown to leave an
        // existing output alone.
        write_file(dir / "out.txt", "old");
        fs::create_directory(dir / "folder");
        const SortError error = failure(dir / c.input_name, (dir / c.output_name).u16string());
        EXPECT_EQ(error.operation(), c.operation);
        EXPECT_EQ(error.file(), dir / c.named);
        // Comparing with a condition and not a code lets a system error match the errno value it
        // maps to, whichever category the engine reports.
        EXPECT_TRUE(error.code() == std::error_condition(c.code, std::generic_category())) << error.code();
        EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos);
        EXPECT_EQ(read_file(dir / "in.txt"), unsorted);
        EXPECT_EQ(read_file(dir / "out.txt"), "old");
        EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"in.txt", "out.txt", "folder"}));
    }
}

TEST(SortedOutput, PathsThatAreNotValidTextNameNoFile) {
    TempDir dir;
    write_file(dir / "in.txt", unsorted);
    // A high surrogate with no low one after it, so the string is not valid UTF-16.
    const std::u16string broken = (dir / "x").u16string() + u'\xD800';
    const SortError output_error = failure(dir / "in.txt", broken);
    EXPECT_EQ(output_error.operation(), FileOperation::create_output);
    // The error still has to name something printable: the lone surrogate shows up as U+FFFD after
    // the "x".
    EXPECT_EQ(output_error.file(), fs::path((dir / "x").u16string() + u'\uFFFD'));
    try {
        // Called directly because failure() takes the input as an fs::path, while the broken text
        // must reach the engine as UTF-16.
        dravik::prc_sort(u"CSV", broken, (dir / "out.txt").u16string(), 1, {0, 1, 0, 0}, {});
        ADD_FAILURE() << "no error";
    } catch (const SortError& error) {
        EXPECT_EQ(error.operation(), FileOperation::open_input);
    }
    EXPECT_EQ(read_file(dir / "in.txt"), unsorted);
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"in.txt"});
}

TEST(SortedOutput, NegativeTextLengthIsRefusedBeforeAnythingIsRead) {
    TempDir dir;
    Job job;
    job.type = u"TEXT";
    job.ichi = {0, 1, 0, 0};
    // The negative length stands at index 2, where `ichi` is 0. It is refused even though the only
    // position set is the one at index 1.
    job.len = {0, 0, -1, 0};
    // The input does not exist, so opening it first would give open_input. Getting invalid_key
    // proves that the keys are checked earlier.
    const SortError error = failure(dir / "missing.txt", (dir / "out.txt").u16string(), {}, job);
    EXPECT_EQ(error.operation(), FileOperation::invalid_key);
    EXPECT_EQ(error.file(), dir / "missing.txt");
    EXPECT_TRUE(listing(dir.path()).empty());
}

// A change made to the input by a hook while the job runs.
enum class Moment { during_scan, at_end_of_scan, during_write };

struct ChangeCase {
    const char* what;
    Moment moment;
    // A plain function pointer is enough, because the changes below need nothing but the path.
    void (*change)(const fs::path& input);
};

void truncate_to_half(const fs::path& input) { fs::resize_file(input, fs::file_size(input) / 2); }
void truncate_to_nothing(const fs::path& input) { fs::resize_file(input, 0); }
// Adds a whole record, so the file stays well formed and only its size and content give the change
// away.
void append_a_record(const fs::path& input) { write_file(input, read_file(input) + "d\r\n"); }
// The new file has the same bytes and size as the old one, so comparing those cannot reveal the
// change; it is a different file under the same name.
void replace_by_another(const fs::path& input) {
    const fs::path other = input.parent_path() / "other";
    write_file(other, read_file(input));
    fs::rename(other, input);
}
void remove_input(const fs::path& input) { fs::remove(input); }

// Builds hooks that call `change` at the given moment. They may call it many times during one job,
// so the caller must make sure that only the first call acts.
EngineHooks hooks_changing_at(Moment moment, const std::function<void()>& change) {
    EngineHooks hooks;
    // Two hooks share this flag and outlive this function, so it is held by a shared_ptr that both
    // lambdas copy.
    auto writing = std::make_shared<bool>(false);
    switch (moment) {
    case Moment::during_scan:
        hooks.progress = [change](dravik::Phase phase, std::uint64_t done, std::uint64_t total) {
            // Strictly inside the scan: with a total of 100, reports of 0 and 100 are passed over
            // and one of 40 makes the change.
            if (phase == dravik::Phase::scan && done > 0 && done < total) change();
        };
        break;
    case Moment::at_end_of_scan:
        // Fires at the end of any phase. The scan is the first to finish, so with the caller's
        // guard the change comes right after it.
        hooks.phase_finished = [change](dravik::Phase) { change(); };
        break;
    case Moment::during_write:
        hooks.progress = [writing](dravik::Phase phase, std::uint64_t, std::uint64_t) {
            *writing = phase == dravik::Phase::write;
        };
        // The yield hook is not told the phase, so it relies on the flag that the progress hook
        // last set.
        hooks.yield = [writing, change] {
            if (*writing) change();
        };
        break;
    }
    return hooks;
}

TEST(SortedOutput, InputThatChangesWhileTheJobRunsFailsTheJob) {
    // Reads of pages that vanished under the map (the truncations during the scan and the
    // write) must neither end the program nor pass for success.
    const ChangeCase cases[] = {
        {"truncated during the scan", Moment::during_scan, truncate_to_nothing},
        {"truncated after the scan", Moment::at_end_of_scan, truncate_to_half},
        {"grown after the scan", Moment::at_end_of_scan, append_a_record},
        {"replaced after the scan", Moment::at_end_of_scan, replace_by_another},
        {"removed after the scan", Moment::at_end_of_scan, remove_input},
        {"truncated while written", Moment::during_write, truncate_to_nothing},
    };
    std::string input;
    // 7 and 20000 have no common factor, so each number from 0 to 19999 appears once, out of
    // order: 0, 7, 14, up to 19999 at i = 2857, then 6. The file has 428,890 bytes, far more than
    // one memory page, so a truncation takes whole pages away.
    for (int i = 0; i < 20000; ++i) input += std::to_string((i * 7) % 20000) + ",some more text\r\n";
    for (const auto& c : cases) {
        for (const bool in_place : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (in_place ? " in place" : ""));
            TempDir dir;
            CurrentDir cwd(dir.path());
            const fs::path in = dir / "in.txt";
            write_file(in, input);
            write_file(dir / "out.txt", "old");
            // The input's content just after the change. The failed job must leave exactly this,
            // neither the old bytes nor a sorted result.
            std::string changed_to;
            bool changed = false;
            const auto change = [&] {
                // The hooks fire repeatedly, and a second append or truncation would no longer
                // match `changed_to`.
                if (changed) return;
                changed = true;
                c.change(in);
                if (fs::exists(in)) changed_to = read_file(in);
            };
            // The conditional makes a temporary string, and failure() receives a view of it. The
            // temporary lives to the end of this full expression, so the view holds for the whole
            // job.
            const SortError error = failure(in, in_place ? u"" : (dir / "out.txt").u16string(),
                                            hooks_changing_at(c.moment, change));
            EXPECT_EQ(error.operation(), FileOperation::input_changed);
            EXPECT_EQ(error.file(), in);
            // Proves that the hook really fired at the chosen moment.
            ASSERT_TRUE(changed);
            // After the removal there is nothing to compare, and the listing below follows
            // whatever exists.
            if (fs::exists(in)) {
                EXPECT_EQ(read_file(in), changed_to);
            }
            EXPECT_EQ(read_file(dir / "out.txt"), "old");
            // No DRAVIK.TMP and no temporary file may remain, in place or not. out.txt is there in
            // both rounds because the test wrote it.
            std::set<std::string> expected{"out.txt"};
            if (fs::exists(in)) expected.insert("in.txt");
            EXPECT_EQ(listing(dir.path()), expected);
        }
    }
}

TEST(SortedOutput, FailedRenameRemovesTheTemporaryFile) {
    TempDir dir;
    write_file(dir / "in.txt", unsorted);
    EngineHooks hooks;
    // A folder that is not empty takes the output's name once the job writes.
    hooks.progress = [&](dravik::Phase phase, std::uint64_t, std::uint64_t) {
        // The output's name must be free when the job starts, since a folder found there earlier
        // gives create_output. Taking it during the write makes the final rename fail instead.
        // create_directories does nothing if the folders exist, so repeated reports do no harm.
        if (phase == dravik::Phase::write) fs::create_directories(dir / "out.txt" / "inside");
    };
    const SortError error = failure(dir / "in.txt", (dir / "out.txt").u16string(), hooks);
    EXPECT_EQ(error.operation(), FileOperation::replace_output);
    EXPECT_EQ(error.file(), dir / "out.txt");
    EXPECT_EQ(read_file(dir / "in.txt"), unsorted);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"in.txt", "out.txt"}));
}

TEST(SortedOutput, DravikTmpThatCannotBeWrittenFailsTheJobBeforeTheInputChanges) {
    TempDir dir;
    CurrentDir cwd(dir.path());
    write_file(dir / "in.txt", unsorted);
    // A folder under this name cannot be opened as a file, so the copy fails while the input is
    // still untouched.
    fs::create_directory(dir / "DRAVIK.TMP");
    const SortError error = failure(dir / "in.txt", u"");
    EXPECT_EQ(error.operation(), FileOperation::create_output);
    // The error carries the bare relative name, not a path with the current folder in front.
    EXPECT_EQ(error.file(), "DRAVIK.TMP");
    EXPECT_EQ(read_file(dir / "in.txt"), unsorted);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"in.txt", "DRAVIK.TMP"}));
}

#ifndef _WIN32  // a read-only folder needs a mount or permission bits
TEST(SortedOutput, UnwritableCurrentFolderFailsTheJobBeforeTheInputChanges) {
    TempDir dir;
    fs::create_directory(dir / "data");
    fs::create_directory(dir / "locked");
    write_file(dir / "data" / "in.txt", unsorted);
    // The callback reports by number: 0 for the expected create_output error, 2 for a SortError of
    // another operation, 3 if the job succeeded. An empty result means that the folder could not
    // be made read-only.
    const auto code = dravik::testing::run_with_read_only_folder(dir / "locked", [&] {
        CurrentDir cwd(dir / "locked");
        try {
            dravik::prc_sort(u"CSV", (dir / "data" / "in.txt").u16string(), u"", 1, {0, 1, 0, 0},
                             {0, 0, 0, 0});
        } catch (const SortError& error) {
            return error.operation() == FileOperation::create_output ? 0 : 2;
        }
        return 3;
    });
    // Must come before `*code` is read, and GTEST_SKIP returns from the test.
    if (!code) GTEST_SKIP() << "no read-only folder for the superuser here";
    EXPECT_EQ(*code, 0) << "the job fails creating \"DRAVIK.TMP\"";
    EXPECT_EQ(read_file(dir / "data" / "in.txt"), unsorted);
    EXPECT_EQ(listing(dir / "data"), std::set<std::string>{"in.txt"});
}
#endif

#ifndef _WIN32  // POSIX permission bits
TEST(ReplaceFile, WritesThroughATemporaryAndKeepsPermissionBits) {
    TempDir dir;
    write_file(dir / "pattern.ptn", "old");
    // Tighter than the bits a new file usually gets, so a replacement that lost them would show.
    fs::permissions(dir / "pattern.ptn", fs::perms(0600));
    dravik::replace_file(dir / "pattern.ptn", "new\r\n");
    EXPECT_EQ(read_file(dir / "pattern.ptn"), "new\r\n");
    EXPECT_EQ(permissions(dir / "pattern.ptn"), fs::perms(0600));
    // The target does not exist and the content is empty: the call must still create the file,
    // with no bytes in it.
    dravik::replace_file(dir / "fresh.ptn", "");
    EXPECT_EQ(read_file(dir / "fresh.ptn"), "");
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"pattern.ptn", "fresh.ptn"}));
}
#endif

TEST(ReplaceFile, FailureNamesTheFile) {
    TempDir dir;
    try {
        // The parent folder does not exist. The call must fail without creating it, as the empty
        // listing at the end confirms.
        dravik::replace_file(dir / "missing" / "pattern.ptn", "x");
        // FAIL can be used here because a test body returns void. It returns and does not throw,
        // so the catch below does not see it.
        FAIL() << "no error";
    } catch (const SortError& error) {
        EXPECT_EQ(error.operation(), FileOperation::create_output);
        EXPECT_EQ(error.file(), dir / "missing" / "pattern.ptn");
    }
    EXPECT_TRUE(listing(dir.path()).empty());
}

}  // namespace
