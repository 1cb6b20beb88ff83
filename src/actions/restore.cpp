#include "actions/journal.hpp"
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
    State& state = context.state;
    const Entry& entry = request.window.entry;
    const Placement& placement = request.placement;
    if (flag(port, entry.element, ax::fullScreen)) throw BridgeFailure(BridgeError::fullscreen);
    if (!placement.bounds) throw BridgeFailure(BridgeError::resize);
    const auto records = state.journal.empty() ? std::vector<OriginalRecord*>{}
                                               : recordsOf(port, state.originals, request.window.id, entry.element);
    if (!records.empty()) {
        for (OriginalRecord* record : records) record->original.toward = placement.bounds;
        // Kept if it fails: a restore brings the window back to the user either way.
        saveJournal(state, state.originals);
    }
    if (!setBounds(port, entry.element, entry.pid, *placement.bounds)) throw BridgeFailure(BridgeError::resize);
    // Every record of this window goes, also one saved under an id that an
    // earlier listing gave it: otherwise the exit would undo this restore.
    std::erase_if(state.originals, [&](const OriginalRecord& record) {
        return record.windowId == request.window.id || port.equal(record.original.element, entry.element);
    });
    if (!records.empty()) saveJournal(state, state.originals);
    releaseTrees(context);
    if (placement.fullscreen && !flag(port, entry.element, ax::fullScreen)) setFullScreen(port, entry.element, true);
    return inspect(port, entry);
}

}  // namespace axb
