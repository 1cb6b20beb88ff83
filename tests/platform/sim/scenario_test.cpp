/*
 * Checks the scenario parser from both sides: a table of faulty JSON texts that must be rejected
 * with the exact path of the fault, and one valid text that shows defaults and accepted value
 * forms. Each table row is parsed on its own as a named test, and the path comes from the thrown
 * ScenarioError. Rows are kept to little more than their fault needs, so that the reported path
 * can't come from a different mistake.
 */
#include "platform/sim/scenario.hpp"

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace axb::sim {
namespace {

using nlohmann::json;

struct InvalidCase {
    const char* name;
    std::string text;
    // Keys are joined with dots and array positions are written in brackets from zero, as in
    // apps[0].pid. An empty path stands for the document as a whole.
    std::string path;
    AXB_CASE_NAME(InvalidCase)
};

class InvalidScenario : public ::testing::TestWithParam<InvalidCase> {};

// Passes only if parsing throws a ScenarioError: a normal return reaches FAIL, and an exception of
// another type isn't caught here, so the test fails as well.
TEST_P(InvalidScenario, NamesThePathOfTheFault) {
    try {
        parseScenarioText(GetParam().text);
        FAIL() << "accepted";
    } catch (const ScenarioError& e) {
        // The message is printed on a mismatch, which helps to see which check fired instead.
        EXPECT_EQ(e.path(), GetParam().path) << e.what();
        EXPECT_NE(std::string(e.what()), "");
    }
}

// The path names the most exact place to blame. A missing key is reported where it would have
// stood, an unknown key by its own name, and a bad array item by its index, so [1,"big"] gives
// size[1]. When the fault lies in a combination, as with two value forms or an event with no
// change or two, the enclosing object is named. The pid 4294967296 is 2^32, whose low 32 bits are
// 0, so range has to be checked before narrowing. For repeated_pid the second app is blamed, not
// the first.
INSTANTIATE_TEST_SUITE_P(
    Faults, InvalidScenario,
    ::testing::Values(
        InvalidCase{"not_json", "{", ""},
        InvalidCase{"not_an_object", "[]", ""},
        InvalidCase{"unknown_top_key", R"({"trusted":true,"extra":1})", "extra"},
        InvalidCase{"trusted_not_bool", R"({"trusted":1})", "trusted"},
        InvalidCase{"frontmost_fraction", R"({"frontmost":1.5})", "frontmost"},
        InvalidCase{"missing_pid", R"({"apps":[{"element":"a"}],"elements":{"a":{}}})", "apps[0].pid"},
        InvalidCase{"missing_element", R"({"apps":[{"pid":1}]})", "apps[0].element"},
        InvalidCase{"unknown_element", R"({"apps":[{"pid":1,"element":"zz"}]})", "apps[0].element"},
        InvalidCase{"pid_fraction", R"({"apps":[{"pid":501.5,"element":"a"}],"elements":{"a":{}}})", "apps[0].pid"},
        InvalidCase{"pid_beyond_32_bits", R"({"apps":[{"pid":4294967296,"element":"a"}],"elements":{"a":{}}})",
                    "apps[0].pid"},
        InvalidCase{"pid_zero", R"({"apps":[{"pid":0,"element":"a"}],"elements":{"a":{}}})", "apps[0].pid"},
        InvalidCase{"pid_negative", R"({"apps":[{"pid":-5,"element":"a"}],"elements":{"a":{}}})", "apps[0].pid"},
        InvalidCase{"frontmost_zero", R"({"frontmost":0})", "frontmost"},
        InvalidCase{"launch_pid_zero", R"({"events":[{"after":1,"launch":{"pid":0,"element":"a"}}],"elements":{"a":{}}})",
                    "events[0].launch.pid"},
        InvalidCase{"repeated_pid",
                    R"({"apps":[{"pid":1,"element":"a"},{"pid":1,"element":"a"}],"elements":{"a":{}}})",
                    "apps[1].pid"},
        InvalidCase{"negative_latency", R"({"apps":[{"pid":1,"element":"a","latency":-1}],"elements":{"a":{}}})",
                    "apps[0].latency"},
        InvalidCase{"bundle_number", R"({"apps":[{"pid":1,"element":"a","bundle":5}],"elements":{"a":{}}})",
                    "apps[0].bundle"},
        InvalidCase{"unknown_app_key", R"({"apps":[{"pid":1,"element":"a","name":"x"}],"elements":{"a":{}}})",
                    "apps[0].name"},
        InvalidCase{"unknown_element_key", R"({"elements":{"w1":{"attributes":{}}}})", "elements.w1.attributes"},
        InvalidCase{"bad_point", R"({"elements":{"w1":{"attrs":{"AXPosition":{"point":[1]}}}}})",
                    "elements.w1.attrs.AXPosition.point"},
        InvalidCase{"bad_size_item", R"({"elements":{"w1":{"attrs":{"AXSize":{"size":[1,"big"]}}}}})",
                    "elements.w1.attrs.AXSize.size[1]"},
        InvalidCase{"unknown_form", R"({"elements":{"w1":{"attrs":{"AXSize":{"rect":[1,2]}}}}})",
                    "elements.w1.attrs.AXSize.rect"},
        InvalidCase{"two_forms", R"({"elements":{"w1":{"attrs":{"AXSize":{"size":[1,2],"point":[1,2]}}}}})",
                    "elements.w1.attrs.AXSize"},
        InvalidCase{"bare_array_value", R"({"elements":{"w1":{"attrs":{"AXChildren":["w1"]}}}})",
                    "elements.w1.attrs.AXChildren"},
        InvalidCase{"dangling_elements_item", R"({"elements":{"w1":{"attrs":{"AXChildren":{"elements":["w1","q"]}}}}})",
                    "elements.w1.attrs.AXChildren.elements[1]"},
        InvalidCase{"fail_false", R"({"elements":{"w1":{"attrs":{"AXTitle":{"fail":false}}}}})",
                    "elements.w1.attrs.AXTitle.fail"},
        InvalidCase{"refuse_not_strings", R"({"elements":{"w1":{"refuse":[1]}}})", "elements.w1.refuse[0]"},
        InvalidCase{"negative_delay", R"({"elements":{"w1":{"effects":{"AXSize":{"delay":-0.5}}}}})",
                    "elements.w1.effects.AXSize.delay"},
        InvalidCase{"unknown_effect_key", R"({"elements":{"w1":{"effects":{"AXSize":{"after":1}}}}})",
                    "elements.w1.effects.AXSize.after"},
        InvalidCase{"event_without_after", R"({"events":[{"trusted":false}]})", "events[0].after"},
        InvalidCase{"event_after_fraction", R"({"events":[{"after":1.5,"trusted":false}]})", "events[0].after"},
        InvalidCase{"event_after_negative", R"({"events":[{"after":-1,"trusted":false}]})", "events[0].after"},
        InvalidCase{"event_without_change", R"({"events":[{"after":1}]})", "events[0]"},
        InvalidCase{"event_two_changes", R"({"events":[{"after":1,"trusted":false,"frontmost":null}]})", "events[0]"},
        InvalidCase{"event_unknown_element", R"({"events":[{"after":1,"close":"w9"}]})", "events[0].close"},
        InvalidCase{"event_unknown_pid", R"({"events":[{"after":1,"quit":42}]})", "events[0].quit"},
        InvalidCase{"event_unknown_change", R"({"events":[{"after":1,"explode":true}]})", "events[0].explode"},
        InvalidCase{"event_latency_missing_value",
                    R"({"apps":[{"pid":1,"element":"a"}],"elements":{"a":{}},"events":[{"after":1,"latency":{"pid":1}}]})",
                    "events[0].latency.value"},
        InvalidCase{"launch_reuses_running_pid",
                    R"({"apps":[{"pid":1,"element":"a"}],"elements":{"a":{}},"events":[{"after":1,"launch":{"pid":1,"element":"a"}}]})",
                    "events[0].launch.pid"},
        InvalidCase{"attrs_event_unknown_element", R"({"events":[{"after":1,"attrs":{"w9":{"AXTitle":"x"}}}]})",
                    "events[0].attrs.w9"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(Scenario, DefaultsAndValidForms) {
    // Packs the accepted edge forms into one text. The pid 501.0 is a whole number despite its
    // fraction part, and frontmost may name a pid that no app has. JSON has no literals for NaN or
    // infinity, so coordinates give them as strings. Launching 501 is valid because the earlier
    // event quits it; without that quit, the launch_reuses_running_pid row shows the same step
    // being rejected.
    const Scenario s = parseScenarioText(R"({
      "frontmost": 999,
      "apps": [{"pid": 501.0, "element": "a"}],
      "elements": {"a": {"attrs": {
        "n": 800, "s": "t", "b": true, "z": null,
        "p": {"point": ["nan", "-inf"]}, "l": {"list": [1, "x"]}, "o": {"other": "date"},
        "e": {"element": "a"}, "es": {"elements": ["a", "a"]}, "f": {"fail": true}}}},
      "events": [{"after": 1, "quit": 501}, {"after": 2, "launch": {"pid": 501, "element": "a"}}]
    })");
    // The text leaves out trusted, so this is the default; the same holds for bundle, latency,
    // activatable and actions below.
    EXPECT_TRUE(s.trusted);
    EXPECT_EQ(s.frontmost, 999);
    ASSERT_EQ(s.apps.size(), 1u);
    EXPECT_EQ(s.apps[0].pid, 501);
    EXPECT_FALSE(s.apps[0].bundle);
    EXPECT_EQ(s.apps[0].latency, 0);
    EXPECT_TRUE(s.apps[0].activatable);
    // An element that lists no actions can still be raised. The comparator is part of the set's
    // type, so the expected set has to name it too.
    EXPECT_EQ(s.elements[0].actions, (std::set<std::string, std::less<>>{"AXRaise"}));
    // One for each key from n to f, including the null and the fail form: neither is dropped while
    // parsing.
    EXPECT_EQ(s.elements[0].attrs.size(), 10u);
}

}  // namespace
}  // namespace axb::sim
