// A sort killed with SIGKILL at any moment: every file the job writes holds either its old or
// its complete new content afterwards, never anything else; where the folder takes unnamed
// files, no other file is left beside them either.

#include "fault_support.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <array>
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
    // result, and with `none_left` no such file is there at all. The files left are removed, so
    // that each kill is judged on its own.
    void expect_only_complete_files(const std::string& when, bool none_left) {
        const std::set<std::string> left = leftovers();
        if (none_left) {
            EXPECT_EQ(left, std::set<std::string>{}) << when;
        }
        std::set<std::string> results = left;
        if (std::filesystem::exists(dir / "DRAVIK.TMP")) results.insert("DRAVIK.TMP");
        for (const std::string& name : results) {
            const std::string content = read_file(dir / name);
            EXPECT_TRUE(content == sorted)
                << when << ": " << name << " holds " << content.size() << " of "
                << sorted.size() << " bytes, or other bytes";
        }
        for (const std::string& name : left) std::filesystem::remove(dir / name);
    }

    void SetUp() override {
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
    std::string sorted;
    std::array<std::pair<std::uint64_t, std::uint64_t>, 3> phases{};
};

TEST_F(KilledSort, InPlaceInputIsOriginalOrSorted) {
    for (const std::uint64_t moment : kill_moments(60)) {
        write_file(data, original);
        const ChildEnd end = run_in_child([&] {
            EventCounter killer(moment);
            sort_csv(data, "", killer.hooks());
            return 0;
        });
        ASSERT_TRUE(end.killed) << "event " << moment;
        const std::string now = read_file(data);
        ASSERT_TRUE(now == original || now == sorted) << "event " << moment;
        expect_only_complete_files("event " + std::to_string(moment), unnamed);
    }
}

TEST_F(KilledSort, ExistingOutputIsOldOrNew) {
    const auto output = dir / "out.csv";
    const std::string old_content = "old output\r\n";
    for (const std::uint64_t moment : kill_moments(60)) {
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
        expect_only_complete_files("event " + std::to_string(moment), unnamed);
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
            expect_only_complete_files(when, unnamed);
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
        expect_only_complete_files("run " + std::to_string(run), false);
    }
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
