#include "ax/geometry.hpp"

#include <cmath>

#include "ax/attribute.hpp"

namespace axb {

std::optional<Bounds> rect(Port& port, const Element& element) {
    const auto position = attribute(port, element, ax::position);
    if (!position || std::holds_alternative<NoValue>(*position)) return std::nullopt;
    const auto size = attribute(port, element, ax::size);
    if (!size || std::holds_alternative<NoValue>(*size)) return std::nullopt;
    const Point* point = std::get_if<Point>(&*position);
    const Size* extent = std::get_if<Size>(&*size);
    if (!point || !extent) return std::nullopt;
    // Written as "not greater than" so that a NaN side fails too.
    if (!(extent->width > 0) || !(extent->height > 0)) return std::nullopt;
    return Bounds{point->x, point->y, extent->width, extent->height};
}

bool setBounds(Port& port, const Element& element, const Bounds& bounds) {
    const auto [x, y, width, height] = bounds;
    const auto offsetOk = [](double v) { return std::isfinite(v) && std::fabs(v) < maximumOffset; };
    const auto sideOk = [](double v) { return std::isfinite(v) && v >= minimumSide && v < maximumSide; };
    if (!offsetOk(x) || !offsetOk(y) || !sideOk(width) || !sideOk(height)) return false;

    const bool sized = port.setAttribute(element, ax::size, Size{width, height});
    const bool moved = port.setAttribute(element, ax::position, Point{x, y});
    // A move onto a display of another size clamps a size written before it;
    // writing the size again settles it.
    if (sized && moved) port.setAttribute(element, ax::size, Size{width, height});
    return sized && moved;
}

}  // namespace axb
