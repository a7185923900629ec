#include <dravik/window/messages.hpp>
#include <dravik/engine/text.hpp>

#include <string>

namespace dravik {

std::u16string sort_failure_message(const SortError& error) {
    std::u16string_view what;
    switch (error.operation()) {
    case FileOperation::open_input: what = u"読込みファイルを開けません。"; break;
    case FileOperation::read_input: what = u"読込みファイルを読めません。"; break;
    case FileOperation::input_changed: what = u"読込みファイルが処理中に変更されました。"; break;
    case FileOperation::create_output: what = u"書出しファイルを作成できません。"; break;
    case FileOperation::write_output: what = u"書出しファイルに書き込めません。"; break;
    case FileOperation::replace_output: what = u"書出しファイルを置き換えられません。"; break;
    case FileOperation::invalid_key: what = u"ソートキーの指定が正しくありません。"; break;
    }
    std::u16string message(sort_failure_title);
    message += u"\r\n";
    message += text::path_text(error.file());
    message += u": ";
    message += what;
    if (error.code()) {
        // The system's own words for the cause, such as a full disk.
        message += u" (";
        message += text::from_utf8(error.code().message());
        message += u')';
    }
    return message;
}

std::u16string failure_message(const std::exception& error) {
    if (const auto* sort_error = dynamic_cast<const SortError*>(&error))
        return sort_failure_message(*sort_error);
    return std::u16string(sort_failure_title) + u"\r\n" + text::from_utf8(error.what());
}

}  // namespace dravik
