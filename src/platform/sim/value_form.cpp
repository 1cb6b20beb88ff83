/*
 * Converts attribute values between the scenario's JSON forms and SimValue, and words the paths
 * that errors are reported at. readForm goes from JSON to a value, carrying the path down as it
 * descends so that fail can throw a ScenarioError naming the exact spot. toForm goes the other
 * way; what a platform read gave is first turned into a SimValue by scenarioValue and then takes
 * the same route. Nothing here keeps state between calls.
 */
#include "platform/sim/value_form.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace axb::sim {
namespace {

using nlohmann::json;

// A coordinate of a point or size: a number, or a non-finite one by name.
json coordinate(double v) {
    // The JSON library dumps a non-finite number as null, which coordinateAt would refuse on the
    // way back.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
}

// The inverse of coordinate: the three names are matched exactly, so "NaN" or "+inf" is refused
// like any other text.
double coordinateAt(const json& value, const std::string& path) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const auto text = value.get<std::string>();
        if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (text == "inf") return std::numeric_limits<double>::infinity();
        if (text == "-inf") return -std::numeric_limits<double>::infinity();
    }
    fail(path, "must be a number, \"nan\", \"inf\" or \"-inf\"");
}

std::pair<double, double> pairAt(const json& value, const std::string& path) {
    // The shape is checked before the items are touched, as indexing a const array past its end is
    // undefined.
    if (!value.is_array() || value.size() != 2) fail(path, "must be an array of two numbers");
    // Braces evaluate left to right, so when both items are bad the error names item 0.
    return {coordinateAt(value[0], index(path, 0)), coordinateAt(value[1], index(path, 1))};
}

// Joins lambdas into one callable for std::visit, where overload resolution picks the case by
// type; an alternative that no lambda accepts does not compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// What a platform read gave, as a value of the scenario.
SimValue scenarioValue(const std::optional<Value>& value) {
    // A failed read is kept apart from a read that found no value, which becomes NoValue below.
    if (!value) return Failing{};
    return std::visit(Overloaded{
                          [](const NoValue&) -> SimValue { return NoValue{}; },
                          [](bool b) -> SimValue { return b; },
                          // A plain number that JSON cannot hold reads as neither true nor 1: as another type.
                          [](double n) -> SimValue { return std::isfinite(n) ? SimValue(n) : Opaque{"nan"}; },
                          [](const std::string& s) -> SimValue { return s; },
                          [](const Point& p) -> SimValue { return p; },
                          [](const Size& s) -> SimValue { return s; },
                          [](const OtherValue& o) -> SimValue { return Opaque{o.description}; },
                          [](const auto&) -> SimValue { return Opaque{"element"}; },
                      },
                      *value);
}

}  // namespace

// Goes by the alternative alone: an empty ElementRefs counts as holding elements, a PlainList
// never does.
bool holdsElements(const SimValue& value) {
    return std::holds_alternative<ElementRef>(value) || std::holds_alternative<ElementRefs>(value);
}

// Indexes into `names` are not checked, so it must cover each element the value refers to.
json toForm(const SimValue& value, const std::vector<std::string>& names) {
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

// The empty name list is enough because scenarioValue never gives an ElementRef or ElementRefs;
// elements arrive here as Opaque.
json toForm(const std::optional<Value>& value) { return toForm(scenarioValue(value), {}); }

// Bytes of 0x80 and above count as plain, so UTF-8 text such as é stays readable, apart from the
// C1 controls looked for below. A quote forces the JSON form, so a plain key cannot be mistaken
// for a quoted one.
std::string printable(std::string_view name) {
    const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '"';
    });
    // C1 control characters (U+0080 to U+009F) are encoded as C2 80 to C2 9F.
    const bool c1 = std::adjacent_find(name.begin(), name.end(), [](char a, char b) {
                        return static_cast<unsigned char>(a) == 0xC2 && static_cast<unsigned char>(b) >= 0x80 &&
                               static_cast<unsigned char>(b) <= 0x9F;
                    }) != name.end();
    if (plain && !c1) return std::string(name);
    // Escapes everything outside ASCII, and replaces invalid UTF-8 instead of throwing, so that
    // wording an error cannot itself fail on a bad key.
    return json(name).dump(-1, ' ', true, json::error_handler_t::replace);
}

// At the top of the document the path is empty, and the key stands without a leading dot.
std::string child(const std::string& path, std::string_view key) {
    return path.empty() ? printable(key) : path + "." + printable(key);
}

std::string index(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

void fail(const std::string& path, const std::string& reason) { throw ScenarioError(path, reason); }

// Returns the reference it was given, not a copy, so the result lives only as long as `value`.
const json& arrayAt(const json& value, const std::string& path) {
    if (!value.is_array()) fail(path, "must be an array");
    return value;
}

std::string stringAt(const json& value, const std::string& path) {
    if (!value.is_string()) fail(path, "must be a string");
    return value.get<std::string>();
}

SimValue readForm(const json& value, const std::string& path, const ElementNamed& elementNamed) {
    switch (value.type()) {
        case json::value_t::null: return NoValue{};
        case json::value_t::boolean: return value.get<bool>();
        // All numbers become double, so 1 and 1.0 read alike and integers beyond 2^53 may be
        // rounded.
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return value.get<double>();
        case json::value_t::string: return value.get<std::string>();
        case json::value_t::object: break;
        default: fail(path, "is not a value form of the scenario format");
    }
    // The single key is what makes begin() below valid and the form unambiguous; {} and {"point":
    // ..., "size": ...} are both refused.
    if (value.size() != 1) fail(path, "must be an object with exactly one key naming its form");
    const std::string form = value.begin().key();
    const json& content = value.begin().value();
    // Errors inside the form include its key: {"size": [800, "x"]} at elements.w1.attrs.AXSize
    // fails at elements.w1.attrs.AXSize.size[1].
    const std::string at = child(path, form);
    if (form == "point") {
        const auto [x, y] = pairAt(content, at);
        return Point{x, y};
    }
    if (form == "size") {
        const auto [w, h] = pairAt(content, at);
        return Size{w, h};
    }
    if (form == "element") return ElementRef{elementNamed(content, at)};
    if (form == "elements") {
        arrayAt(content, at);
        ElementRefs refs;
        for (std::size_t i = 0; i < content.size(); ++i)
            refs.elements.push_back(elementNamed(content[i], index(at, i)));
        return refs;
    }
    if (form == "list") return PlainList{arrayAt(content, at)};
    if (form == "other") return Opaque{stringAt(content, at)};
    if (form == "fail") {
        // {"fail": false} is refused, not read as a value that succeeds.
        if (!content.is_boolean() || !content.get<bool>()) fail(at, "must be true");
        return Failing{};
    }
    fail(at, "is not a value form of the scenario format");
}

}  // namespace axb::sim
