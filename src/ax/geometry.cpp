#include "ax/geometry.hpp"

#include <array>
#include <cmath>

#include "ax/attribute.hpp"

namespace axb {

nlohmann::json toJson(const Bounds& bounds) {
    return {{"x", bounds.x}, {"y", bounds.y}, {"width", bounds.width}, {"height", bounds.height}};
}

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

bool setBounds(Port& port, const Element& element, const nlohmann::json& bounds) {
    if (!bounds.is_object()) return false;
    std::array<double, 4> values{};
    const std::array<const char*, 4> keys{"x", "y", "width", "height"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto it = bounds.find(keys[i]);
        if (it == bounds.end() || !it->is_number()) return false;
        values[i] = it->get<double>();
    }
    const auto [x, y, width, height] = values;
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

bool setBounds(Port& port, const Element& element, const Bounds& bounds) {
    return setBounds(port, element, toJson(bounds));
}

}  // namespace axb
