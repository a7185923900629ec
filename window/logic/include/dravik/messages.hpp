#pragma once
// The failure messages that name a file and the system's cause, in the program's own words.

#include <dravik/engine.hpp>

#include <string>
#include <string_view>
#include <system_error>

namespace dravik {

// The cause of a failure as the user reads it: the common ones (no such file, no permission, a
// full disk, a read-only file system, a folder or a file where the other was expected, a name
// too long, a file in use) in Japanese words, any other in the system's own.
std::u16string error_cause_text(std::error_code code);

// The message shown when a job fails: its first line, CR LF, the file, what failed and its cause.
inline constexpr std::u16string_view sort_failure_title = u"ソート処理に失敗しました。";
std::u16string sort_failure_message(const SortError& error);

}  // namespace dravik
