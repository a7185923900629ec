#pragma once
// Every failure the user is told about, rendered in Japanese: the failures of a sort job and of
// a pattern file, each naming the file and the system's cause.

#include <dravik/engine/sort.hpp>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace dravik {

// The cause of a failure as the user reads it: the common ones (no such file, no permission, a
// full disk, a read-only file system or file, a folder or a file where the other was expected,
// no regular file, a name too long, a file in use, memory running out) in Japanese words, any
// other in the system's own.
std::u16string error_cause_text(std::error_code code);

// The message shown when a job fails: its first line, CR LF, the file, what failed and its cause.
inline constexpr std::u16string_view sort_failure_title = u"ソート処理に失敗しました。";
std::u16string sort_failure_message(const SortError& error);

// What failed with a pattern file.
enum class PatternOperation { read, save };

// A pattern file that cannot be read or saved, in the shape of SortError: the operation, the
// file and the system's cause; a save may also be refused for a field holding a character that
// code page 932 lacks.
class PatternError : public std::runtime_error {
public:
    PatternError(PatternOperation operation, std::filesystem::path file, std::error_code code = {},
                 std::u16string unsavable_field = {});

    PatternOperation operation() const noexcept { return operation_; }
    const std::filesystem::path& file() const noexcept { return file_; }
    std::error_code code() const noexcept { return code_; }
    // The field, as the window labels it, whose text cannot be saved; empty otherwise.
    const std::u16string& unsavable_field() const noexcept { return unsavable_field_; }

private:
    PatternOperation operation_;
    std::filesystem::path file_;
    std::error_code code_;
    std::u16string unsavable_field_;
};

// The first line, CR LF, the file; then the refused field or the cause on a line of its own.
std::u16string pattern_failure_message(const PatternError& error);

// What a failure that no command foresees says: memory running out in Japanese words, anything
// else in the words it brings.
std::u16string unforeseen_failure_text(const std::exception& error);

// The message for any failure of a job: a SortError as above, anything else with the same first
// line and unforeseen_failure_text().
std::u16string failure_message(const std::exception& error);

}  // namespace dravik
