#pragma once
// Conversion between UTF-16 text and code page 932 (Shift_JIS as Windows defines it): the
// encoding of pattern files, of input files unless a sort asks for UTF-8 (or the file begins
// with the UTF-8 byte order mark), and of dravik-cli's redirected messages on Windows.

#include <cstddef>
#include <string>
#include <string_view>

namespace dravik {

// Code page 932: decoding through the table both builds share, encoding through the system's
// own converter (ICU's "windows-932" on Linux, Windows' code page 932), held to that table.
class CodePage {
public:
    // Appends the UTF-16 text of `bytes` to `out`. Bytes that are not valid in the code page
    // each decode to `substitute`; a lead byte followed by a byte that cannot trail it decodes
    // alone, so decoding never depends on what lies outside `bytes`.
    void decode(std::string_view bytes, std::u16string& out) const;

    // Appends the bytes of `text` to `out`. Returns false when a character has no bytes in the
    // code page (it is then written as "?").
    bool encode(std::u16string_view text, std::string& out) const;

    // Number of bytes that `text` takes in the code page.
    std::size_t byte_length(std::u16string_view text) const;

    static constexpr char16_t substitute = u'\uFFFD';
};

const CodePage& cp932();

}  // namespace dravik
