/*
 * Supplies the help text and the version line, the latter built from the program's version
 * constants.
 */
#include <dravik/window/texts.hpp>

#include <dravik/version.hpp>
#include <dravik/window/numbers.hpp>

namespace dravik {

std::u16string help_text() {
    return u"(1)機能説明\r\n"
           u"   CSVやTXTファイルを並べ替えます。\r\n"
           u"   CSVファイルのカンマやタブ、ダブルクオテーションは自動判定します。\r\n"
           u"\r\n"
           u"(2)コマンドラインから起動できます。\r\n"
           u"   dravik.exe /run aaa.ptn\r\n"
           u"   コマンドラインから使うのなら、GNU系のソートをお勧めします。\r\n";
}

std::u16string version_text(int major, int minor, int revision) {
    const auto two_digits = [](int number) {
        std::u16string text = format_number(number);
        // Pads minor and revision, but not major, to two digits: 1, 2, 5 reads "Version 1.02.05",
        // while 10 and above stay as they are.
        if (number >= 0 && number < 10) text.insert(text.begin(), u'0');
        return text;
    };
    return u"Version " + format_number(major) + u"." + two_digits(minor) + u"." +
           two_digits(revision);
}

std::u16string program_version_text() {
    return version_text(version_major, version_minor, version_revision);
}

}  // namespace dravik
