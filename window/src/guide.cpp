/*
 * Finds the user guide on disk and has it opened through Services, or tells the user why that
 * failed. open_guide tries the places in order, and the first regular file settles the outcome: if
 * it cannot be opened, later places are not tried. The message listing the places appears only
 * when none of them holds a file.
 */
#include <dravik/window/guide.hpp>

#include <dravik/engine/text.hpp>

#include <string>
#include <system_error>

namespace dravik {

std::vector<std::filesystem::path> guide_places(const std::filesystem::path& program_dir) {
    std::vector<std::filesystem::path> places{program_dir / text::file_path(u"使い方.html")};
#ifndef _WIN32
    // Lexically, so that the message names /usr/share/doc/dravik/guide.html, not /usr/bin/../….
    places.push_back((program_dir / ".." / "share" / "doc" / "dravik" / "guide.html").lexically_normal());
#endif
    return places;
}

namespace {

std::u16string guide_missing_message(std::span<const std::filesystem::path> places) {
    std::u16string message = u"使い方 (説明書) のファイルが見つかりません。次の場所を探しました。";
    for (const std::filesystem::path& place : places) message += u"\r\n" + text::path_text(place);
    return message;
}

std::u16string guide_not_opened_message(const std::filesystem::path& file) {
    return u"使い方 (説明書) を開けません。HTML ファイルを開くプログラム (ブラウザー) を確かめてください。\r\n" +
           text::path_text(file);
}

}  // namespace

bool open_guide(Services& services, std::span<const std::filesystem::path> places) {
    for (const std::filesystem::path& place : places) {
        // With an error_code, a place that is absent or cannot be examined does not throw but
        // counts as having no file.
        std::error_code error;
        if (!std::filesystem::is_regular_file(place, error)) continue;
        if (services.open_document(place)) return true;
        services.message(guide_not_opened_message(place));
        return false;
    }
    services.message(guide_missing_message(places));
    return false;
}

}  // namespace dravik
