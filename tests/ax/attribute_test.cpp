/*
 * Checks how flag() reduces an attribute to true or false, by storing one value form at a time as
 * "AXFlag" on a simulated window, finding that window through the application's window list and
 * comparing the answer.
 */
#include "ax/attribute.hpp"

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

struct FlagCase {
    const char* name;
    // A null is stored as an attribute that has no value; only a discarded json leaves the key out
    // altogether, which is the "absent" case.
    json value;  // the attribute's value form; absent when null here
    bool expected;
    AXB_CASE_NAME(FlagCase)
};

class Flag : public ::testing::TestWithParam<FlagCase> {};

// The number 1 counts as true in integer and floating form; 2, the string "true", an element and a
// failed read give plain false.
TEST_P(Flag, ReadsOnlyTrueAndOneAsTrue) {
    json attrs = json::object();
    if (!GetParam().value.is_discarded()) attrs["AXFlag"] = GetParam().value;
    test::SimWorld world(test::oneApp({{"w1", attrs}}));
    const Element app = world.desktop().createApplication(501);
    const auto windows = attribute(world.desktop(), app, ax::windows);
    const Element window = std::get<ElementList>(*windows).at(0);
    EXPECT_EQ(flag(world.desktop(), window, "AXFlag"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, Flag,
                         ::testing::Values(FlagCase{"true", true, true}, FlagCase{"false", false, false},
                                           FlagCase{"one", 1, true}, FlagCase{"one_point_zero", 1.0, true},
                                           FlagCase{"zero", 0, false}, FlagCase{"two", 2, false},
                                           FlagCase{"string", "true", false}, FlagCase{"no_value", nullptr, false},
                                           FlagCase{"failing_read", {{"fail", true}}, false},
                                           FlagCase{"absent", json(json::value_t::discarded), false},
                                           FlagCase{"element", {{"element", "app"}}, false},
                                           FlagCase{"other", {{"other", "date"}}, false}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace axb
