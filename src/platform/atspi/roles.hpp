#pragma once

#include <string_view>

#include <atspi/atspi-constants.h>

namespace axb::atspi {

// The accessibility role name hosts know (the macOS names) for an AT-SPI
// role; "AXUnknown" for a role the table does not hold. A text element is a
// field when it holds a single line, else an area.
std::string_view axRole(AtspiRole role, bool singleLine);

}  // namespace axb::atspi
