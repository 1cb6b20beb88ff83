#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/attributes.hpp"
#include "platform/port.hpp"

namespace axb {

// The attribute's value; nothing when the read failed. A successful read
// without a value gives NoValue.
std::optional<Value> attribute(Port& port, const Element& element, std::string_view name);

// Several attributes of one element in one call, each as attribute() gives it.
std::vector<std::optional<Value>> attributes(Port& port, const Element& element,
                                             const std::vector<std::string_view>& names);

// The string of a read, when it is one.
std::optional<std::string> stringValue(std::optional<Value> value);

// The one rule for Booleans: true only for a Boolean true or a number equal to 1.
bool flagValue(const std::optional<Value>& value);

// The attribute read as a Boolean by that rule; a failed read is false.
bool flag(Port& port, const Element& element, std::string_view name);

// The attribute when it reads as a string.
std::optional<std::string> stringAttribute(Port& port, const Element& element, std::string_view name);

}  // namespace axb
