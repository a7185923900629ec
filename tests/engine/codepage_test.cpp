#include <dravik/engine/codepage.hpp>
#include <dravik/engine/entry_points.hpp>
#include <dravik/engine/parts.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <random>
#include <string>

namespace {

using dravik::cp932;
using dravik::testing::utf8;

std::u16string decoded(std::string_view bytes) {
    std::u16string text;
    cp932().decode(bytes, text);
    return text;
}

struct DecodeCase {
    std::string_view bytes;
    std::u16string_view text;
};

TEST(CodePage, DecodesCharactersAndSubstitutesInvalidBytes) {
    static const DecodeCase cases[] = {
        {"abc,\t\"", u"abc,\t\""},
        {"\x82\xA0\x82\xA2\x82\xA4", u"あいう"},
        {"\xB1\xB2\xB3\xDF", u"ｱｲｳﾟ"},
        {"\x87\x90", u"≒"},                      // NEC row 13, which encodes back otherwise
        {"\x81\x40", u"\u3000"},
        {"\x88\x9F\x8A\xBF", u"亜漢"},
        {std::string_view("\x00\x01\x1A\x1C\x7F", 5), std::u16string_view(u"\0\x01\x1A\x1C\x7F", 5)},
        {"\x82", u"\uFFFD"},                     // lead byte at the end
        {"\x82,", u"\uFFFD,"},                   // lead byte before a byte that cannot trail
        {"\x82\x7F", u"\uFFFD\x7F"},
        {"\x85\x82\xA0", u"\uFFFD\uF8F0"},        // 85 82 is a pair without a mapping
        {"\x85\x40", u"\uFFFD"},                 // one substitute for an unmapped pair
        {"\x80\xA0\xFD\xFE\xFF", u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3"},  // as Windows has them
        {"\xA0\x82\xA0", u"\uF8F0あ"},
        {"\xFD,\x82", u"\uF8F1,\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        EXPECT_EQ(decoded(c.bytes), c.text);
    }
}

TEST(CodePage, DecodeAppendsToWhatIsThere) {
    std::u16string text = u"x";
    cp932().decode("\x82\xA0", text);
    EXPECT_EQ(text, u"xあ");
}

// The splitter works on raw bytes; that is only right when no byte or pair that is not itself
// one of the characters it looks at decodes to one of them.
TEST(CodePage, NoOtherBytesDecodeToCharactersTheSplitterLooksAt) {
    const auto special = [](char16_t unit) {
        return unit < 0x09 || unit == u',' || unit == u'\t' || unit == u'"' || unit == u' ' ||
               unit == u'\r' || unit == u'\n';
    };
    for (unsigned first = 0x80; first < 0x100; ++first) {
        for (unsigned second = 0x40; second < 0x100; ++second) {
            const char bytes[2] = {static_cast<char>(first), static_cast<char>(second)};
            for (char16_t unit : decoded(std::string_view(bytes, 2)))
                ASSERT_TRUE(!special(unit) || unit == second) << first << " " << second;
        }
    }
}

// Cutting bytes into pieces at bytes below 0x40 and decoding the pieces one by one gives the
// text of the whole, which key building relies on.
TEST(CodePage, PiecesCutBelow0x40DecodeLikeTheWhole) {
    std::mt19937 random(932);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(static_cast<std::size_t>(random() % 24), '\0');
        for (char& b : bytes) b = static_cast<char>(byte(random));
        std::u16string pieces;
        std::size_t begin = 0;
        for (std::size_t i = 0; i <= bytes.size(); ++i) {
            if (i == bytes.size() || static_cast<unsigned char>(bytes[i]) < 0x40) {
                cp932().decode(std::string_view(bytes).substr(begin, i - begin), pieces);
                if (i < bytes.size()) cp932().decode(std::string_view(bytes).substr(i, 1), pieces);
                begin = i + 1;
            }
        }
        ASSERT_EQ(pieces, decoded(bytes)) << round;
    }
}

struct EncodeCase {
    std::u16string_view text;
    std::string_view bytes;
    bool complete;
};

TEST(CodePage, EncodesAndReportsCharactersWithoutBytes) {
    static const EncodeCase cases[] = {
        {u"abc", "abc", true},
        {u"あいう", "\x82\xA0\x82\xA2\x82\xA4", true},
        {u"ｱｲｳ", "\xB1\xB2\xB3", true},
        {u"≒", "\x81\xE0", true},
        {u"\x1A\x1C\x7F", "\x1A\x1C\x7F", true},
        {u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3", "\x80\xA0\xFD\xFE\xFF", true},
        {u"a\uF8F0あ\u0080", "a\xA0\x82\xA0\x80", true},
        {u"a€b", "a?b", false},
        {u"x\xD800y", "x?y", false},            // a lone surrogate
        {u"😀", "?", false},
        {u"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8(c.text));
        std::string bytes = "#";
        EXPECT_EQ(cp932().encode(c.text, bytes), c.complete);
        EXPECT_EQ(bytes, "#" + std::string(c.bytes));
        EXPECT_EQ(cp932().byte_length(c.text), c.bytes.size());
        EXPECT_EQ(dravik::fnc_ansilen(c.text), c.bytes.size());
    }
}

TEST(CodePage, EncodingAfterAFailureIsCompleteAgain) {
    std::string bytes;
    EXPECT_FALSE(cp932().encode(u"€", bytes));
    EXPECT_TRUE(cp932().encode(u"漢", bytes));
}

}  // namespace
