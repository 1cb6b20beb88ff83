/*
 * Builds a window's report from live reads, the bounds first because they decide whether the rest
 * is read at all. Focus comes from the application element, the other two states from the window
 * itself.
 */
#include "ax/inspect.hpp"

#include "ax/attribute.hpp"
#include "ax/geometry.hpp"

namespace axb {

WindowReport inspect(Port& port, const Entry& entry) {
    WindowReport report;
    report.bounds = rect(port, entry.element);
    if (!report.bounds) return report;

    const Element application = port.createApplication(entry.pid);
    const auto focusedValue = attribute(port, application, ax::focusedWindow);
    const auto frontmost = port.frontmostPid();

    const Element* focusedWindow = focusedValue ? std::get_if<Element>(&*focusedValue) : nullptr;
    // The value may hold an empty element, so that is ruled out before the port compares the two.
    const bool focused = focusedWindow && *focusedWindow && port.equal(*focusedWindow, entry.element);
    const auto states = attributes(port, entry.element, {ax::fullScreen, ax::minimized});
    report.fullscreen = flagValue(states[0]);
    report.visible = focused && !flagValue(states[1]);
    report.frontPid = frontmost.value_or(0);
    report.targetPid = entry.pid;
    return report;
}

}  // namespace axb
