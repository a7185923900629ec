// Code page 932 on ICU's "windows-932" converter.
//
// Decoding goes through tables taken from ICU once. Our rule, the same for every record: a lead
// byte followed by a byte that can trail it is one character (U+FFFD when ICU has no mapping);
// a lead byte followed by anything else, or at the end of the input, is U+FFFD alone; any other
// byte is its single-byte character, or U+FFFD when ICU does not map it both ways. Bytes below
// 0x80 are ASCII as on Windows: ICU's table for this code page swaps 0x1A, 0x1C and 0x7F among
// themselves (an IBM custom), which Windows does not do. Since no byte below 0x40 ever trails,
// decoding pieces cut at such bytes gives the same text as decoding the whole.

#include "cp932_decoder.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>
#include <optional>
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

// ICU's one character for `bytes`, or nothing when ICU maps them to no single character.
std::optional<char16_t> icu_decode(UConverter* converter, std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    UChar units[4];
    const int32_t length = ucnv_toUChars(converter, units, 4, bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status) || length != 1) return std::nullopt;
    return units[0];
}

// ICU's bytes for one character, or nothing when ICU has no mapping for it.
std::optional<std::string> icu_encode(UConverter* converter, char16_t unit) {
    UErrorCode status = U_ZERO_ERROR;
    char bytes[8];
    const UChar text[1] = {unit};
    const int32_t length = ucnv_fromUChars(converter, bytes, sizeof bytes, text, 1, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::string(bytes, static_cast<std::size_t>(length));
}

void stop_on_error(UConverter* converter) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU converter set-up failed: ") +
                                 u_errorName(status));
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

    // Appends the bytes of `text`, in which every unit is 0x80 or above.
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

class IcuCp932 final : public CodePage {
public:
    void decode(std::string_view bytes, std::u16string& out) const override {
        detail::Cp932Decoder::instance().decode(bytes, out);
    }

    bool encode(std::u16string_view text, std::string& out) const override {
        const Encoder& encoder = thread_encoder();
        encoder.substituted = false;
        std::size_t i = 0;
        while (i < text.size()) {
            for (; i < text.size() && text[i] < 0x80; ++i) out += static_cast<char>(text[i]);
            const std::size_t run_begin = i;
            while (i < text.size() && text[i] >= 0x80) ++i;
            if (i > run_begin) encoder.encode_run(text.substr(run_begin, i - run_begin), out);
        }
        return !encoder.substituted;
    }

    std::size_t byte_length(std::u16string_view text) const override {
        thread_local std::string scratch;
        scratch.clear();
        encode(text, scratch);
        return scratch.size();
    }
};

}  // namespace

namespace detail {

const Cp932Decoder& Cp932Decoder::instance() {
    static const Cp932Decoder decoder;
    return decoder;
}

Cp932Decoder::Cp932Decoder() : pairs_(lead_count * 256, CodePage::substitute) {
    const Converter converter = open_converter();
    stop_on_error(converter.get());
    for (unsigned b = 0; b < 0x80; ++b) singles_[b] = static_cast<char16_t>(b);
    for (unsigned b = 0x80; b < 0x100; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        singles_[b] = CodePage::substitute;
        if (is_lead(byte)) continue;
        const std::string bytes(1, static_cast<char>(byte));
        const auto unit = icu_decode(converter.get(), bytes);
        if (unit && icu_encode(converter.get(), *unit) == bytes) singles_[b] = *unit;
    }
    for (unsigned lead = 0x81; lead < 0x100; ++lead) {
        if (!is_lead(static_cast<unsigned char>(lead))) continue;
        for (unsigned trail = 0x40; trail < 0x100; ++trail) {
            if (!is_trail(static_cast<unsigned char>(trail))) continue;
            const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            if (const auto unit = icu_decode(converter.get(), std::string_view(bytes, 2)))
                pairs_[pair_index(static_cast<unsigned char>(lead),
                                  static_cast<unsigned char>(trail))] = *unit;
        }
    }
}

}  // namespace detail

const CodePage& cp932() {
    static const IcuCp932 code_page;
    return code_page;
}

}  // namespace dravik
