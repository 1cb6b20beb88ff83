#include <cmath>
#include <vector>

#include "actions/journal.hpp"
#include "actions/window_actions.hpp"
#include "ax/attribute.hpp"
#include "ax/geometry.hpp"
#include "ax/inspect.hpp"
#include "ax/trees.hpp"
#include "model/bridge_error.hpp"

namespace axb {
namespace {

bool finite(const Bounds& b) {
    return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) && std::isfinite(b.height);
}

}  // namespace

WindowReport fit(Context& context, const FitRequest& request) {
    Port& port = context.port;
    State& state = context.state;
    const Entry& entry = request.window.entry;
    const std::string& windowId = request.window.id;
    const Placement& placement = request.placement;
    const bool journaling = !state.journal.empty();
    // Before any check: a fit that fails has still switched the tree on.
    enableTree(context, entry);
    if (flag(port, entry.element, ax::fullScreen)) throw BridgeFailure(BridgeError::fullscreen);
    // A later process finds the window by its title as of this fit.
    const auto title = journaling ? stringAttribute(port, entry.element, ax::title) : std::nullopt;
    if (!state.findOriginal(windowId)) {
        if (const auto bounds = rect(port, entry.element))
            state.originals.push_back({windowId,
                                       {entry.element, entry.pid, *bounds, placement.fullscreen, entry.identity,
                                        entry.number, title, *bounds, std::nullopt}});
    }
    const auto records = journaling ? recordsOf(port, state.originals, windowId, entry.element)
                                    : std::vector<OriginalRecord*>{};
    if (!records.empty()) {
        for (OriginalRecord* record : records) {
            record->original.number = entry.number;
            record->original.title = title;
            if (placement.bounds) record->original.toward = placement.bounds;
        }
        // The record is on disk before anything is written to the window.
        if (!saveJournal(state, state.originals)) throw JournalUnwritable();
    }
    if (!placement.bounds || !setBounds(port, entry.element, entry.pid, *placement.bounds)) throw BridgeFailure(BridgeError::resize);
    WindowReport report = focus(context, entry);
    if (!records.empty()) {
        const Bounds left = report.bounds && finite(*report.bounds) ? *report.bounds : *placement.bounds;
        for (OriginalRecord* record : records) {
            record->original.left = left;
            record->original.toward.reset();
        }
        // Should this write fail, the journal still holds both ends of the move.
        saveJournal(state, state.originals);
    }
    return report;
}

}  // namespace axb
