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
    const bool focused = focusedWindow && *focusedWindow && port.equal(*focusedWindow, entry.element);
    report.fullscreen = flag(port, entry.element, ax::fullScreen);
    const bool minimized = flag(port, entry.element, ax::minimized);
    report.visible = focused && !minimized;
    report.frontPid = frontmost.value_or(0);
    report.targetPid = entry.pid;
    return report;
}

}  // namespace axb
