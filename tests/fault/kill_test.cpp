// A sort killed with SIGKILL at any moment: every file the job writes holds either its old or
// its complete new content afterwards, never anything else.

#include "fault_support.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <random>
#include <signal.h>
#include <ctime>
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

class KilledSort : public ::testing::Test {
protected:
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
    }
}

}  // namespace
}  // namespace dravik::testing
