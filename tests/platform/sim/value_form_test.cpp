/*
 * Checks the JSON notation of attribute values in both directions, with `names` as the table
 * between element names and indices. readForm takes a form, the path it stands at and the `named`
 * lookup; toForm writes the value back. One test sends forms through both and expects them
 * unchanged, one gives malformed forms and expects a ScenarioError with the path of the faulty
 * part, and one writes values as a platform may return them, some of which have to take another
 * form.
 */
#include "platform/sim/value_form.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace axb::sim {
namespace {

using nlohmann::json;

// Element names of a two-element table.
const std::vector<std::string> names{"w1", "w2"};

// Gives the index of the name in the table, so "w2" becomes 1. An unknown name has to leave
// through fail's exception, as the return below would otherwise give 2, one past the last element.
std::size_t named(const json& name, const std::string& path) {
    const auto it = std::find(names.begin(), names.end(), name.get<std::string>());
    if (it == names.end()) fail(path, "names no element");
    return static_cast<std::size_t>(it - names.begin());
}

TEST(ValueForm, EveryFormReadsBackAsItWasWritten) {
    // The element list repeats w2 on purpose: order and duplicates have to survive the round trip.
    for (const json& form : {json(nullptr), json(true), json(800.0), json("text"), json({{"point", {1.5, "nan"}}}),
                            json({{"size", {"inf", "-inf"}}}), json({{"element", "w2"}}),
                            json({{"elements", {"w2", "w1", "w2"}}}), json({{"list", {1, "x"}}}),
                            json({{"other", "AXValue"}}), json({{"fail", true}})})
        EXPECT_EQ(toForm(readForm(form, "at", named), names), form);
}

TEST(ValueForm, AFaultNamesItsPath) {
    for (const auto& [form, path] : std::vector<std::pair<json, std::string>>{
             {json({{"point", {1, "up"}}}), "at.point[1]"},
             {json({{"elements", {"w1", "zz"}}}), "at.elements[1]"},
             {json({{"fail", false}}), "at.fail"},
             {json({{"pointy", {1, 2}}}), "at.pointy"},
             {json::array(), "at"}}) {
        try {
            readForm(form, "at", named);
            ADD_FAILURE() << form << " accepted";
        } catch (const ScenarioError& e) {
            EXPECT_EQ(e.path(), path) << form;
        }
    }
}

TEST(ValueForm, APlatformReadIsWrittenInTheFormThatReadsAsItDid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The expected forms are compared, not the values, since NaN is unequal to itself. A lone
    // number that is not finite becomes {"other", "nan"}, even for -inf, as a bare string already
    // means text; inside a point or size each coordinate keeps its own "nan", "inf" or "-inf".
    for (const auto& [read, form] : std::vector<std::pair<std::optional<Value>, json>>{
             {std::nullopt, {{"fail", true}}},
             {Value(NoValue{}), nullptr},
             {Value(false), false},
             {Value(2.0), 2.0},
             {Value(nan), {{"other", "nan"}}},
             {Value(-inf), {{"other", "nan"}}},
             {Value(std::string("zsh")), "zsh"},
             {Value(Point{nan, -inf}), {{"point", {"nan", "-inf"}}}},
             {Value(Size{800, inf}), {{"size", {800.0, "inf"}}}},
             {Value(OtherValue{"AXValue"}), {{"other", "AXValue"}}},
             {Value(Element()), {{"other", "element"}}},
             {Value(ElementList{}), {{"other", "element"}}}})
        EXPECT_EQ(toForm(read), form) << form;
}

}  // namespace
}  // namespace axb::sim
