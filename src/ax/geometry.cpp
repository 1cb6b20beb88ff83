#include "ax/geometry.hpp"

#include <cmath>

#include "ax/attribute.hpp"

namespace axb {

std::optional<Bounds> frame(const std::optional<Value>& position, const std::optional<Value>& size) {
    if (!position || !size) return std::nullopt;
    const Point* point = std::get_if<Point>(&*position);
    const Size* extent = std::get_if<Size>(&*size);
    if (!point || !extent) return std::nullopt;
    // Written as "not greater than" so that a NaN side fails too.
    if (!(extent->width > 0) || !(extent->height > 0)) return std::nullopt;
    return Bounds{point->x, point->y, extent->width, extent->height};
}

std::optional<Bounds> rect(Port& port, const Element& element) {
    const auto values = attributes(port, element, {ax::position, ax::size});
    return frame(values[0], values[1]);
}

bool setBounds(Port& port, const Element& element, std::int32_t pid, const Bounds& bounds) {
    const auto [x, y, width, height] = bounds;
    const auto offsetOk = [](double v) { return std::isfinite(v) && std::fabs(v) < maximumOffset; };
    const auto sideOk = [](double v) { return std::isfinite(v) && v >= minimumSide && v < maximumSide; };
    if (!offsetOk(x) || !offsetOk(y) || !sideOk(width) || !sideOk(height)) return false;

    const Element application = port.createApplication(pid);
    const bool enhanced = flag(port, application, ax::enhancedUserInterface);
    if (enhanced) port.setAttribute(application, ax::enhancedUserInterface, false);
    bool written = false;
    if (port.takesWholeFrame()) {
        // One write: a size written alone lets the window system pull a
        // partly off-screen window back before the move comes.
        written = port.setFrame(element, Frame{x, y, width, height});
    } else {
        const bool sized = port.setAttribute(element, ax::size, Size{width, height});
        const bool moved = port.setAttribute(element, ax::position, Point{x, y});
        // A move onto a display of another size clamps a size written before
        // it; writing the size again settles it.
        if (sized && moved) port.setAttribute(element, ax::size, Size{width, height});
        written = sized && moved;
    }
    if (enhanced) port.setAttribute(application, ax::enhancedUserInterface, true);
    return written;
}

}  // namespace axb
