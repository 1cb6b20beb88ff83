/*
 * Writes simulated attribute values as JSON and tells whether a value refers to elements. toForm
 * visits the variant with one lambda per alternative: no value, booleans, numbers and strings
 * become bare JSON, and the others an object whose single key names the form.
 */
#include "platform/sim/sim_value.hpp"

#include <cmath>

namespace axb::sim {
namespace {

// The JSON library dumps a non-finite number as null, so these go out as strings: minus infinity
// becomes "-inf".
nlohmann::json coordinate(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// Element indexes are not checked against `names`, so it must cover each index the value holds.
nlohmann::json toForm(const SimValue& value, const std::vector<std::string>& names) {
    using nlohmann::json;
    return std::visit(
        Overloaded{
            [](const NoValue&) -> json { return nullptr; },
            [](bool b) -> json { return b; },
            [](double n) -> json { return n; },
            [](const std::string& s) -> json { return s; },
            [](const Point& p) -> json { return {{"point", {coordinate(p.x), coordinate(p.y)}}}; },
            [](const Size& s) -> json { return {{"size", {coordinate(s.width), coordinate(s.height)}}}; },
            [&](const ElementRef& r) -> json { return {{"element", names[r.element]}}; },
            [&](const ElementRefs& r) -> json {
                // Made an array from the start, since a default json is null and an empty list
                // would stay so.
                json list = json::array();
                for (const std::size_t e : r.elements) list.push_back(names[e]);
                return {{"elements", std::move(list)}};
            },
            [](const PlainList& l) -> json { return {{"list", l.items}}; },
            [](const Opaque& o) -> json { return {{"other", o.text}}; },
            [](const Failing&) -> json { return {{"fail", true}}; },
        },
        value);
}

bool holdsElements(const SimValue& value) {
    return std::holds_alternative<ElementRef>(value) || std::holds_alternative<ElementRefs>(value);
}

}  // namespace axb::sim
