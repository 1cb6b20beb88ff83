#include "ax/inspect.hpp"

#include "ax/attribute.hpp"
#include "ax/geometry.hpp"

namespace axb {

nlohmann::json inspect(Port& port, const Entry& entry) {
    const auto bounds = rect(port, entry.element);
    if (!bounds) return {{"visible", false}};

    const Element application = port.createApplication(entry.pid);
    const auto focusedValue = attribute(port, application, ax::focusedWindow);
    const auto frontmost = port.frontmostPid();

    const Element* focusedWindow = focusedValue ? std::get_if<Element>(&*focusedValue) : nullptr;
    const bool focused = focusedWindow && *focusedWindow && port.equal(*focusedWindow, entry.element);
    const bool fullscreen = flag(port, entry.element, ax::fullScreen);
    const bool minimized = flag(port, entry.element, ax::minimized);

    return {
        {"bounds", toJson(*bounds)},
        {"fullscreen", fullscreen},
        {"visible", focused && !minimized},
        {"frontPid", frontmost.value_or(0)},
        {"targetPid", entry.pid},
    };
}

}  // namespace axb
