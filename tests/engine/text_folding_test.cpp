#include "text_folding.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <string>

namespace {

using dravik::detail::append_folded;
using dravik::fold_case;
using dravik::fold_kana;
using dravik::fold_width;
using dravik::testing::utf8;

std::u16string folded(std::u16string_view text, unsigned folds) {
    std::u16string key = u"\uFF76x";  // folding appends and leaves what is there alone
    append_folded(text, folds, key);
    EXPECT_EQ(key.substr(0, 2), u"\uFF76x");
    return key.substr(2);
}

struct FoldCase {
    std::u16string_view text;
    unsigned folds;
    std::u16string_view expected;
};

TEST(Fold, FoldsBySwitchAndCombination) {
    constexpr unsigned all = fold_width | fold_kana | fold_case;
    static const FoldCase cases[] = {
        // Nothing switched on.
        {u"ｻﾄｳ さとう ＡＢＣ　abc", 0, u"ｻﾄｳ さとう ＡＢＣ　abc"},
        // Width: full-width ASCII, the ideographic space, half-width katakana.
        {u"ＡＢＣ１２３！＃～", fold_width, u"ABC123!#~"},
        {u"＂＇（）＼｛｝", fold_width, u"\"'()\\{}"},
        {u"a　b", fold_width, u"a b"},
        {u"ｻﾄｳ", fold_width, u"サトウ"},
        {u"ｶﾞｷﾞｸﾞｹﾞｺﾞ", fold_width, u"ガギグゲゴ"},
        {u"ﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞ", fold_width, u"ダヂヅデド"},
        {u"ﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞ", fold_width, u"バビブベボ"},
        {u"ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", fold_width, u"パピプペポ"},
        {u"ｳﾞ ﾜﾞ ｦﾞ", fold_width, u"ヴ ヷ ヺ"},
        {u"ﾏﾞ ｶﾟ ﾝﾟ", fold_width, u"マ゛ カ゜ ン゜"},  // nothing to compose with
        {u"ﾞﾟ", fold_width, u"゛゜"},                  // lone marks
        {u"ﾊﾞﾟ ﾞﾞ", fold_width, u"バ゜ ゛゛"},          // one mark per character
        {u"カﾞ", fold_width, u"カ゛"},                 // only a half-width base composes
        {u"ｶ\u3099", fold_width, u"カ\u3099"},         // a combining mark is not the half-width one
        {u"｡｢｣､･ｦｧｨｩｪｫｬｭｮｯｰ", fold_width, u"。「」、・ヲァィゥェォャュョッー"},
        {u"ｱｲｳｴｵﾅﾆﾇﾈﾉﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝ", fold_width, u"アイウエオナニヌネノマミムメモヤユヨラリルレロワン"},
        {u"￠￡￢￣￤￥￦￨￩￪￫￬￭￮", fold_width, u"￠￡￢￣￤￥￦￨￩￪￫￬￭￮"},
        {u"￥１００", fold_width, u"￥100"},
        {u"さとう", fold_width, u"さとう"},
        // Kana: hiragana as katakana.
        {u"さとう がぎぱ", fold_kana, u"サトウ ガギパ"},
        {u"ぁゖゔゝゞ", fold_kana, u"ァヶヴヽヾ"},
        {u"ゟ゛゜\u3099ー", fold_kana, u"ゟ゛゜\u3099ー"},  // outside the ranges
        {u"ｻﾄｳ", fold_kana, u"ｻﾄｳ"},
        // Case: A-Z only.
        {u"ABCxyz@[`{", fold_case, u"abcxyz@[`{"},
        {u"ＡＢＣ", fold_case, u"ＡＢＣ"},
        {u"ÀΣДⅠ", fold_case, u"ÀΣДⅠ"},
        // Combinations, applied as width, kana, case.
        {u"ｻﾄｳ さとう", fold_width | fold_kana, u"サトウ サトウ"},
        {u"ＡＢＣ Abc", fold_width | fold_case, u"abc abc"},
        {u"Aあ ＡＢ", fold_kana | fold_case, u"aア ＡＢ"},
        {u"ＳＡＴＯ　さとう ｻﾄｳ ﾊﾟ", all, u"sato サトウ サトウ パ"},
        {u"\U0001F600Ｚ", all, u"\U0001F600z"},
        {u"", all, u""},
    };
    for (const FoldCase& c : cases)
        EXPECT_EQ(folded(c.text, c.folds), c.expected) << utf8(c.text) << " folds " << c.folds;
}

// The forms users type for one name give one key once the matching folds are on.
TEST(Fold, SpellingsOfOneNameGiveOneKey) {
    const std::u16string_view spellings[] = {u"ｻﾄｳ ｼﾞﾛｳ", u"サトウ　ジロウ", u"さとう じろう",
                                             u"さとう　ジロウ"};
    const std::u16string expected = folded(spellings[0], fold_width | fold_kana);
    for (const std::u16string_view spelling : spellings) {
        EXPECT_EQ(folded(spelling, fold_width | fold_kana), expected) << utf8(spelling);
        EXPECT_NE(folded(spelling, fold_width | fold_kana), folded(spelling, 0))
            << utf8(spelling);
    }
}

}  // namespace
