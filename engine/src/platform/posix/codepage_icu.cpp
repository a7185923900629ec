// Code page 932 on Linux: decoding through the committed table (cp932_decoder.hpp), encoding
// through ICU's "windows-932" converter. The single bytes that the table maps as Windows does and
// ICU does not are encoded here, so that they encode back to their byte.

#include "cp932_decoder.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace dravik {
namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const noexcept { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter() {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open("windows-932", &status));
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU cannot open the converter windows-932: ") +
                                 u_errorName(status));
    return converter;
}

// One converter per thread for encoding: ICU converters keep state and are not shared.
struct Encoder {
    Converter converter = open_converter();
    mutable bool substituted = false;

    Encoder() {
        UErrorCode status = U_ZERO_ERROR;
        ucnv_setSubstChars(converter.get(), "?", 1, &status);
        ucnv_setFromUCallBack(converter.get(), &Encoder::substitute_and_note, this, nullptr,
                              nullptr, &status);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("ICU converter set-up failed: ") +
                                     u_errorName(status));
    }

    static void substitute_and_note(const void* context, UConverterFromUnicodeArgs* args,
                                    const UChar* units, int32_t length, UChar32 code_point,
                                    UConverterCallbackReason reason, UErrorCode* status) {
        if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR)
            static_cast<const Encoder*>(context)->substituted = true;
        UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, code_point, reason, status);
    }

    // Appends the bytes of `text`, which holds no unit that own_byte() encodes.
    void encode_run(std::u16string_view text, std::string& out) const {
        const std::size_t old_size = out.size();
        // Two bytes per unit at most; the "?" of a surrogate pair takes one.
        const std::size_t room = 2 * text.size() + 4;
        out.resize(old_size + room);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = ucnv_fromUChars(converter.get(), out.data() + old_size,
                                               static_cast<int32_t>(room), text.data(),
                                               static_cast<int32_t>(text.size()), &status);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("ICU conversion failed: ") +
                                     u_errorName(status));
        out.resize(old_size + static_cast<std::size_t>(length));
    }
};

const Encoder& thread_encoder() {
    thread_local const Encoder encoder;
    return encoder;
}

// The byte of a character encoded without ICU: ASCII, and the single bytes ICU leaves unmapped.
bool own_byte(char16_t unit, char& byte) {
    if (unit < 0x80) {
        byte = static_cast<char>(unit);
        return true;
    }
    for (const auto& single : detail::cp932_windows_singles) {
        if (single.unit == unit) {
            byte = static_cast<char>(single.byte);
            return true;
        }
    }
    return false;
}

}  // namespace

bool CodePage::encode(std::u16string_view text, std::string& out) const {
    const Encoder& encoder = thread_encoder();
    encoder.substituted = false;
    std::size_t i = 0;
    while (i < text.size()) {
        for (char byte; i < text.size() && own_byte(text[i], byte); ++i) out += byte;
        const std::size_t run_begin = i;
        for (char byte; i < text.size() && !own_byte(text[i], byte); ++i) {}
        if (i > run_begin) encoder.encode_run(text.substr(run_begin, i - run_begin), out);
    }
    return !encoder.substituted;
}

}  // namespace dravik
