/*
 * Raises the window, then activates its process, and reports what inspect reads after both calls.
 */
#include "actions/window_actions.hpp"
#include "ax/inspect.hpp"
#include "platform/attributes.hpp"

namespace axb {

WindowReport focus(Context& context, const Entry& entry) {
    Port& port = context.port;
    port.performAction(entry.element, ax::raise);
    port.activate(entry.pid);
    return inspect(port, entry);
}

}  // namespace axb
