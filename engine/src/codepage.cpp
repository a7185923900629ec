// The parts of the code page layer that do not depend on the system; encode() lives in the
// platform's file.

#include "cp932_decoder.hpp"

#include <dravik/engine/codepage.hpp>
#include <dravik/engine/entry_points.hpp>

namespace dravik {

void CodePage::decode(std::string_view bytes, std::u16string& out) const {
    detail::Cp932Decoder::instance().decode(bytes, out);
}

std::size_t CodePage::byte_length(std::u16string_view text) const {
    thread_local std::string scratch;
    scratch.clear();
    encode(text, scratch);
    return scratch.size();
}

const CodePage& cp932() {
    static const CodePage code_page;
    return code_page;
}

std::size_t fnc_ansilen(std::u16string_view p_text) { return cp932().byte_length(p_text); }

}  // namespace dravik
