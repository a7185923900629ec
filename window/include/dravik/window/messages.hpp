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

// A field whose text a pattern file cannot hold (a character that code page 932 lacks).
struct UnsavableField {
    std::u16string label;      // as the window labels it
    std::u16string file_name;  // the field's text when it names a file; empty for other fields
};

// A pattern file that cannot be read or saved, in the shape of SortError: the operation, the
// file and the system's cause; a save may also be refused for a field it cannot hold.
class PatternError : public std::runtime_error {
public:
    PatternError(PatternOperation operation, std::filesystem::path file, std::error_code code = {},
                 UnsavableField unsavable = {});

    PatternOperation operation() const noexcept { return operation_; }
    const std::filesystem::path& file() const noexcept { return file_; }
    std::error_code code() const noexcept { return code_; }
    // The field whose text cannot be saved; an empty label otherwise.
    const UnsavableField& unsavable() const noexcept { return unsavable_; }

private:
    PatternOperation operation_;
    std::filesystem::path file_;
    std::error_code code_;
    UnsavableField unsavable_;
};

// The first line, CR LF, the file; then the refused field (a file name with the name on a line
// of its own) or the cause on a line of its own.
std::u16string pattern_failure_message(const PatternError& error);

// What a failure that no command foresees says: memory running out in Japanese words, anything
// else in the words it brings.
std::u16string unforeseen_failure_text(const std::exception& error);

// The message for any failure of a job: a SortError as above, anything else with the same first
// line and unforeseen_failure_text().
std::u16string failure_message(const std::exception& error);

}  // namespace dravik
