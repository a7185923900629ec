#include "utf8_decoder.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using dravik::detail::decode_utf8_to;
using dravik::testing::utf8;

std::u16string decoded(std::string_view bytes) {
    // One unit more than the decoder may use, to see that it stays within its room.
    std::u16string text(bytes.size() + 1, u'#');
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    char16_t* end = decode_utf8_to(p, p + bytes.size(), text.data());
    EXPECT_EQ(text.back(), u'#');
    text.resize(static_cast<std::size_t>(end - text.data()));
    return text;
}

struct Utf8Case {
    std::string_view bytes;
    std::u16string_view text;
};

TEST(Utf8, DecodesValidAndSubstitutesEachByteOfInvalidSequences) {
    static const Utf8Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"abcdefghijklmnopqrs", u"abcdefghijklmnopqrs"},
        {"abcdefg\xE3\x81\x82hijklmnopqrst\xC2", u"abcdefgあhijklmnopqrst\uFFFD"},
        {"\xC2\x80\xC2\xA9\xDF\xBF", u"\u0080©\u07FF"},
        {"\xE0\xA0\x80\xE3\x81\x82\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", u"\u0800あ\uD7FF\uE000\uFFFF"},
        {"\xEF\xBB\xBF" "a", u"\uFEFFa"},
        {"\xF0\x90\x80\x80", u"\U00010000"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        // Overlong forms.
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xC1\xBF", u"\uFFFD\uFFFD"},
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // Surrogates.
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
        // Beyond U+10FFFF, and bytes that never occur.
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xFE\xFF", u"\uFFFD\uFFFD"},
        // Cut sequences and stray continuation bytes.
        {"\xC2", u"\uFFFD"},
        {"\xC2" "a", u"\uFFFD" "a"},
        {"\xE3\x81", u"\uFFFD\uFFFD"},
        {"\xE3\x81" "a\xE3\x81\x82", u"\uFFFD\uFFFD" "aあ"},
        {"\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF0\x9F\x98" "abcdefgh", u"\uFFFD\uFFFD\uFFFDabcdefgh"},
        {"a\x80\xBF" "b", u"a\uFFFD\uFFFD" "b"},
        {"\xE3\xE3\x81\x82", u"\uFFFDあ"},
    };
    for (const Utf8Case& c : cases) {
        std::string shown;
        for (const unsigned char b : c.bytes) shown += std::to_string(b) + " ";
        EXPECT_EQ(decoded(c.bytes), c.text) << shown;
    }
}

// The range's end cuts a sequence even where the bytes after it would complete it.
TEST(Utf8, NeverReadsBeyondTheRange) {
    const std::string bytes = "abcdefg\xF0\x9F\x98\x80";
    for (std::size_t length = 8; length < bytes.size(); ++length)
        EXPECT_EQ(decoded(std::string_view(bytes).substr(0, length)),
                  u"abcdefg" + std::u16string(length - 7, u'\uFFFD'));
}

// Characters beyond U+FFFF take surrogate pairs and so compare between U+D7FF and U+E000.
TEST(Utf8, CharactersBeyondTheBasicPlaneSortBetweenD7FFAndE000) {
    EXPECT_LT(decoded("\xED\x9F\xBF"), decoded("\xF0\x90\x80\x80"));
    EXPECT_LT(decoded("\xF4\x8F\xBF\xBF"), decoded("\xEE\x80\x80"));
}

// A reference decoder built the other way round: read the sequence the lead byte announces,
// then refuse it by value.
std::u16string reference_decoded(const std::string& bytes) {
    std::u16string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = b < 0x80 ? 1 : b >= 0xC0 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3
                                             : b >= 0xF0 && b < 0xF8 ? 4 : 0;
        std::uint32_t value = length == 1 ? b : b & (0x7F >> length);
        bool valid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            value = value << 6 | (next & 0x3F);
        }
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && value >= smallest[length] && value <= 0x10FFFF &&
                (value < 0xD800 || value > 0xDFFF);
        if (!valid) {
            text += u'\uFFFD';
            ++i;
            continue;
        }
        if (value >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(value);
        }
        i += length;
    }
    return text;
}

TEST(Utf8, RandomBytesDecodeLikeTheReference) {
    std::mt19937_64 random(5);  // the engine's sequence is fixed; no distributions
    // Pieces that make up valid, invalid and cut sequences and ASCII runs.
    const std::vector<std::string> pieces = {
        "a", "abcdefgh", "\x80", "\xBF", "\xC2", "\xDF", "\xC0", "\xE0", "\xA0", "\xED", "\x9F",
        "\xEF", "\xF0", "\x90", "\xF4", "\x8F", "\xF5", "\xFF", "\xE3\x81\x82", "\xF0\x9F\x98\x80",
    };
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        for (std::uint64_t n = random() % 12; n > 0; --n) bytes += pieces[random() % pieces.size()];
        ASSERT_EQ(decoded(bytes), reference_decoded(bytes)) << round;
    }
}

}  // namespace
