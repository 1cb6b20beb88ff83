#include "actions/window_actions.hpp"
#include "ax/attribute.hpp"
#include "ax/geometry.hpp"
#include "ax/inspect.hpp"
#include "ax/trees.hpp"
#include "model/bridge_error.hpp"

namespace axb {

WindowReport fit(Context& context, const FitRequest& request) {
    Port& port = context.port;
    const Entry& entry = request.window.entry;
    const std::string& windowId = request.window.id;
    const Placement& placement = request.placement;
    // Before any check: a fit that fails has still switched the tree on.
    enableTree(context, entry);
    if (flag(port, entry.element, ax::fullScreen)) throw BridgeFailure(BridgeError::fullscreen);
    if (!context.state.findOriginal(windowId)) {
        if (const auto bounds = rect(port, entry.element))
            context.state.originals.push_back({windowId, {entry.element, entry.pid, *bounds, placement.fullscreen}});
    }
    if (!placement.bounds || !setBounds(port, entry.element, entry.pid, *placement.bounds)) throw BridgeFailure(BridgeError::resize);
    return focus(context, entry);
}

}  // namespace axb
