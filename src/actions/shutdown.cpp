#include "actions/shutdown.hpp"

#include <algorithm>
#include <new>

#include "actions/journal.hpp"
#include "ax/attribute.hpp"
#include "ax/full_screen.hpp"
#include "ax/geometry.hpp"
#include "ax/trees.hpp"

namespace axb {

void restoreAtShutdown(Context& context) {
    Port& port = context.port;
    const State& state = context.state;
    // What the journal still holds: the windows not yet put back, the one
    // being put back marked as moving, so that a kill now loses nothing.
    std::vector<OriginalRecord> journal = state.journal.empty() ? std::vector<OriginalRecord>{} : state.originals;
    // In the order the records were made, each window once: a window fitted
    // again under a new id gets the bounds of its very first fit.
    // Out of memory for one window does not keep the others from going back.
    std::vector<Element> handled;
    for (const OriginalRecord& record : state.originals) {
        try {
            const Original& original = record.original;
            const bool seen = std::any_of(handled.begin(), handled.end(),
                                          [&](const Element& e) { return port.equal(e, original.element); });
            if (seen) continue;
            handled.push_back(original.element);
            const auto same = recordsOf(port, journal, record.windowId, original.element);
            if (!same.empty()) {
                for (OriginalRecord* r : same) r->original.toward = original.bounds;
                saveJournal(state, journal);
                // remove_if asks about each record before it moves any onto it.
                std::erase_if(journal, [&](const OriginalRecord& r) {
                    return std::find(same.begin(), same.end(), &r) != same.end();
                });
            }
            if (!flag(port, original.element, ax::fullScreen)) setBounds(port, original.element, original.pid, original.bounds);
            if (original.fullscreen) setFullScreen(port, original.element, true);
        } catch (const std::bad_alloc&) {
        }
    }
    try {
        releaseTrees(context);
    } catch (const std::bad_alloc&) {
    }
    // A clean end: nothing is left for a later process to put back.
    saveJournal(state, {});
}

}  // namespace axb
