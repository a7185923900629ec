#pragma once
// Every failure the user is told about, rendered in Japanese.

#include <dravik/engine/sort.hpp>

#include <string>
#include <string_view>

namespace dravik {

// The message shown when a job fails: its first line, CR LF, the file and what failed.
inline constexpr std::u16string_view sort_failure_title = u"ソート処理に失敗しました。";
std::u16string sort_failure_message(const SortError& error);
// The message for any failure of a job: a SortError as above, anything else (memory running out
// for the keys of a huge file) with the same first line and what failed.
std::u16string failure_message(const std::exception& error);

}  // namespace dravik
