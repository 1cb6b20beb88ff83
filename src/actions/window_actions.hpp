#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "model/context.hpp"

namespace axb {

// The actions that change a window. Each answers with the window report after
// the change, or throws BridgeFailure (fullscreen or resize).

// Takes the window out of full screen.
nlohmann::json exitFullScreen(Context& context, const Entry& entry);

// Moves and resizes to the request's "bounds", saving the window's bounds on
// its first fit, then raises it and activates its application.
nlohmann::json fit(Context& context, const Entry& entry, std::string_view windowId, const nlohmann::json& request);

// Puts the window to the request's "bounds", forgets its saved state, switches
// the trees back off and, when asked, puts it back into full screen.
nlohmann::json restore(Context& context, const Entry& entry, std::string_view windowId, const nlohmann::json& request);

// A request key read by the rule of flag: true, or a number equal to 1.
inline bool requestFlag(const nlohmann::json& request, const char* key) {
    const auto it = request.find(key);
    if (it == request.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() == 1.0;
    return false;
}

}  // namespace axb
