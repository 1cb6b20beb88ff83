#pragma once

#include <optional>

#include "model/bounds.hpp"
#include "platform/port.hpp"

namespace axb {

// Limits of what setBounds writes.
inline constexpr double minimumSide = 100;      // inclusive
inline constexpr double maximumSide = 20000;    // exclusive
inline constexpr double maximumOffset = 100000; // exclusive, either sign

// The element's frame; nothing when position or size cannot be read or the
// size is not positive.
std::optional<Bounds> rect(Port& port, const Element& element);

// Moves and resizes. Nothing is written unless all four values are finite and
// within the limits. True when the first size write and the position write
// succeeded.
bool setBounds(Port& port, const Element& element, const Bounds& bounds);

}  // namespace axb
