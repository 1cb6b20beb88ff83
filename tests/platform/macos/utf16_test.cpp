/*
 * Checks the UTF-16 to UTF-8 conversion and the UTF-8 validity test against tables of named cases.
 * Each row becomes its own test, named after its name field, and the expected bytes are spelled
 * out by hand rather than computed.
 */
#include "platform/macos/utf16.hpp"

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace axb::macos {
namespace {

struct Utf16Case {
    const char* name;
    // A string object carries its length, so a row can hold a NUL or an unpaired surrogate.
    std::u16string units;
    std::string expected;
    AXB_CASE_NAME(Utf16Case)
};

class Utf16 : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16, ConvertsAndReplacesUnpairedSurrogates) {
    EXPECT_EQ(utf16ToUtf8(GetParam().units.data(), GetParam().units.size()), GetParam().expected);
}

// An unpaired surrogate becomes U+FFFD, the bytes EF BF BD. In two_highs the first D800 is
// replaced, while the second still pairs with DC00 to give U+10000. The split literal in lone_high
// keeps the b from being read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Strings, Utf16,
    ::testing::Values(Utf16Case{"ascii", u"Save", "Save"}, Utf16Case{"empty", u"", ""},
                      Utf16Case{"two_and_three_bytes", u"caf\u00E9 \u20AC", "caf\xC3\xA9 \xE2\x82\xAC"},
                      Utf16Case{"pair", u"\U0001F680", "\xF0\x9F\x9A\x80"},
                      Utf16Case{"lone_high", std::u16string{u'a', char16_t(0xD83D), u'b'}, "a\xEF\xBF\xBD" "b"},
                      Utf16Case{"lone_low", std::u16string{char16_t(0xDE80)}, "\xEF\xBF\xBD"},
                      Utf16Case{"high_at_end", std::u16string{u'x', char16_t(0xD800)}, "x\xEF\xBF\xBD"},
                      Utf16Case{"two_highs", std::u16string{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)},
                                "\xEF\xBF\xBD\xF0\x90\x80\x80"},
                      Utf16Case{"nul_kept", std::u16string{u'a', u'\0', u'b'}, std::string("a\0b", 3)}),
    [](const auto& c) { return std::string(c.param.name); });

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
    AXB_CASE_NAME(Utf8Case)
};

class Utf8Check : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Check, TellsWellFormedUtf8) { EXPECT_EQ(isValidUtf8(GetParam().bytes), GetParam().valid); }

// The rows sit on the edges of the encoding: ED 9F BF is U+D7FF, while ED A0 80 would be the
// surrogate U+D800. E0 9F BF spends three bytes on U+07FF, and F4 90 80 80 would be U+110000.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8Check,
    ::testing::Values(Utf8Case{"ascii_and_nul", std::string("a\0b", 3), true},
                      Utf8Case{"every_length", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x80", true},
                      Utf8Case{"encoded_surrogate", "a\xED\xA0\x80", false},
                      Utf8Case{"last_before_surrogates", "\xED\x9F\xBF", true},
                      Utf8Case{"overlong", "\xC0\x80", false},
                      Utf8Case{"overlong_three", "\xE0\x9F\xBF", false},
                      Utf8Case{"beyond_unicode", "\xF4\x90\x80\x80", false},
                      Utf8Case{"cut_short", "\xE2\x82", false},
                      Utf8Case{"lone_continuation", "\x80", false}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace axb::macos
