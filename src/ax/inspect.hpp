#pragma once

#include <cstdint>
#include <optional>

#include "model/bounds.hpp"
#include "model/state.hpp"
#include "platform/port.hpp"

namespace axb {

// The window report. A window without bounds (closed meanwhile, or no longer
// answering) has nothing else read: it is reported as not visible alone.
struct WindowReport {
    std::optional<Bounds> bounds;
    bool fullscreen = false;
    bool visible = false;
    std::int32_t frontPid = 0;
    std::int32_t targetPid = 0;
};

// Bounds, full screen, visibility (its application's focused window and not
// minimised), the frontmost pid (0 when there is none) and the window's own pid.
WindowReport inspect(Port& port, const Entry& entry);

}  // namespace axb
