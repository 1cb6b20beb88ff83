/*
 * Pins down how text is canonicalized and compared. One table drives normalize, which lowers case,
 * composes accents, collapses runs of white space and trims the ends. A second drives matchKind,
 * which leaves case significant but takes composed and decomposed accents as equal, and a last
 * test calls containsText directly. Each row is named after the behaviour it fixes, and that name
 * becomes the test's name.
 */
#include "locator/text.hpp"

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

struct NormalizeCase {
    const char* name;
    std::string text;
    std::string expected;
    AXB_CASE_NAME(NormalizeCase)
};

class Normalize : public ::testing::TestWithParam<NormalizeCase> {};

// Strings compare byte for byte, so an accent left decomposed in the result fails even though it
// would look the same when printed.
TEST_P(Normalize, CanonicalForm) { EXPECT_EQ(normalize(GetParam().text), GetParam().expected); }

// Lowering follows full, context-dependent mappings: U+0130 becomes two code points, and the
// capital sigma ending the Greek word becomes the final form U+03C2. A combining mark on a space
// goes away with that space. The split literal "A\xFF" "B" keeps the hex escape from taking the B
// as a further digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, Normalize,
    ::testing::Values(
        NormalizeCase{"runs_of_white_space", "  Save\tAS \n", "save as"},
        NormalizeCase{"empty", "", ""},
        NormalizeCase{"only_white_space", " \t\r\n ", ""},
        NormalizeCase{"crlf_inside", "a\r\nb", "a b"},
        NormalizeCase{"vertical_tab_and_form_feed", "a\v\fb", "a b"},
        NormalizeCase{"no_break_space", "A\u00A0B", "a b"},
        NormalizeCase{"ideographic_and_em_spaces", "\u3000x\u2003y\u2028", "x y"},
        NormalizeCase{"next_line_control", "x\u0085y", "x y"},
        NormalizeCase{"zero_width_space_is_not_white", "x\u200By", "x\u200By"},
        NormalizeCase{"decomposed_composes", "Caf\u0065\u0301", "caf\u00E9"},
        NormalizeCase{"precomposed_stays", "CAF\u00C9", "caf\u00E9"},
        NormalizeCase{"full_mapping_dotted_i", "\u0130", "i\u0307"},
        NormalizeCase{"sharp_s_unchanged_by_lowering", "Stra\u00DFe", "stra\u00DFe"},
        NormalizeCase{"greek_capitals", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        NormalizeCase{"cyrillic", "\u0424\u0430\u0439\u043B", "\u0444\u0430\u0439\u043B"},
        NormalizeCase{"combining_mark_on_space_is_one_white_character", "a \u0301b", "a b"},
        NormalizeCase{"emoji_kept", "Send \U0001F680", "send \U0001F680"},
        NormalizeCase{"invalid_utf8_does_not_throw", "A\xFF" "B", "a\xFF" "b"}),
    [](const auto& c) { return std::string(c.param.name); });

struct MatchCase {
    const char* name;
    std::string text;
    std::string needle;
    // No value where the needle is empty or not found.
    std::optional<MatchKind> expected;
    AXB_CASE_NAME(MatchCase)
};

class Match : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Match, Classifies) { EXPECT_EQ(matchKind(GetParam().text, GetParam().needle), GetParam().expected); }

// A needle at the start is a prefix only if a space, comma, colon or opening parenthesis comes
// right after it; before a letter, dot, hyphen or semicolon it is merely contained. For "save x"
// in "save x, y" the deciding character is the comma, not the space inside the needle.
INSTANTIATE_TEST_SUITE_P(
    Pairs, Match,
    ::testing::Values(MatchCase{"exact", "save", "save", MatchKind::exact},
                      MatchCase{"prefix_space", "save as", "save", MatchKind::prefix},
                      MatchCase{"prefix_comma", "save, close", "save", MatchKind::prefix},
                      MatchCase{"prefix_colon", "save: now", "save", MatchKind::prefix},
                      MatchCase{"prefix_paren", "save(1)", "save", MatchKind::prefix},
                      MatchCase{"letter_after", "saved", "save", MatchKind::contains},
                      MatchCase{"inside", "autosave", "save", MatchKind::contains},
                      MatchCase{"dot_after", "save.", "save", MatchKind::contains},
                      MatchCase{"hyphen_after", "save-as", "save", MatchKind::contains},
                      MatchCase{"semicolon_after", "save;", "save", MatchKind::contains},
                      MatchCase{"separator_not_right_after", "save x, y", "save x", MatchKind::prefix},
                      MatchCase{"shorter_text", "sav", "save", std::nullopt},
                      MatchCase{"longer_needle", "save", "save as", std::nullopt},
                      MatchCase{"empty_text", "", "save", std::nullopt},
                      MatchCase{"empty_needle", "save", "", std::nullopt},
                      MatchCase{"case_sensitive", "Save", "save", std::nullopt},
                      MatchCase{"canonical_equivalence", "caf\u00E9", "cafe\u0301", MatchKind::exact},
                      MatchCase{"canonical_prefix", "caf\u00E9 au lait", "cafe\u0301", MatchKind::prefix},
                      MatchCase{"base_letter_is_not_the_accented", "caf\u00E9", "cafe", std::nullopt},
                      MatchCase{"invalid_utf8_is_no_crash", "a\xFF", "\xFF", MatchKind::contains}),
    [](const auto& c) { return std::string(c.param.name); });

// Unlike std::string::find, which reports an empty needle at position 0, containsText must answer
// false, even for an empty text.
TEST(Contains, EmptyNeedleIsInNoText) {
    EXPECT_FALSE(containsText("anything", ""));
    EXPECT_FALSE(containsText("", ""));
    EXPECT_TRUE(containsText("delete all", "all"));
    EXPECT_TRUE(containsText("r\u00E9sum\u00E9", "e\u0301sum"));
}

}  // namespace
}  // namespace axb
