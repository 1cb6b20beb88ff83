#pragma once

#include "actions/request.hpp"
#include "ax/inspect.hpp"
#include "model/context.hpp"

namespace axb {

// The actions that change a window. Each answers with the window report after
// the change, or throws BridgeFailure (fullscreen or resize).

// Takes the window out of full screen.
WindowReport exitFullScreen(Context& context, const Entry& entry);

// Moves and resizes to the placement's bounds, saving the window's bounds on
// its first fit, then raises it and activates its application.
WindowReport fit(Context& context, const FitRequest& request);

// Raises the window and activates its application, as a fit ends; writes no
// bounds and saves nothing.
WindowReport focus(Context& context, const Entry& entry);

// Puts the window to the placement's bounds, forgets its saved state, switches
// the trees back off and, when asked, puts it back into full screen.
WindowReport restore(Context& context, const RestoreRequest& request);

}  // namespace axb
