#include "actions/window_actions.hpp"
#include "ax/attribute.hpp"
#include "ax/full_screen.hpp"
#include "ax/geometry.hpp"
#include "ax/inspect.hpp"
#include "ax/trees.hpp"
#include "model/bridge_error.hpp"

namespace axb {

WindowReport restore(Context& context, const RestoreRequest& request) {
    Port& port = context.port;
    const Entry& entry = request.window.entry;
    const Placement& placement = request.placement;
    if (flag(port, entry.element, ax::fullScreen)) throw BridgeFailure(BridgeError::fullscreen);
    if (!placement.bounds || !setBounds(port, entry.element, entry.pid, *placement.bounds)) throw BridgeFailure(BridgeError::resize);
    // Every record of this window goes, also one saved under an id that an
    // earlier listing gave it: otherwise the exit would undo this restore.
    std::erase_if(context.state.originals, [&](const OriginalRecord& record) {
        return record.windowId == request.window.id || port.equal(record.original.element, entry.element);
    });
    releaseTrees(context);
    if (placement.fullscreen && !flag(port, entry.element, ax::fullScreen)) setFullScreen(port, entry.element, true);
    return inspect(port, entry);
}

}  // namespace axb
