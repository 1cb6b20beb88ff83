#pragma once

#include <vector>

#include "platform/value.hpp"
#include "platform/x11/connection.hpp"

namespace axb::x11 {

// The screen's monitors, the primary first, each with the part of the current
// desktop's work area that lies on it. Xinerama's heads when Xinerama is
// active (RandR then reports the whole screen as one monitor), RandR's
// monitors otherwise.
std::vector<Display> monitorsOf(Connection& x);

}  // namespace axb::x11
