// Failures the user's files can cause: each is reported naming the file, and nothing is
// damaged — the input keeps its content, no output or temporary file is left behind.

#include "fault_support.hpp"

#include "sort_job.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>


namespace dravik::testing {
namespace {

std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

class FailingSort : public ::testing::Test {
protected:
    void SetUp() override { write_file(input, original); }

    // Runs the sort and returns the error it must raise.
    SortError expect_failure(const std::filesystem::path& output, const EngineHooks& hooks = {}) {
        try {
            sort_csv(input, output, hooks);
        } catch (const SortError& error) {
            return error;
        }
        ADD_FAILURE() << "the sort did not fail";
        return SortError(FileOperation::open_input, {});
    }

    TempDir dir;
    const std::filesystem::path input = dir / "input.csv";
    const std::string original = seeded_csv(3, 5000);
};

TEST_F(FailingSort, OutputWhereAFileStandsInPlaceOfTheFolder) {
    write_file(dir / "not-a-folder", "x");
    const auto output = dir / "not-a-folder" / "out.csv";
    const SortError error = expect_failure(output);
    EXPECT_EQ(error.operation(), FileOperation::create_output);
    EXPECT_EQ(error.file(), output);
    EXPECT_EQ(read_file(input), original);
    EXPECT_EQ(read_file(dir / "not-a-folder"), "x");
}

// A folder the job may not write to: made read-only by a read-only bind mount in a private
// mount namespace where that is allowed (as root), by its permission bits otherwise.
TEST_F(FailingSort, OutputInAFolderWithoutWritePermission) {
    const auto folder = dir / "read-only";
    std::filesystem::create_directory(folder);
    write_file(folder / "out.csv", "old\r\n");
    const auto code = run_with_read_only_folder(folder, [&] {
        struct statvfs file_system {};
        const bool read_only_mount =
            ::statvfs(folder.c_str(), &file_system) == 0 && (file_system.f_flag & ST_RDONLY) != 0;
        try {
            sort_csv(input, folder / "out.csv");
        } catch (const SortError& error) {
            const bool named = error.operation() == FileOperation::create_output &&
                               error.file() == folder / "out.csv";
            if (!named) return 5;
            return !read_only_mount || error.code() == std::errc::read_only_file_system ? 4 : 6;
        }
        return 0;
    });
    if (!code) GTEST_SKIP() << "no read-only bind mount as root";
    EXPECT_EQ(*code, 4) << "the failure names the output and its creation (6: but not the "
                           "read-only file system)";
    EXPECT_EQ(read_file(folder / "out.csv"), "old\r\n");
    EXPECT_EQ(folder_entries(folder), std::vector<std::filesystem::path>{folder / "out.csv"});
    EXPECT_EQ(read_file(input), original);
}

// A file the user may not write is not replaced, although the folder would let a new file be
// renamed over it: neither an output nor an input sorted in place. The superuser may write to
// anything, so as root the job runs as the unprivileged user "nobody".
TEST_F(FailingSort, FilesTheUserMayNotWriteAreNotReplaced) {
    const auto shared = dir / "shared";
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(shared, std::filesystem::perms::all);
    write_file(shared / "in.csv", original);
    write_file(shared / "out.csv", "old\r\n");
    for (const auto& file : {shared / "in.csv", shared / "out.csv"})
        std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    constexpr int cannot_drop = 125;
    const auto refused = [&](const std::filesystem::path& output, const std::filesystem::path& named) {
        return run_in_child([&] {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return cannot_drop;
            try {
                sort_csv(shared / "in.csv", output);
            } catch (const SortError& error) {
                if (error.operation() != FileOperation::create_output || error.file() != named) return 2;
                return error.code() == FileCause::read_only_file ? 0 : 4;
            }
            return 3;
        }).exit_code;
    };
    const int to_output = refused(shared / "out.csv", shared / "out.csv");
    if (to_output == cannot_drop) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(to_output, 0) << "the read-only output is refused, naming it (4: not as read-only)";
    EXPECT_EQ(refused("", shared / "in.csv"), 0) << "the read-only input is not sorted in place";
    EXPECT_EQ(read_file(shared / "out.csv"), "old\r\n");
    EXPECT_EQ(read_file(shared / "in.csv"), original);
    EXPECT_EQ(folder_entries(shared),
              (std::vector<std::filesystem::path>{shared / "in.csv", shared / "out.csv"}));
}

// A path that names no regular file is an input that cannot be opened: a pipe without a writer
// (which would block the opening), a device that never ends or is always empty.
TEST_F(FailingSort, InputThatIsNoRegularFile) {
    const auto pipe = dir / "pipe.csv";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::filesystem::path& file : {pipe, std::filesystem::path("/dev/zero"),
                                              std::filesystem::path("/dev/null")}) {
        SCOPED_TRACE(file.string());
        const ChildEnd end = run_in_child([&] {
            ::alarm(20);
            try {
                sort_csv(file, dir / "out.csv");
            } catch (const SortError& error) {
                if (error.operation() != FileOperation::open_input || error.file() != file) return 2;
                return error.code() == FileCause::not_a_file ? 0 : 4;
            }
            return 3;
        });
        EXPECT_EQ(end.exit_code, 0) << "2: another failure, 3: none, 4: another cause, -1: no end";
        EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::filesystem::path>{input, pipe}));
    }
}

TEST_F(FailingSort, FullDisk) {
    const SortError error = expect_failure("/dev/full");
    EXPECT_EQ(error.operation(), FileOperation::write_output);
    EXPECT_EQ(error.file(), "/dev/full");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    EXPECT_EQ(read_file(input), original);
}

#ifndef _WIN32
std::uint64_t free_bytes(const std::filesystem::path& folder) {
    struct statvfs status;
    if (::statvfs(folder.c_str(), &status) != 0) return 0;
    return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

// A file larger than its memory budget, sorted through scratch files on a disk that fills up
// in the second pass of the ordering (another program takes the room left): the failure names
// the scratch folder and the full disk; the input and the old output are as they were, and the
// scratch files are gone, so the disk has all its room back.
TEST_F(FailingSort, DiskFullWhileSortingThroughScratchFiles) {
    const auto small = dir / "small";
    std::filesystem::create_directory(small);
    const auto code = run_with_small_disk(small, std::uint64_t{4} << 20, [&] {
        write_file(small / "out.csv", "old\r\n");
        const std::uint64_t room = free_bytes(small);
        EngineHooks hooks;
        hooks.pass_started = [&](Phase, unsigned pass, unsigned) {
            if (pass != 2) return;
            std::string filler(static_cast<std::size_t>(free_bytes(small)), 'f');
            write_file(small / "filler", filler);
        };
        try {
            sort_csv(input, small / "out.csv", hooks, 20000, 2);
            return 2;
        } catch (const SortError& error) {
            if (error.operation() != FileOperation::write_scratch || error.file() != small ||
                error.code() != std::errc::no_space_on_device)
                return 3;
        }
        std::filesystem::remove(small / "filler");
        if (read_file(small / "out.csv") != "old\r\n") return 4;
        if (folder_entries(small) != std::vector<std::filesystem::path>{small / "out.csv"}) return 5;
        if (free_bytes(small) != room) return 6;
        return 0;
    });
    if (!code) GTEST_SKIP() << "no small file system to mount (a tmpfs, as root)";
    EXPECT_EQ(*code, 0) << "2: no failure, 3: another failure, 4: the output changed, 5: files left, "
                           "6: room not given back";
    EXPECT_EQ(read_file(input), original);
}

// Before anything is written, a job through scratch files checks the room on each file system
// it writes to: the scratch folder's for the items (twice, a pass reading one generation while
// it writes the next), the output's for the result; a disk without that room is refused,
// naming its folder, the room needed and the room free.
TEST_F(FailingSort, NoRoomForTheJobIsRefusedBeforeAnythingIsWritten) {
    const auto small = dir / "small";
    std::filesystem::create_directory(small);
    write_file(input, seeded_csv(3, 100000));  // about 1.7 MB
    const auto big = dir / "big";
    std::filesystem::create_directory(big);
    struct Case {
        const char* what;
        std::filesystem::path output;
        std::u16string scratch;  // empty: the output's folder
    };
    const Case cases[] = {
        {"scratch and output on the small disk", small / "out.csv", u""},
        {"scratch files on the small disk", big / "out.csv", u16(small)},
        {"the output on the small disk", small / "out.csv", u16(big)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto code = run_with_small_disk(small, std::uint64_t{1} << 20, [&] {
            SortRequest job{FileType::csv, u16(input), u16(c.output), 1, {KeyPart{2}, KeyPart{1}}};
            job.memory = 100000;
            job.scratch_folder = c.scratch;
            const std::uint64_t room = free_bytes(small);
            try {
                run_sort(job);
                return 2;
            } catch (const SortError& error) {
                if (error.operation() != FileOperation::no_room || error.file() != small) return 3;
                if (error.available() != room || error.needed() <= room) return 4;
            }
            if (!folder_entries(small).empty() || !folder_entries(dir / "big").empty()) return 5;
            return 0;
        });
        if (!code) GTEST_SKIP() << "no small file system to mount (a tmpfs, as root)";
        EXPECT_EQ(*code, 0) << "2: not refused, 3: another failure, 4: wrong sizes, 5: files written";
    }
}
#endif

// The input changes between the scan and the write (the end of the scan changes it).
TEST_F(FailingSort, InputChangedBeforeTheWrite) {
    struct Change {
        const char* name;
        std::function<void(const std::filesystem::path&)> apply;
        bool input_remains;
    };
    const Change changes[] = {
        {"vanishes", [](const auto& file) { std::filesystem::remove(file); }, false},
        {"shrinks", [](const auto& file) { std::filesystem::resize_file(file, 100); }, true},
        {"grows", [](const auto& file) {
             write_file(file, read_file(file) + "more,records\r\n");
         }, true},
        {"is replaced", [](const auto& file) {
             const auto content = read_file(file);
             std::filesystem::remove(file);
             write_file(file, content);
         }, true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        write_file(input, original);
        const auto output = dir / "out.csv";
        std::string after_change;
        EngineHooks hooks;
        hooks.phase_finished = [&, done = false](Phase) mutable {
            if (std::exchange(done, true)) return;
            change.apply(input);
            if (change.input_remains) after_change = read_file(input);
        };
        const SortError error = expect_failure(output, hooks);
        EXPECT_EQ(error.operation(), FileOperation::input_changed);
        EXPECT_EQ(error.file(), input);
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_EQ(std::filesystem::exists(input), change.input_remains);
        if (change.input_remains) {
            EXPECT_EQ(read_file(input), after_change);
        }
        EXPECT_EQ(folder_entries(dir.path()).size(), change.input_remains ? 1u : 0u);
    }
}

// The address space this process takes now.
std::uint64_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Under a limit of address space, a job on many threads uses as many as fit, down to one, with
// the same output; where even one does not fit, the failure says that memory ran out, and
// nothing is left behind.
TEST_F(FailingSort, UnderAMemoryLimit) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    write_file(input, seeded_csv(3, 100000));
    ASSERT_GT(std::filesystem::file_size(input), mib);  // the size from which a job uses workers
    const auto output = dir / "out.csv";
    sort_csv(input, dir / "one-thread.csv");
    const std::string expected = read_file(dir / "one-thread.csv");
    std::filesystem::remove(dir / "one-thread.csv");
    struct Case {
        const char* what;
        std::uint64_t room;  // beyond what the process takes before the job
        bool sorts;
    };
    const Case cases[] = {
        {"room for one thread's job", std::filesystem::file_size(input) + 8 * mib, true},
        {"room for a few threads' stacks", 40 * mib, true},
        {"room for every thread's stack, not for an allocator's arena each", 600 * mib, true},
        {"room for the map of the input, not for the keys", std::filesystem::file_size(input) + mib, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildEnd end = run_in_child([&] {
            if (!limit_address_space(address_space_in_use() + c.room)) return 5;
            SortRequest request{FileType::csv, u16(input), u16(output), 1, {KeyPart{2}, KeyPart{1}}};
            try {
                detail::run_sort_as_if(request, 16);
            } catch (const SortError& error) {
                if (error.file() != input) return 2;
                return error.operation() == FileOperation::out_of_memory ||
                               error.code() == std::errc::not_enough_memory
                           ? 3
                           : 4;
            }
            return read_file(output) == expected ? 0 : 6;
        });
        if (end.exit_code == 5) GTEST_SKIP() << "no limit of address space under a sanitizer";
        EXPECT_EQ(end.exit_code, c.sorts ? 0 : 3)
            << "0: sorted, 1: another failure, 2: another file named, 3: out of memory, 4: another "
               "cause, 6: other output";
        if (!c.sorts) {
            EXPECT_FALSE(std::filesystem::exists(output));
        }
        std::filesystem::remove(output);
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::filesystem::path>{input});
    }
}

// Truncated while the records are written: the map loses its pages under the copy. No crash,
// a failure naming the input, nothing left behind; and soon, on several threads too, whose write
// first measures each worker's share of the records, then copies it (a record read from lost
// pages runs on over zeros to the end of the map).
TEST_F(FailingSort, InputTruncatedDuringTheWrite) {
    struct Moment {
        unsigned threads;
        std::uint64_t events;  // progress reports and yields of the write before the truncation
    };
    // An input large enough for several threads (1 MiB), and for a read that runs on to the
    // end of the map for each record to take far longer than the whole job.
    std::mt19937 random(5);
    std::string records;
    const std::string rest(60, 'r');
    while (records.size() < (std::size_t{12} << 20))
        records += std::to_string(10 + random() % 90) + "," + rest + "\r\n";
    const auto output = dir / "out.csv";
    const auto sort = [&](unsigned threads, const EngineHooks& hooks) {
        run_sort({FileType::csv, u16(input), u16(output), 1, {KeyPart{1}}, Encoding::shift_jis, true, threads},
                 hooks);
    };
    write_file(input, records);
    const auto start = std::chrono::steady_clock::now();
    sort(4, {});
    const auto whole_job = std::chrono::steady_clock::now() - start;
    std::filesystem::remove(output);
    // Far longer than the whole job, even on a busy machine.
    const auto limit = static_cast<unsigned>(
        std::max<std::int64_t>(10, 10 * std::chrono::duration_cast<std::chrono::seconds>(whole_job).count()));

    for (const Moment moment : {Moment{1, 1000}, Moment{4, 1}, Moment{4, 3}}) {
        SCOPED_TRACE(::testing::Message() << moment.threads << " threads, event " << moment.events);
        write_file(input, records);
        const ChildEnd end = run_in_child([&] {
            ::alarm(limit);
            EngineHooks hooks;
            bool writing = false;
            std::uint64_t events = 0;
            const auto event = [&] {
                if (writing && ++events == moment.events) std::filesystem::resize_file(input, 0);
            };
            hooks.progress = [&](Phase phase, std::uint64_t, std::uint64_t) {
                writing = phase == Phase::write;
                event();
            };
            hooks.yield = event;
            try {
                sort(moment.threads, hooks);
            } catch (const SortError& error) {
                return error.operation() == FileOperation::input_changed && error.file() == input ? 0 : 2;
            }
            return 3;
        });
        EXPECT_EQ(end.exit_code, 0) << "2: another failure, 3: no failure, -1: no end within " << limit
                                    << " s";
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::filesystem::path>{input});
    }
}

}  // namespace
}  // namespace dravik::testing
