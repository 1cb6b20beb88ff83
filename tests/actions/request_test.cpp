/*
 * Checks how a raw JSON request becomes typed values, without a simulated desktop. requestQuery
 * reads "needles", "exclude" and "roles" into a LocateQuery, and requestBounds reads "bounds" into
 * an optional Bounds. Each table pairs a value with the result expected from it. Malformed input
 * is not an error at this level: a bad list gives an empty one, and bad bounds give no value.
 */
#include "actions/request.hpp"

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

struct StringsCase {
    const char* name;
    json value;
    std::vector<std::string> expected;
    AXB_CASE_NAME(StringsCase)
};

class TextLists : public ::testing::TestWithParam<StringsCase> {};

// Normalizing trims the ends, joins runs of spaces and lowers the case: "  OPEN  File " becomes
// "open file".
TEST_P(TextLists, FirstFortyStringElementsNormalized) {
    json request = json::object();
    // Both keys get the same value, so one table covers both lists. For a discarded value the
    // request stays an empty object, which tests the missing key apart from null.
    if (!GetParam().value.is_discarded()) request = {{"needles", GetParam().value}, {"exclude", GetParam().value}};
    const LocateQuery query = requestQuery(request);
    EXPECT_EQ(query.needles(), GetParam().expected);
    EXPECT_EQ(query.exclude(), GetParam().expected);
}

// S0 to S44 in upper case, so the case using it shows the limit and the lowering together.
json fortyFive() {
    json a = json::array();
    for (int i = 0; i < 45; ++i) a.push_back("S" + std::to_string(i));
    return a;
}

// What is left of fortyFive: s0 to s39, lowered.
std::vector<std::string> firstForty() {
    std::vector<std::string> out;
    for (int i = 0; i < 40; ++i) out.push_back("s" + std::to_string(i));
    return out;
}

// The string stands at index 40, behind forty numbers. The limit counts elements before the
// non-strings are dropped, so "late" is not reached and the list comes out empty.
json numbersThenStrings() {
    json a = json::array();
    for (int i = 0; i < 40; ++i) a.push_back(i);
    a.push_back("late");
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Values, TextLists,
    ::testing::Values(StringsCase{"mixed", json::array({"Save", 3, "  OPEN  File "}), {"save", "open file"}},
                      StringsCase{"empty_kept", json::array({"", "x"}), {"", "x"}},
                      StringsCase{"duplicates_kept", json::array({"a", "A"}), {"a", "a"}},
                      StringsCase{"plain_string", "Save", {}},
                      StringsCase{"absent", json(json::value_t::discarded), {}},
                      StringsCase{"null", nullptr, {}},
                      StringsCase{"object", json::object({{"a", "b"}}), {}},
                      StringsCase{"nested_arrays_skipped", json::array({json::array({"x"}), "y"}), {"y"}},
                      StringsCase{"forty_of_forty_five", fortyFive(), firstForty()},
                      StringsCase{"strings_after_forty_non_strings", numbersThenStrings(), {}}),
    [](const auto& c) { return std::string(c.param.name); });


// The result is a set, so the order of the request is lost and equal roles fall together, unlike
// the text lists, which keep duplicates.
struct RolesCase {
    const char* name;
    json value;
    std::set<std::string, std::less<>> expected;
    AXB_CASE_NAME(RolesCase)
};

// 41 roles, the last one "AXButton": beyond the first forty.
json fortyOneRoles() {
    json roles = json::array();
    for (int i = 0; i < 40; ++i) roles.push_back("AXRole" + std::to_string(i));
    roles.push_back("AXButton");
    return roles;
}

std::set<std::string, std::less<>> firstFortyRoles() {
    std::set<std::string, std::less<>> out;
    for (int i = 0; i < 40; ++i) out.insert("AXRole" + std::to_string(i));
    return out;
}

class Roles : public ::testing::TestWithParam<RolesCase> {};

// Roles are taken exactly as given: " AXButton" keeps its space and "axbutton" its lower case.
// Normalizing them as the needles are would change both.
TEST_P(Roles, FirstFortyStringElementsAsGiven) {
    EXPECT_EQ(requestQuery({{"roles", GetParam().value}}).roles(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Roles,
    ::testing::Values(RolesCase{"not_normalized", json::array({" AXButton", "axbutton"}), {" AXButton", "axbutton"}},
                      RolesCase{"empty_kept", json::array({"", 7}), {""}},
                      RolesCase{"not_an_array", "AXButton", {}},
                      RolesCase{"forty_of_forty_one", fortyOneRoles(), firstFortyRoles()}),
    [](const auto& c) { return std::string(c.param.name); });

// An expected value of nullopt means the request carries no usable bounds. That is different from
// bounds of zero, which are a value.
struct BoundsCase {
    const char* name;
    json bounds;  // discarded: no "bounds" key
    std::optional<Bounds> expected;
    AXB_CASE_NAME(BoundsCase)
};

// The sides are json and not double, so a case can put a wrong type on one side and keep the other
// three valid.
json b(json x, json y, json w, json h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

class RequestBoundsShape : public ::testing::TestWithParam<BoundsCase> {};

// All four sides or nothing: one side that is missing or not a number gives nullopt and not partly
// filled bounds. A boolean does not count as a number, so a width of true is refused and not read
// as 1.
TEST_P(RequestBoundsShape, FourNumbersInAnObject) {
    json request = json::object();
    // Set only for a real value, so the "absent" case tests a missing key and not a null one.
    if (!GetParam().bounds.is_discarded()) request["bounds"] = GetParam().bounds;
    EXPECT_EQ(requestBounds(request), GetParam().expected);
}

// Values beyond the limits are read as they are: the limits are setBounds's.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RequestBoundsShape,
    ::testing::Values(
        BoundsCase{"integers", b(0, 25, 800, 600), Bounds{0, 25, 800, 600}},
        BoundsCase{"fractions_and_negatives", b(-0.5, 25.25, 800.5, 600.75), Bounds{-0.5, 25.25, 800.5, 600.75}},
        BoundsCase{"beyond_the_limits_still_read", b(0, 0, 99, 1e6), Bounds{0, 0, 99, 1e6}},
        BoundsCase{"extra_keys_ignored", {{"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}, {"z", "q"}},
                   Bounds{0, 0, 800, 600}},
        BoundsCase{"absent", json(json::value_t::discarded), std::nullopt},
        BoundsCase{"missing_height", {{"x", 0}, {"y", 0}, {"width", 800}}, std::nullopt},
        BoundsCase{"width_is_a_string", b(0, 0, "800", 600), std::nullopt},
        BoundsCase{"x_is_null", b(nullptr, 0, 800, 600), std::nullopt},
        BoundsCase{"y_is_an_array", b(0, json::array({1}), 800, 600), std::nullopt},
        BoundsCase{"height_is_an_object", b(0, 0, 800, json::object()), std::nullopt},
        BoundsCase{"width_is_a_boolean", b(0, 0, true, 600), std::nullopt},
        BoundsCase{"not_an_object", json::array({0, 0, 800, 600}), std::nullopt}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace axb
