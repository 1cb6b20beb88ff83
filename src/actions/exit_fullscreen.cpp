/*
 * Takes a window out of full screen if its flag is set, throws BridgeError::fullscreen when that
 * fails, and reports the window as inspected afterwards.
 */
#include "actions/window_actions.hpp"
#include "ax/attribute.hpp"
#include "ax/full_screen.hpp"
#include "ax/inspect.hpp"
#include "model/bridge_error.hpp"

namespace axb {

WindowReport exitFullScreen(Context& context, const Entry& entry) {
    if (!flag(context.port, entry.element, ax::fullScreen)) return inspect(context.port, entry);
    if (!setFullScreen(context.port, entry.element, false)) throw BridgeFailure(BridgeError::fullscreen);
    return inspect(context.port, entry);
}

}  // namespace axb
