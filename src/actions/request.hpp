#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "locator/locate.hpp"
#include "model/bounds.hpp"
#include "model/state.hpp"

namespace axb {

// Reading a request into typed values: the one place that knows how a
// request's keys are written. Below the actions nothing sees its JSON.

// At most this many entries of a request list are looked at.
inline constexpr std::size_t requestListLimit = 40;

// "action" when it is a string; empty otherwise.
std::string requestAction(const nlohmann::json& request);

// "window" when it is a string.
std::optional<std::string> requestWindow(const nlohmann::json& request);

// "bounds" when it is an object whose "x", "y", "width" and "height" are all
// numbers (other keys are ignored); nothing when it is missing or of another
// shape. Whether the values are within the limits is setBounds's question.
std::optional<Bounds> requestBounds(const nlohmann::json& request);

// A request key read by the rule of flag: true, or a number equal to 1.
bool requestFlag(const nlohmann::json& request, std::string_view key);

// What "locate" searches for: "needles", "exclude" and "roles", each the
// strings among the first 40 entries of an array, anything but an array an
// empty list.
LocateQuery requestQuery(const nlohmann::json& request);

// The registry's window under a request's "window", as the dispatcher
// resolved it. A copy: nothing a handler does can change the registry.
struct ListedWindow {
    std::string id;
    Entry entry;
};

// What "fit" and "restore" are asked for: the bounds as the request gave them
// (nothing when missing or of the wrong shape) and the "fullscreen" flag.
struct Placement {
    std::optional<Bounds> bounds;
    bool fullscreen = false;
};

// The requests of the actions that read keys of their own, each read once
// from the request together with the window the dispatcher resolved.
struct FitRequest {
    ListedWindow window;
    Placement placement;
};

struct RestoreRequest {
    ListedWindow window;
    Placement placement;
};

struct LocateRequest {
    ListedWindow window;
    LocateQuery query;
};

FitRequest fitRequest(const nlohmann::json& request, ListedWindow window);
RestoreRequest restoreRequest(const nlohmann::json& request, ListedWindow window);
LocateRequest locateRequest(const nlohmann::json& request, ListedWindow window);

}  // namespace axb
