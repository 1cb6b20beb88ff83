/*
 * Gives single request lines to respond() and checks the JSON text that comes back. A table drives
 * most of it: each case pairs a raw line with the whole answer expected and runs in a SimWorld of
 * its own, so no case sees state another left. The remaining tests look at both ends of that path:
 * the longest line that is still decoded, and how values that JSON cannot hold are written.
 */
#include "session/process_line.hpp"
#include "io/encode.hpp"
#include "io/line_assembler.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

struct LineCase {
    const char* name;
    std::string line;
    json expected;
    AXB_CASE_NAME(LineCase)
};

// Id 0 marks a line from which no usable id was taken; a failed request that was decoded keeps its
// own.
json envelope(std::int64_t id, const char* error) { return {{"id", id}, {"ok", false}, {"error", error}}; }

class LineProtocol : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineProtocol, AnswersWithTheEnvelope) {
    test::SimWorld world(json::object());
    const std::string answer = respond(world.context(), GetParam().line);
    // Answers are framed by newlines, so one inside an answer would reach the host as two lines.
    EXPECT_EQ(answer.find('\n'), std::string::npos);
    EXPECT_EQ(json::parse(answer), GetParam().expected) << answer;
}

const json statusTrue = {{"trusted", true}};

// Text that does not parse, or parses to a bare value, gives NATIVE_FAILED; an array gives
// INVALID_REQUEST even around a good request. Both answer id 0, even if the text shows an id such
// as 5. In a decoded object, an id that is no whole number of the int64 range becomes 0 and the
// request still runs: 9223372036854775807 is echoed, one more is not. The nul_after_request line
// needs its explicit length, 26 + 1 + 2 = 29, since a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineProtocol,
    ::testing::Values(
        LineCase{"empty", "", envelope(0, "NATIVE_FAILED")},
        LineCase{"whitespace", " \t ", envelope(0, "NATIVE_FAILED")},
        LineCase{"empty_array", "[]", envelope(0, "INVALID_REQUEST")},
        LineCase{"array_of_request", R"([{"id":3,"action":"status"}])", envelope(0, "INVALID_REQUEST")},
        LineCase{"number", "42", envelope(0, "NATIVE_FAILED")},
        LineCase{"string", R"("status")", envelope(0, "NATIVE_FAILED")},
        LineCase{"null", "null", envelope(0, "NATIVE_FAILED")},
        LineCase{"true", "true", envelope(0, "NATIVE_FAILED")},
        LineCase{"malformed_with_id", R"({"id":5,"action":)", envelope(0, "NATIVE_FAILED")},
        LineCase{"trailing_comma", R"({"id":5,})", envelope(0, "NATIVE_FAILED")},
        LineCase{"comment", R"({"id":5} // hi)", envelope(0, "NATIVE_FAILED")},
        LineCase{"trailing_text", R"({"id":5} {})", envelope(0, "NATIVE_FAILED")},
        LineCase{"lone_surrogate_escape", R"({"id":5,"a":"\ud800"})", envelope(0, "NATIVE_FAILED")},
        LineCase{"raw_nul_in_string", std::string("{\"id\":5,\"a\":\"\0\"}", 15), envelope(0, "NATIVE_FAILED")},
        LineCase{"nul_after_request", std::string("{\"id\":3,\"action\":\"status\"}\0{}", 29),
                 envelope(0, "NATIVE_FAILED")},
        LineCase{"nul_alone", std::string("\0", 1), envelope(0, "NATIVE_FAILED")},
        LineCase{"number_beyond_double", R"({"id":5,"x":1e400})", envelope(0, "NATIVE_FAILED")},
        LineCase{"status", R"({"id":1,"action":"status"})", {{"id", 1}, {"ok", true}, {"data", statusTrue}}},
        LineCase{"whole_double_id", R"({"id":7.0,"action":"status"})", {{"id", 7}, {"ok", true}, {"data", statusTrue}}},
        LineCase{"exponent_id", R"({"id":7e0,"action":"status"})", {{"id", 7}, {"ok", true}, {"data", statusTrue}}},
        LineCase{"negative_id", R"({"id":-3,"action":"status"})", {{"id", -3}, {"ok", true}, {"data", statusTrue}}},
        LineCase{"fraction_id", R"({"id":7.5,"action":"status"})", {{"id", 0}, {"ok", true}, {"data", statusTrue}}},
        LineCase{"string_id", R"({"id":"7","action":"status"})", {{"id", 0}, {"ok", true}, {"data", statusTrue}}},
        LineCase{"null_id", R"({"id":null,"action":"status"})", {{"id", 0}, {"ok", true}, {"data", statusTrue}}},
        LineCase{"id_2_pow_63", R"({"id":9223372036854775808,"action":"status"})",
                 {{"id", 0}, {"ok", true}, {"data", statusTrue}}},
        LineCase{"id_1e19", R"({"id":1e19,"action":"status"})", {{"id", 0}, {"ok", true}, {"data", statusTrue}}},
        // 2^63 written as a double: one past the range, so not an id.
        LineCase{"double_id_2_pow_63", R"({"id":9.223372036854775808e18,"action":"status"})",
                 {{"id", 0}, {"ok", true}, {"data", statusTrue}}},
        LineCase{"id_int64_max", R"({"id":9223372036854775807,"action":"status"})",
                 {{"id", INT64_MAX}, {"ok", true}, {"data", statusTrue}}},
        LineCase{"id_int64_min", R"({"id":-9223372036854775808,"action":"status"})",
                 {{"id", INT64_MIN}, {"ok", true}, {"data", statusTrue}}},
        LineCase{"handle_error_keeps_id", R"({"id":12,"action":"inspect","window":"nope"})",
                 envelope(12, "WINDOW_NOT_FOUND")},
        LineCase{"key_of_wrong_type", R"({"id":4,"action":5})", envelope(4, "WINDOW_NOT_FOUND")},
        LineCase{"deep_nesting", R"({"id":2,"x":)" + std::string(5000, '[') + std::string(5000, ']') + "}",
                 envelope(2, "WINDOW_NOT_FOUND")}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(LineProtocolLimit, ExactlyTheLimitIsDecodedOneMoreIsRefused) {
    test::SimWorld world(json::object());
    std::string line = R"({"id":9,"action":"status","pad":")";
    const std::string tail = R"("})";
    // The opening takes 33 characters and the tail 2, so the padding is lineLimit - 35 and the
    // line ends exactly on the limit.
    line += std::string(lineLimit - line.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(line.size(), lineLimit);
    EXPECT_EQ(json::parse(respond(world.context(), line))["id"], 9);

    // The extra x goes before the closing quote, so the line is still valid JSON and only its
    // length can cause the refusal.
    line.insert(line.size() - tail.size(), "x");
    EXPECT_EQ(json::parse(respond(world.context(), line)), envelope(0, "INVALID_REQUEST"));
}

TEST(LineProtocolWriter, NonFiniteNumbersAreWrittenAsNull) {
    // A misbehaving application reports a NaN position.
    test::SimWorld world(test::oneApp(
        {{"w1", {{"AXPosition", {{"point", {"nan", "-inf"}}}}, {"AXSize", {{"size", {800, 600}}}}}}}));
    const std::string answer = respond(world.context(), R"({"id":1,"action":"list"})");
    const json envelope = json::parse(answer);
    // JSON has no NaN or infinity, which is why the scenario spells them as strings and the answer
    // holds null.
    EXPECT_TRUE(envelope["data"]["windows"][0]["bounds"]["x"].is_null());
    EXPECT_TRUE(envelope["data"]["windows"][0]["bounds"]["y"].is_null());
    EXPECT_EQ(envelope["data"]["windows"][0]["bounds"]["width"], 800.0);
}

TEST(LineProtocolWriter, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // FF never occurs in UTF-8, and C3 starts a two-byte sequence that the string ends before
    // finishing, so each becomes a U+FFFD of its own. The json object accepts such bytes; they
    // matter only once it is written as text.
    const json response = {{"id", 1}, {"ok", true}, {"data", {{"role", "AX\xFF\xC3"}, {"n", std::nan("")}}}};
    const std::string line = encodeJson(response);
    EXPECT_EQ(json::parse(line)["data"], json({{"role", "AX\uFFFD\uFFFD"}, {"n", nullptr}}));
}

}  // namespace
}  // namespace axb
