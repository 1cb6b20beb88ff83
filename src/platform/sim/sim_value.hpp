#pragma once

#include <cstddef>
#include <string>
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

// The value form of docs/simulator.md; `names` gives each element index its name.
nlohmann::json toForm(const SimValue& value, const std::vector<std::string>& names);

bool holdsElements(const SimValue& value);

}  // namespace axb::sim
