#pragma once

#include <cstdint>
#include <optional>

#include "model/bounds.hpp"
#include "platform/port.hpp"

namespace axb {

// Limits of what setBounds writes.
inline constexpr double minimumSide = 100;      // inclusive
inline constexpr double maximumSide = 20000;    // exclusive
inline constexpr double maximumOffset = 100000; // exclusive, either sign

// The element's frame, "AXPosition" and "AXSize" read in one call; nothing
// when either cannot be read or the size is not positive.
std::optional<Bounds> rect(Port& port, const Element& element);

// The frame from a read position and size, by the rule of rect.
std::optional<Bounds> frame(const std::optional<Value>& position, const std::optional<Value>& size);

// Moves and resizes the window of the application with this pid: in one
// write where the port takes a whole frame, else size, position and size
// again. Nothing is written unless all four values are finite and within the
// limits. While an assistive tool has the application's
// "AXEnhancedUserInterface" on, moves animate and end astray: it is switched
// off for the writes and back on after them, whatever they gave. True when
// the frame write, or the first size write and the position write, succeeded.
bool setBounds(Port& port, const Element& element, std::int32_t pid, const Bounds& bounds);

}  // namespace axb
