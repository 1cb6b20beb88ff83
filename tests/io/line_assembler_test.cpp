#include "io/line_assembler.hpp"

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

#include <string>
#include <vector>

namespace axb {
namespace {

// Feeds the input in chunks of the given size, as short reads would deliver
// it, and collects the lines, the unterminated last one included.
std::vector<std::string> lines(std::string_view input, std::size_t chunk) {
    LineAssembler assembler;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        std::string_view piece = input.substr(at, chunk);
        while (!piece.empty()) {
            bool complete = false;
            piece.remove_prefix(assembler.feed(piece, complete));
            if (complete) out.emplace_back(assembler.take());
        }
    }
    if (assembler.pending()) out.emplace_back(assembler.finish());
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
    AXB_CASE_NAME(Case)
};

const std::string fffd = "\xEF\xBF\xBD";

class LineSplitting : public ::testing::TestWithParam<Case> {};

TEST_P(LineSplitting, SameLinesForEveryChunking) {
    for (const std::size_t chunk : {1u, 2u, 3u, 7u, 4096u}) {
        EXPECT_EQ(lines(GetParam().input, chunk), GetParam().expected) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineSplitting,
    ::testing::Values(
        Case{"empty_input", "", {}},
        Case{"one_terminated", "{}\n", {"{}"}},
        Case{"unterminated_last", "a\nb", {"a", "b"}},
        Case{"crlf", "a\r\nb\r\n", {"a", "b"}},
        Case{"lone_cr_kept_inside", "a\rb\n", {"a\rb"}},
        Case{"empty_lines", "\n\n", {"", ""}},
        Case{"nul_bytes_kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        Case{"valid_multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n", {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}},
        Case{"lone_continuation", "a\x80z\n", {"a" + fffd + "z"}},
        Case{"invalid_lead", "\xFF\xC0\xF5\n", {fffd + fffd + fffd}},
        // A truncated sequence is one maximal subpart: one replacement.
        Case{"truncated_three_byte", "\xE2\x82z\n", {fffd + "z"}},
        Case{"truncated_at_line_feed", "\xF0\x9F\x98\n", {fffd}},
        Case{"truncated_at_end_of_input", "ok\xE2", {"ok" + fffd}},
        Case{"surrogate_encoded", "\xED\xA0\x80\n", {fffd + fffd + fffd}},
        Case{"overlong_encoding", "\xE0\x80\xAF\n", {fffd + fffd + fffd}},
        Case{"above_max_code_point", "\xF4\x90\x80\x80\n", {fffd + fffd + fffd + fffd}},
        // A carriage return before the line feed belongs to the terminator of
        // a line at the limit...
        Case{"crlf_after_a_line_at_the_limit",
             std::string(lineLimit, 'x') + "\n" + std::string(lineLimit, 'y') + "\r\n{}\n",
             {std::string(lineLimit, 'x'), std::string(lineLimit, 'y'), "{}"}},
        // ...but one that is the last byte kept of an over-long line is not a
        // terminator: the line stays over-long.
        Case{"cr_kept_last_of_an_over_long_line",
             std::string(lineLimit, 'x') + "\n" + std::string(lineLimit, 'y') + "\r{}\n",
             {std::string(lineLimit, 'x'), std::string(lineLimit, 'y') + "\r"}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(LineLimit, KeepsAtMostOneByteBeyondTheLimit) {
    const std::string huge(10 * lineLimit, 'x');
    const auto out = lines(huge + "\nnext\n", 4096);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), lineLimit + 1);
    EXPECT_EQ(out[1], "next");
}

TEST(LineLimit, CarriageReturnAtTheLimitBelongsToTheTerminator) {
    const std::string exact(lineLimit, 'x');
    EXPECT_EQ(lines(exact + "\r\n", 100).at(0).size(), lineLimit);
    const std::string over(lineLimit + 1, 'x');
    EXPECT_GT(lines(over + "\r\n", 100).at(0).size(), lineLimit);
}

TEST(LineLimit, CountsReplacementCharactersAsThreeBytes) {
    // 5462 invalid bytes become 16386 bytes of U+FFFD: over the limit.
    const std::string bad(5462, '\xFF');
    EXPECT_GT(lines(bad + "\n", 512).at(0).size(), lineLimit);
    const std::string fits(5461, '\xFF');
    EXPECT_EQ(lines(fits + "\n", 512).at(0).size(), 5461u * 3);
}

}  // namespace
}  // namespace axb
