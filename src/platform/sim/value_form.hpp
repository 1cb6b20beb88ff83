#pragma once

// The value forms of a scenario ({"point": [x, y]}, {"fail": true}, ...):
// read by the scenario reader, written by the simulated desktop's trace and
// final state and by the snapshot. It needs nothing of the simulated desktop,
// so the real axbridge links it for its snapshot.

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/value.hpp"

namespace axb::sim {

// An attribute as the scenario states it. Elements are named by their index
// in the desktop's element table.
struct ElementRef {
    std::size_t element = 0;
};
struct ElementRefs {
    std::vector<std::size_t> elements;
};
// A list that holds no elements; kept as written so the final state shows it.
struct PlainList {
    nlohmann::json items;
};
struct Opaque {
    std::string text;
};
struct Failing {};

using SimValue =
    std::variant<NoValue, bool, double, std::string, Point, Size, ElementRef, ElementRefs, PlainList, Opaque, Failing>;

bool holdsElements(const SimValue& value);

// The form of a value; `names` gives each element index its name.
nlohmann::json toForm(const SimValue& value, const std::vector<std::string>& names);

// The form of what a platform read gave, as a snapshot writes it: a failed
// read as {"fail": true}; an element or a list of them, which only the caller
// can name, and a number JSON cannot hold as values of another type.
nlohmann::json toForm(const std::optional<Value>& value);

// A scenario that is not valid: where (a JSON path) and why.
class ScenarioError : public std::runtime_error {
public:
    ScenarioError(std::string path, const std::string& reason)
        : std::runtime_error(reason), path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The JSON paths of a scenario's messages, `apps[0].element` or
// `elements.w1.attrs.AXSize`: `child` adds a key, `index` an item of an array.
// A key stands as it is when it is plain printable text, else as a JSON
// string (so a newline, an escape character or a NUL shows as \n, \u001b, \u0000).
std::string printable(std::string_view name);
std::string child(const std::string& path, std::string_view key);
std::string index(const std::string& path, std::size_t i);

// How the reader refuses a scenario: ScenarioError at the path.
[[noreturn]] void fail(const std::string& path, const std::string& reason);
const nlohmann::json& arrayAt(const nlohmann::json& value, const std::string& path);
std::string stringAt(const nlohmann::json& value, const std::string& path);

// The index of the element a name in the scenario stands for; throws
// ScenarioError at `path` when "elements" holds none of that name.
using ElementNamed = std::function<std::size_t(const nlohmann::json& name, const std::string& path)>;

// Reads the value form at `path`; throws ScenarioError.
SimValue readForm(const nlohmann::json& value, const std::string& path, const ElementNamed& elementNamed);

}  // namespace axb::sim
