/*
 * Switches accessibility trees on for guided applications and back off later. One way lasts across
 * calls, with the earlier setting kept by pid in the shared state until the release; the other
 * wraps a single body and records nothing.
 */
#include "ax/trees.hpp"

#include "ax/attribute.hpp"

namespace axb {
namespace {

void switchTree(Port& port, const Element& application, bool on) {
    port.setAttribute(application, ax::manualAccessibility, on);
}

}  // namespace

void enableTree(Context& context, const Entry& entry) {
    if (!context.state.guided.contains(entry.app)) return;
    Port& port = context.port;
    const Element application = port.createApplication(entry.pid);
    // Recorded on the first touch alone. If the tree was off then, the record stays false although
    // later calls read true, and so the release still switches it off.
    if (!context.state.enabledTrees.contains(entry.pid))
        context.state.enabledTrees.emplace(entry.pid, flag(port, application, ax::manualAccessibility));
    if (flag(port, application, ax::manualAccessibility)) return;
    switchTree(port, application, true);
}

void releaseTrees(Context& context) {
    for (const auto& [pid, wasOn] : context.state.enabledTrees) {
        if (wasOn) continue;
        switchTree(context.port, context.port.createApplication(pid), false);
    }
    context.state.enabledTrees.clear();
}

void withTreeOn(Port& port, const State& state, std::string_view app, const Element& application,
                const std::optional<Value>& manual, const std::function<void()>& body) {
    const bool switching = state.guided.contains(app) && !flagValue(manual);
    if (switching) switchTree(port, application, true);
    body();
    if (switching) switchTree(port, application, false);
}

}  // namespace axb
