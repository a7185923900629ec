/*
 * Gives the tests temporary folders, whole-file reads and writes, a scoped current folder and the
 * platform-neutral part of starting programs. The two guard classes change state in their
 * constructors and undo it in their destructors, which put errors into an ignored error_code
 * because a destructor must not throw. The file helpers throw instead, so a failed setup ends the
 * test rather than passing on wrong bytes. run_program only chains the constructor and wait() of
 * StartedProgram, whose bodies are written per platform.
 */
#include "test_support.hpp"

#include <dravik/engine/text.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace dravik::testing {

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("dravik-test-" + std::to_string(random()));
        // create_directory returns false when the folder exists already, and the loop then tries
        // another name; other errors throw. canonical resolves symbolic links, so path() is
        // absolute and free of them.
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::filesystem::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Folders a test made read-only must become writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator enters this folder only at the next increment, so the bits added here
        // already let it list the contents. Links are left out because permissions() would follow
        // them and change their target.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    // The iteration visits what is below path_, not path_ itself.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::set<std::string> names_once_settled(const std::filesystem::path& folder,
                                         const std::set<std::string>& expected) {
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            found.insert(entry.path().filename().string());
        return found;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::set<std::string> found = names();
    while (found != expected && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        found = names();
    }
    // On a timeout this is the last listing, so the caller's comparison shows what differs.
    return found;
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may reach the file only now, so the stream is checked after the close.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CurrentDir::CurrentDir(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

CurrentDir::~CurrentDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

std::string utf8(std::u16string_view text) { return text::to_utf8(text); }

bool replaced_variable(std::string_view variable, const std::vector<std::string>& environment) {
    // The name keeps its equals sign: TMP=x gives TMP=, which does not match TMPDIR=/a.
    const std::string_view name = variable.substr(0, variable.find('=') + 1);
    for (const std::string& added : environment)
        if (std::string_view(added).starts_with(name)) return true;
    return false;
}

std::optional<int> run_program(const std::vector<std::string>& arguments,
                               const std::filesystem::path& out, const std::filesystem::path& err,
                               const std::filesystem::path& in,
                               const std::vector<std::string>& environment) {
    return StartedProgram(arguments, out, err, in, environment).wait();
}

}  // namespace dravik::testing
