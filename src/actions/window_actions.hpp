#pragma once

#include <optional>
#include <string_view>

#include "ax/inspect.hpp"
#include "model/bounds.hpp"
#include "model/context.hpp"

namespace axb {

// The actions that change a window. Each answers with the window report after
// the change, or throws BridgeFailure (fullscreen or resize).

// Takes the window out of full screen.
WindowReport exitFullScreen(Context& context, const Entry& entry);

// What "fit" and "restore" are asked for: the bounds as the request gave them
// (nothing when missing or of the wrong shape) and the "fullscreen" flag.
struct Placement {
    std::optional<Bounds> bounds;
    bool fullscreen = false;
};

// Moves and resizes to the placement's bounds, saving the window's bounds on
// its first fit, then raises it and activates its application.
WindowReport fit(Context& context, const Entry& entry, std::string_view windowId, const Placement& placement);

// Puts the window to the placement's bounds, forgets its saved state, switches
// the trees back off and, when asked, puts it back into full screen.
WindowReport restore(Context& context, const Entry& entry, std::string_view windowId, const Placement& placement);

}  // namespace axb
