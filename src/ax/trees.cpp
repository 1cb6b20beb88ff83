#include "ax/trees.hpp"

#include "ax/attribute.hpp"

namespace axb {

void enableTree(Context& context, const Entry& entry) {
    if (!context.state.guided.contains(entry.app)) return;
    Port& port = context.port;
    const Element application = port.createApplication(entry.pid);
    if (!context.state.enabledTrees.contains(entry.pid))
        context.state.enabledTrees.emplace(entry.pid, flag(port, application, ax::manualAccessibility));
    if (flag(port, application, ax::manualAccessibility)) return;
    port.setAttribute(application, ax::manualAccessibility, true);
}

void releaseTrees(Context& context) {
    for (const auto& [pid, wasOn] : context.state.enabledTrees) {
        if (wasOn) continue;
        const Element application = context.port.createApplication(pid);
        context.port.setAttribute(application, ax::manualAccessibility, false);
    }
    context.state.enabledTrees.clear();
}

}  // namespace axb
