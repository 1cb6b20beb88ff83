/*
 * Reads the keys of a decoded request into typed values without throwing on a missing key or a
 * wrong type. key does the lookup, and the readers above it turn what they find into an optional,
 * a flag or a list. The three builders at the end join these values with the window that the
 * caller resolved.
 */
#include "actions/request.hpp"

#include <array>
#include <iterator>
#include <utility>

#include "ax/attribute.hpp"

namespace axb {
namespace {

// find gives end() on a value that is not an object, so such a request reads as one without keys.
// The pointer leads into `request` and lives no longer than it.
const nlohmann::json* key(const nlohmann::json& request, std::string_view name) {
    const auto it = request.find(name);
    return it == request.end() ? nullptr : &*it;
}

// The strings among the first requestListLimit entries, in order.
std::vector<std::string> firstStrings(const nlohmann::json* value) {
    std::vector<std::string> out;
    if (!value || !value->is_array()) return out;
    // The limit counts entries, not strings: of 50 entries with 10 numbers among the first 40, 30
    // strings come back.
    const std::size_t count = std::min(value->size(), requestListLimit);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& item = (*value)[i];
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

// Missing or misshapen bounds stay empty here; fit and restore turn that into BridgeError::resize.
Placement requestPlacement(const nlohmann::json& request) {
    return {requestBounds(request), requestFlag(request, "fullscreen")};
}

}  // namespace

std::string requestAction(const nlohmann::json& request) {
    const auto* value = key(request, "action");
    return value && value->is_string() ? value->get<std::string>() : std::string{};
}

std::optional<std::string> requestWindow(const nlohmann::json& request) {
    const auto* value = key(request, "window");
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<Bounds> requestBounds(const nlohmann::json& request) {
    const auto* bounds = key(request, "bounds");
    if (!bounds || !bounds->is_object()) return std::nullopt;
    std::array<double, 4> values{};
    const std::array<const char*, 4> names{"x", "y", "width", "height"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto it = bounds->find(names[i]);
        if (it == bounds->end() || !it->is_number()) return std::nullopt;
        values[i] = it->get<double>();
    }
    return Bounds{values[0], values[1], values[2], values[3]};
}

bool requestFlag(const nlohmann::json& request, std::string_view name) {
    const auto* value = key(request, name);
    if (!value) return false;
    // The attribute rule itself, on the request's value.
    if (value->is_boolean()) return flagValue(Value(value->get<bool>()));
    // Integers pass through double too, so 1 and 1.0 read alike. A string such as "true" falls
    // through to false.
    if (value->is_number()) return flagValue(Value(value->get<double>()));
    return false;
}

LocateQuery requestQuery(const nlohmann::json& request) {
    // Kept in a named list because both iterators must come from the same one; the strings are
    // then moved out of it.
    std::vector<std::string> roles = firstStrings(key(request, "roles"));
    return {firstStrings(key(request, "needles")), firstStrings(key(request, "exclude")),
            {std::make_move_iterator(roles.begin()), std::make_move_iterator(roles.end())}};
}

FitRequest fitRequest(const nlohmann::json& request, ListedWindow window) {
    return {std::move(window), requestPlacement(request)};
}

RestoreRequest restoreRequest(const nlohmann::json& request, ListedWindow window) {
    return {std::move(window), requestPlacement(request)};
}

LocateRequest locateRequest(const nlohmann::json& request, ListedWindow window) {
    return {std::move(window), requestQuery(request)};
}

}  // namespace axb
