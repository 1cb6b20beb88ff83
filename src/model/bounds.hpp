#pragma once

#include "platform/value.hpp"

namespace axb {

// A bounds dictionary: global screen points, as the accessibility interface
// reports "AXPosition" and "AXSize" (and the platform the displays).
using Bounds = Frame;

}  // namespace axb
