#pragma once
// Fixtures shared by the tests: a private temporary folder and whole-file reads and writes.

#include <filesystem>
#include <string>
#include <string_view>

namespace dravik::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& file, std::string_view bytes);
std::string read_file(const std::filesystem::path& file);

// Changes the process's current folder for one scope.
class CurrentDir {
public:
    explicit CurrentDir(const std::filesystem::path& folder);
    ~CurrentDir();
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;

private:
    std::filesystem::path previous_;
};

// UTF-8 text of a UTF-16 string, for readable assertion messages.
std::string utf8(std::u16string_view text);

}  // namespace dravik::testing
