/*
 * Reads attributes through the port and narrows the results to strings or Booleans. The value
 * functions work on a result already read, so a batch from one call follows the same rules as a
 * single read.
 */
#include "ax/attribute.hpp"

namespace axb {

std::optional<Value> attribute(Port& port, const Element& element, std::string_view name) {
    return port.copyAttribute(element, name);
}

std::vector<std::optional<Value>> attributes(Port& port, const Element& element,
                                             const std::vector<std::string_view>& names) {
    return port.copyMany(element, names);
}

std::optional<std::string> stringValue(std::optional<Value> value) {
    if (!value) return std::nullopt;
    // The parameter is this function's own copy, so its string can be moved out.
    if (std::string* s = std::get_if<std::string>(&*value)) return std::move(*s);
    return std::nullopt;
}

bool flagValue(const std::optional<Value>& value) {
    if (!value) return false;
    if (const bool* b = std::get_if<bool>(&*value)) return *b;
    // The comparison is exact: 1.0 is true, while 0.5 and 2.0 are false.
    if (const double* n = std::get_if<double>(&*value)) return *n == 1.0;
    return false;
}

bool flag(Port& port, const Element& element, std::string_view name) {
    return flagValue(attribute(port, element, name));
}

std::optional<std::string> stringAttribute(Port& port, const Element& element, std::string_view name) {
    return stringValue(attribute(port, element, name));
}

}  // namespace axb
