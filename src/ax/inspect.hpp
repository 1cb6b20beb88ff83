#pragma once

#include <nlohmann/json.hpp>

#include "model/state.hpp"
#include "platform/port.hpp"

namespace axb {

// The window report: bounds, full screen, visibility, the frontmost pid and the
// window's own pid; just {"visible": false} when the window has no bounds.
nlohmann::json inspect(Port& port, const Entry& entry);

}  // namespace axb
