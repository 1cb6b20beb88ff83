#pragma once

#include <vector>

#include "platform/value.hpp"

namespace axb::macos {

// Displays from AppKit's global coordinates (origin at the bottom-left of the
// zero screen, the first one, y growing upwards) to the accessibility
// interface's (origin at its top-left, y growing downwards):
// y = zero screen's height - (y + height). x is the same in both.
std::vector<Display> toAccessibility(std::vector<Display> appkit);

}  // namespace axb::macos
