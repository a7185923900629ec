// A sort killed with SIGKILL at any moment: every file the job writes holds either its old or
// its complete new content afterwards, never anything else; where the folder takes unnamed
// files, no other file is left beside them either.

#include "fault_support.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <random>
#include <set>
#include <string>
#include <signal.h>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dravik::testing {
namespace {

// Counts the job's events (progress reports and yields), each in the phase of the last progress
// report, and kills the process at event number `kill_at`.
class EventCounter {
public:
    explicit EventCounter(std::uint64_t kill_at = UINT64_MAX) : kill_at_(kill_at) {}

    EngineHooks hooks() {
        EngineHooks hooks;
        hooks.yield = [this] { event(); };
        hooks.progress = [this](Phase phase, std::uint64_t, std::uint64_t) {
            phase_ = static_cast<std::size_t>(phase);
            event();
        };
        return hooks;
    }

    // The events of each phase: [first, last] numbers.
    std::array<std::pair<std::uint64_t, std::uint64_t>, 3> phases() const { return phases_; }

private:
    void event() {
        if (count_ == kill_at_) ::kill(::getpid(), SIGKILL);
        auto& [first, last] = phases_[phase_];
        if (last == 0) first = count_;
        last = count_;
        ++count_;
    }

    std::uint64_t kill_at_;
    std::uint64_t count_ = 0;
    std::size_t phase_ = 0;
    std::array<std::pair<std::uint64_t, std::uint64_t>, 3> phases_{};
};

// The events of a job through scratch files (yields and progress reports), by pass: 0 the scan,
// then the ordering's passes, the last the write; kills the process at event `kill_at`.
class PassEventCounter {
public:
    explicit PassEventCounter(std::uint64_t kill_at = UINT64_MAX) : kill_at_(kill_at) {}

    EngineHooks hooks() {
        EngineHooks hooks;
        hooks.yield = [this] { event(); };
        hooks.progress = [this](Phase, std::uint64_t, std::uint64_t) { event(); };
        hooks.pass_started = [this](Phase, unsigned pass, unsigned) { pass_ = pass; };
        hooks.phase_finished = [this](Phase phase) {
            if (phase == Phase::order) ++pass_;
        };
        return hooks;
    }

    // The events of each pass: [first, last] numbers.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& passes() const { return passes_; }

private:
    void event() {
        if (count_ == kill_at_) ::kill(::getpid(), SIGKILL);
        if (passes_.size() <= pass_) passes_.resize(pass_ + 1, {count_, count_});
        passes_[pass_].second = count_;
        ++count_;
    }

    std::uint64_t kill_at_;
    std::uint64_t count_ = 0;
    unsigned pass_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> passes_;
};

// Whether files can be created without a name in `folder`, as the job writes its results there.
bool takes_unnamed_files(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
}

class KilledSort : public ::testing::Test {
protected:
    // The files in the folder besides those the tests make and the job writes.
    std::set<std::string> leftovers() const {
        static const std::set<std::string> known{"reference.csv", "sorted.csv", "dry-run.csv",
                                                 "data.csv",      "out.csv",    "DRAVIK.TMP"};
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (!known.contains(entry.path().filename().string()))
                names.insert(entry.path().filename().string());
        return names;
    }

    // After a kill, `when`: "DRAVIK.TMP" and any file left beside the job's own hold a complete
    // result, and with `none_left` no such file is there at all; where files cannot be unnamed,
    // a killed job may leave its temporary file in any state. Whatever is left, the next job
    // writing the same files removes it: `next_job` runs it.
    void expect_only_complete_files(const std::string& when, bool none_left,
                                    const std::function<void()>& next_job) {
        const std::set<std::string> left = leftovers();
        if (none_left) {
            EXPECT_EQ(left, std::set<std::string>{}) << when;
        }
        std::set<std::string> results = unnamed ? left : std::set<std::string>{};
        if (std::filesystem::exists(dir / "DRAVIK.TMP")) results.insert("DRAVIK.TMP");
        for (const std::string& name : results) {
            const std::string content = read_file(dir / name);
            EXPECT_TRUE(content == sorted)
                << when << ": " << name << " holds " << content.size() << " of "
                << sorted.size() << " bytes, or other bytes";
        }
        if (left.empty()) return;
        next_job();
        EXPECT_EQ(leftovers(), std::set<std::string>{}) << when << ": left after the next job";
    }

    void SetUp() override {
        if (std::getenv("DRAVIK_SHIM_NO_TMPFILE")) {
            ASSERT_FALSE(unnamed) << "unnamed files are not refused";
        }
        write_file(dir / "reference.csv", original);
        sort_csv(dir / "reference.csv", dir / "sorted.csv");
        sorted = read_file(dir / "sorted.csv");
        ASSERT_NE(sorted, original);

        write_file(data, original);
        EventCounter counter;
        sort_csv(data, dir / "dry-run.csv", counter.hooks());
        phases = counter.phases();
        for (const auto& [first, last] : phases) ASSERT_LT(first, last);
    }

    // Seeded event numbers, spread evenly over the scan, the ordering and the write.
    std::vector<std::uint64_t> kill_moments(std::size_t count) {
        std::mt19937_64 random(20261220);
        std::vector<std::uint64_t> moments;
        for (std::size_t i = 0; i < count; ++i) {
            const auto [first, last] = phases[i % 3];
            moments.push_back(first + random() % (last - first + 1));
        }
        return moments;
    }

    TempDir dir;
    CurrentDir in_dir{dir.path()};  // "DRAVIK.TMP" of an in-place sort goes here
    const std::filesystem::path data = dir / "data.csv";
    const std::string original = seeded_csv(11, 30000);
    const bool unnamed = takes_unnamed_files(dir.path());
    // Where temporary files have names, a kill leaves one for the next job, which runs as well:
    // fewer kills in the same time.
    const std::size_t kills = unnamed ? 60 : 20;
    std::string sorted;
    std::array<std::pair<std::uint64_t, std::uint64_t>, 3> phases{};
};

TEST_F(KilledSort, InPlaceInputIsOriginalOrSorted) {
    for (const std::uint64_t moment : kill_moments(kills)) {
        write_file(data, original);
        const ChildEnd end = run_in_child([&] {
            EventCounter killer(moment);
            sort_csv(data, "", killer.hooks());
            return 0;
        });
        ASSERT_TRUE(end.killed) << "event " << moment;
        const std::string now = read_file(data);
        ASSERT_TRUE(now == original || now == sorted) << "event " << moment;
        expect_only_complete_files("event " + std::to_string(moment), unnamed,
                                   [&] { sort_csv(data, ""); });
    }
}

TEST_F(KilledSort, ExistingOutputIsOldOrNew) {
    const auto output = dir / "out.csv";
    const std::string old_content = "old output\r\n";
    for (const std::uint64_t moment : kill_moments(kills)) {
        write_file(output, old_content);
        const ChildEnd end = run_in_child([&] {
            EventCounter killer(moment);
            sort_csv(data, output, killer.hooks());
            return 0;
        });
        ASSERT_TRUE(end.killed) << "event " << moment;
        const std::string now = read_file(output);
        ASSERT_TRUE(now == old_content || now == sorted) << "event " << moment;
        ASSERT_EQ(read_file(data), original);
        expect_only_complete_files("event " + std::to_string(moment), unnamed,
                                   [&] { sort_csv(data, output); });
    }
}

// A file larger than its memory budget goes through scratch files in the output's folder: killed
// in any pass, the files are as with the job in memory, and the scratch files, which have no
// name, are gone with the process.
TEST_F(KilledSort, ThroughScratchFilesKilledInEveryPass) {
    constexpr std::uint64_t memory = 40000;
    PassEventCounter counter;
    sort_csv(data, dir / "dry-run.csv", counter.hooks(), memory, 1);
    ASSERT_TRUE(read_file(dir / "dry-run.csv") == sorted) << "the bytes of the job in memory";
    const auto passes = counter.passes();
    ASSERT_GE(passes.size(), 4u) << "the scan, two passes of the ordering at least, the write";
    const auto output = dir / "out.csv";
    const std::string old_content = "old output\r\n";
    std::mt19937_64 random(20261221);
    for (std::size_t pass = 0; pass < passes.size(); ++pass) {
        const auto [first, last] = passes[pass];
        for (const bool in_place : {false, true}) {
            const std::uint64_t moment = first + random() % (last - first + 1);
            const std::string when = "pass " + std::to_string(pass) + ", event " + std::to_string(moment);
            write_file(data, original);
            write_file(output, old_content);
            const ChildEnd end = run_in_child([&] {
                PassEventCounter killer(moment);
                sort_csv(data, in_place ? std::filesystem::path() : output, killer.hooks(), memory, 1);
                return 0;
            });
            ASSERT_TRUE(end.killed) << when;
            const std::string now = read_file(in_place ? data : output);
            ASSERT_TRUE(now == (in_place ? original : old_content) || now == sorted) << when;
            if (!in_place) {
                ASSERT_TRUE(read_file(data) == original) << when;
            }
            expect_only_complete_files(when, unnamed, [&] {
                sort_csv(data, in_place ? std::filesystem::path() : output, {}, memory, 1);
            });
        }
    }
}

// Arms a timer that sends this process SIGKILL after `delay`.
void kill_after(std::chrono::nanoseconds delay) {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGKILL;
    timer_t timer{};
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) ::_exit(2);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(delay.count() / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(delay.count() % 1'000'000'000) + 1;
    if (::timer_settime(timer, 0, &when, nullptr) != 0) ::_exit(2);
}

// Kills at seeded times instead of events, which also reach the moments between the events
// (the flush, the renames).
TEST_F(KilledSort, KilledAtSeededTimes) {
    write_file(data, original);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_in_child([&] {
                  sort_csv(data, "");
                  return 0;
              }).exit_code,
              0);
    const auto duration = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(read_file(data), sorted);

    std::mt19937_64 random(7);
    for (int run = 0; run < 20; ++run) {
        write_file(data, original);
        const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(
            duration * static_cast<double>(random() % 1000) / 1000.0);
        const ChildEnd end = run_in_child([&] {
            kill_after(delay);
            sort_csv(data, "");
            return 0;
        });
        ASSERT_NE(end.exit_code, 1) << "run " << run;
        const std::string now = read_file(data);
        ASSERT_TRUE(now == original || now == sorted) << "run " << run;
        // A kill between naming the complete result and renaming it over the target may leave
        // that name behind, even on the unnamed route; never a part of a result.
        expect_only_complete_files("run " + std::to_string(run), false, [&] { sort_csv(data, ""); });
    }
}

// A live job holds a lock on its temporary file: a child process that holds `file` so until
// the object goes.
class HeldFile {
public:
    explicit HeldFile(const std::filesystem::path& file) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            const int descriptor = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            const bool held = descriptor >= 0 && ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
            (void)!::write(ready[1], held ? "1" : "0", 1);
            char end = 0;
            (void)!::read(release_[0], &end, 1);  // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char held = '0';
        held_ = ::read(ready[0], &held, 1) == 1 && held == '1';
        ::close(ready[0]);
    }
    ~HeldFile() {
        ::close(release_[1]);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool held() const noexcept { return held_; }

private:
    int release_[2] = {-1, -1};
    pid_t child_ = -1;
    bool held_ = false;
};

// A job removes, before it writes a file, the temporary files that killed jobs writing the same
// file left beside it, and nothing else: not a file a live job holds, nor another user's, nor
// any other name, nor what is no regular file.
TEST(Leftovers, TheNextJobRemovesThoseOfKilledJobsOnly) {
    TempDir dir;
    write_file(dir / "in.csv", seeded_csv(4, 200));
    const std::set<std::string> removed{".out.csv.dravik-abc123", ".out.csv.dravik-XYZ789"};
    std::set<std::string> kept{".out.csv.dravik-held00", ".other.csv.dravik-abc123",
                               ".out.csv.dravik-abc12",  ".out.csv.dravik-abc1234",
                               "out.csv.dravik-abc123",  ".out.csv.dravik-ab.123"};
    for (const std::string& name : removed) write_file(dir / name, "part of a result");
    for (const std::string& name : kept) write_file(dir / name, "someone else's");
    kept.insert({"in.csv", "out.csv"});
    std::filesystem::create_directory(dir / ".out.csv.dravik-folder");
    std::filesystem::create_symlink(dir / "in.csv", dir / ".out.csv.dravik-link00");
    kept.insert({".out.csv.dravik-folder", ".out.csv.dravik-link00"});
    if (::geteuid() == 0) {
        write_file(dir / ".out.csv.dravik-nobody", "another user's");
        ASSERT_EQ(::chown((dir / ".out.csv.dravik-nobody").c_str(), 65534, 65534), 0);
        kept.insert(".out.csv.dravik-nobody");
    }
    const HeldFile live_job(dir / ".out.csv.dravik-held00");
    ASSERT_TRUE(live_job.held());

    sort_csv(dir / "in.csv", dir / "out.csv");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, kept);
    EXPECT_EQ(read_file(dir / ".out.csv.dravik-held00"), "someone else's");
    EXPECT_EQ(read_file(dir / "in.csv"), seeded_csv(4, 200));
}

// Where the unnamed files are, and the program.
bool shimmed() { return std::getenv("DRAVIK_SHIM_NO_TMPFILE") != nullptr; }

// dravik-cli killed just before each of its calls that makes a result durable or names it, on
// each route a result takes: every file is its old self or complete; nothing is left unless the
// kill came between a file's naming and its rename (or the system gives no unnamed files), and
// the next job leaves nothing at all.
TEST(KilledCommit, AtEachCallEveryFileIsOldOrCompleteAndTheNextJobLeavesNothing) {
    TempDir dir;
    TempDir output_dir;
    const CurrentDir in_dir(dir.path());  // "DRAVIK.TMP" goes here
    const std::string original = seeded_csv(12, 3000);
    write_file(dir / "reference.csv", original);
    sort_csv(dir / "reference.csv", dir / "sorted.csv");
    const std::string sorted = read_file(dir / "sorted.csv");
    std::filesystem::remove(dir / "reference.csv");
    std::filesystem::remove(dir / "sorted.csv");
    const std::string old_output = "old output\r\n";
    const std::string pattern_in_place = (dir / "in-place.ptn").string();
    write_file(pattern_in_place, "READFILE=" + (dir / "d.csv").string() + "\r\nREADFILETYPE=1\r\n"
                                 "ITEM000=     2,      ,00,\r\nITEM001=     1,      ,00,\r\n"
                                 "ITEM002=      ,      ,00,\r\nWRITEFILE=" +
                                     (dir / "d.csv").string() + "\r\n[WRITEPATTERN]\r\n");
    struct Form {
        const char* what;
        std::vector<std::string> arguments;
        bool in_place;
        bool scratch_copy;  // "DRAVIK.TMP"
    };
    const Form forms[] = {
        {"pattern, in place, with DRAVIK.TMP", {pattern_in_place}, true, true},
        {"options, to another file", {"-k2", "-k1", "-o", (dir / "out.csv").string(), (dir / "d.csv").string()}, false, false},
        {"options, in place", {"-k2", "-k1", "-o", (dir / "d.csv").string(), (dir / "d.csv").string()}, true, false},
    };
    const std::set<std::string> known{"d.csv", "out.csv", "DRAVIK.TMP", "in-place.ptn"};
    const auto leftovers = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (!known.contains(entry.path().filename().string()))
                names.insert(entry.path().filename().string());
        return names;
    };
    for (const bool named_route : {false, true}) {
        std::vector<std::string> environment{std::string("LD_PRELOAD=") + DRAVIK_SHIM_PATH};
        if (named_route) environment.push_back("DRAVIK_SHIM_NO_TMPFILE=1");
        for (const Form& form : forms) {
            std::vector<std::string> arguments{DRAVIK_CLI_PATH};
            arguments.insert(arguments.end(), form.arguments.begin(), form.arguments.end());
            for (int call = 1;; ++call) {
                const std::string when = std::string(named_route ? "named route, " : "") + form.what +
                                         ", call " + std::to_string(call);
                SCOPED_TRACE(when);
                ASSERT_LT(call, 40) << "more calls than a job makes";
                write_file(dir / "d.csv", original);
                write_file(dir / "out.csv", old_output);
                write_file(dir / "DRAVIK.TMP", old_output);
                std::vector<std::string> killing = environment;
                killing.push_back("DRAVIK_SHIM_KILL_AT=" + std::to_string(call));
                const auto status = run_program(arguments, output_dir / "out", output_dir / "err", {}, killing);
                const std::string said = read_file(output_dir / "err");
                if (status) {
                    // The job made fewer such calls: it ran to its end.
                    ASSERT_EQ(*status, 0) << said;
                    ASSERT_EQ(read_file(dir / (form.in_place ? "d.csv" : "out.csv")), sorted);
                    ASSERT_EQ(leftovers(), std::set<std::string>{});
                    break;
                }
                ASSERT_TRUE(said.starts_with("killed at ")) << said;
                const std::string input_now = read_file(dir / "d.csv");
                EXPECT_TRUE(input_now == original || (form.in_place && input_now == sorted));
                const std::string output_now = read_file(dir / "out.csv");
                EXPECT_TRUE(output_now == old_output || (!form.in_place && output_now == sorted));
                const std::string scratch_now = read_file(dir / "DRAVIK.TMP");
                EXPECT_TRUE(scratch_now == old_output || (form.scratch_copy && scratch_now == sorted));
                const std::set<std::string> left = leftovers();
                if (!named_route) {
                    // Only a file named and not yet renamed, whole.
                    EXPECT_LE(left.size(), said == "killed at rename\n" ? 1u : 0u)
                        << said << "left: " << (left.empty() ? "" : *left.begin());
                    for (const std::string& name : left) EXPECT_TRUE(read_file(dir / name) == sorted) << name;
                }
                const auto next = run_program(arguments, output_dir / "out", output_dir / "err", {}, environment);
                ASSERT_EQ(next, std::optional<int>(0)) << read_file(output_dir / "err");
                EXPECT_EQ(leftovers(), std::set<std::string>{}) << "after the next job";
            }
        }
    }
}

// Where unnamed files are refused (vfat, SMB, NFS), the results go through named temporary
// files: the kills and failures of this suite, again with unnamed files refused.
TEST(NamedRoute, KillsAndFailuresWhereFilesCannotBeUnnamed) {
    if (shimmed()) GTEST_SKIP() << "running already with unnamed files refused";
    TempDir output_dir;
    char program[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", program, sizeof program - 1), 0);
    // Not the failures the route plays no part in: the input's pages lost, a memory limit.
    const auto status = run_program({program,
                                     "--gtest_filter=KilledSort.*:FailingSort.*:Leftovers.*"
                                     "-FailingSort.InputTruncatedDuringTheWrite:FailingSort.UnderAMemoryLimit",
                                     "--gtest_brief=1"},
                                    output_dir / "out", output_dir / "err", {},
                                    {std::string("LD_PRELOAD=") + DRAVIK_SHIM_PATH, "DRAVIK_SHIM_NO_TMPFILE=1"});
    EXPECT_EQ(status, std::optional<int>(0)) << read_file(output_dir / "out") << read_file(output_dir / "err");
}

// The superuser may do what others may not; the kill tests run again as "nobody", in a folder
// of its own, so that the unnamed route is shown to work without privileges.
TEST(KilledSortUnprivileged, SameResultsAsAnOrdinaryUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "already unprivileged";
    constexpr uid_t nobody = 65534;
    constexpr gid_t nogroup = 65534;
    TempDir home;
    ASSERT_EQ(::chown(home.path().c_str(), nobody, nogroup), 0);
    char program[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    ASSERT_GT(length, 0);
    const ChildEnd end = run_in_child([&] {
        // The program is started anew after the change of user: a process whose user changed
        // may not use its own /proc/self/fd, which the unnamed route needs.
        if (::setenv("TMPDIR", home.path().c_str(), 1) != 0 || ::chdir(home.path().c_str()) != 0 ||
            ::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0)
            return 3;
        // A build in a folder that only its owner may enter cannot be started by "nobody".
        if (::access(program, X_OK) != 0) return 5;
        ::execl(program, program, "--gtest_filter=KilledSort.*", "--gtest_brief=1",
                static_cast<char*>(nullptr));
        return 4;
    });
    if (end.exit_code == 5) GTEST_SKIP() << "the test program lies where \"nobody\" may not go";
    EXPECT_EQ(end.exit_code, 0) << "3: the user could not be changed, 4: no program to start";
}

}  // namespace
}  // namespace dravik::testing
