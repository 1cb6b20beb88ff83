#include "actions/shutdown.hpp"

#include <algorithm>
#include <new>

#include "ax/attribute.hpp"
#include "ax/full_screen.hpp"
#include "ax/geometry.hpp"
#include "ax/trees.hpp"

namespace axb {

void restoreAtShutdown(Context& context) {
    Port& port = context.port;
    // In the order the records were made, each window once: a window fitted
    // again under a new id gets the bounds of its very first fit.
    // Out of memory for one window does not keep the others from going back.
    std::vector<Element> handled;
    for (const OriginalRecord& record : context.state.originals) {
        try {
            const Original& original = record.original;
            const bool seen = std::any_of(handled.begin(), handled.end(),
                                          [&](const Element& e) { return port.equal(e, original.element); });
            if (seen) continue;
            handled.push_back(original.element);
            if (!flag(port, original.element, ax::fullScreen)) setBounds(port, original.element, original.pid, original.bounds);
            if (original.fullscreen) setFullScreen(port, original.element, true);
        } catch (const std::bad_alloc&) {
        }
    }
    try {
        releaseTrees(context);
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace axb
