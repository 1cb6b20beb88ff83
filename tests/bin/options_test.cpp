/*
 * Feeds word lists to readArguments, with options put together as a program would, and checks what
 * was stored, what was refused and why. Each option writes into an Outcome as the words are read
 * from left to right, and words that are no option go to a callback that takes one operand. A
 * refusal or an ending option stops the reading there.
 */
#include "bin/options.hpp"

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace axb::cli {
namespace {

// The snapshot's options, a path option, an ending one and one operand, as
// an entry point puts them together; what a command line made of them.
struct Outcome {
    // Empty when the whole command line was accepted.
    std::optional<Refusal> refusal;
    SnapshotArguments snapshot;
    std::string trace;
    std::string operand;
    bool ended = false;
};

Outcome read(std::vector<std::string> words) {
    Outcome out;
    // The options write straight into the members of `out`, so it has to exist before them and
    // outlive the reading.
    auto options = snapshotOptions(out.snapshot);
    options.push_back(path("--trace", out.trace));
    options.push_back(ending("--help", [&out] { out.ended = true; }));
    std::vector<char*> arguments;
    // These pointers lead into the strings of `words`, which must not be changed or resized until
    // the reading is over.
    for (auto& word : words) arguments.push_back(word.data());
    // Returning false refuses the word. That happens to a second operand and to a word with a
    // leading dash that no option matched.
    out.refusal = readArguments(arguments, options, [&out](std::string_view word) {
        if (!out.operand.empty() || word.starts_with("-")) return false;
        out.operand = word;
        return true;
    });
    return out;
}

// `option` and `reason` stay empty when the word itself is refused; they are filled when an
// option's value is.
struct RefusalCase {
    const char* name;
    std::vector<std::string> words;
    std::string argument;
    std::string option;
    std::string reason;
    AXB_CASE_NAME(RefusalCase)
};

class CommandLineRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CommandLineRefusal, NamesTheArgumentAndForAValueItsOptionAndWhy) {
    const auto& c = GetParam();
    const auto refusal = read(c.words).refusal;
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->argument, c.argument);
    EXPECT_EQ(refusal->option, c.option);
    EXPECT_EQ(refusal->reason, c.reason);
}

// An option at the end without its value is refused under its own name. In "before_the_ending" the
// unknown word comes first, so "--help" is never reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRefusal,
    ::testing::Values(RefusalCase{"unknown", {"--snapshot", "--bogus"}, "--bogus", "", ""},
                      RefusalCase{"missing_value", {"--max-elements"}, "--max-elements", "", ""},
                      RefusalCase{"zero", {"--max-elements", "0"}, "0", "--max-elements", "is not a whole number from 1 up"},
                      RefusalCase{"trailing_text", {"--max-elements", "5x"}, "5x", "--max-elements",
                                  "is not a whole number from 1 up"},
                      RefusalCase{"second_operand", {"a.json", "b.json"}, "b.json", "", ""},
                      RefusalCase{"before_the_ending", {"--bogus", "--help"}, "--bogus", "", ""}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(CommandLine, ReadsEveryOptionInOrderAndAValueWhateverItIs) {
    const Outcome out = read({"scenario.json", "--trace", "--snapshot", "--max-elements", "7", "--redact"});
    EXPECT_FALSE(out.refusal);
    EXPECT_EQ(out.trace, "--snapshot");
    EXPECT_FALSE(out.snapshot.requested) << "\"--snapshot\" was the trace's path";
    EXPECT_EQ(out.snapshot.options.maxElements, 7u);
    EXPECT_TRUE(out.snapshot.options.redact);
    // Both "--max-elements" and "--redact" are given; the earlier one is kept.
    EXPECT_EQ(out.snapshot.firstModifier, "--max-elements");
    EXPECT_EQ(out.operand, "scenario.json");
}

TEST(CommandLine, AnEndingOptionLeavesTheRestUnread) {
    const Outcome out = read({"--help", "--bogus", "--snapshot"});
    EXPECT_FALSE(out.refusal);
    EXPECT_TRUE(out.ended);
    EXPECT_FALSE(out.snapshot.requested);
}

TEST(CommandLine, AnElementCountIsAWholeNumberFromOneUp) {
    EXPECT_EQ(elementCount("1"), 1u);
    EXPECT_EQ(elementCount("6000"), 6000u);
    // Signs, spaces, fractions and an empty text are turned down, not trimmed or rounded. The last
    // number has 23 digits, more than a 64-bit count can hold, and gives nothing instead of
    // wrapping round.
    for (const char* text : {"", "0", "-3", "+3", " 5", "5 ", "1.5", "99999999999999999999999"})
        EXPECT_EQ(elementCount(text), std::nullopt) << '"' << text << '"';
}

}  // namespace
}  // namespace axb::cli
