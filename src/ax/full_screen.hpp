#pragma once

#include "platform/port.hpp"

namespace axb {

inline constexpr double fullScreenDeadline = 3.0;  // seconds after the set
inline constexpr double fullScreenPollInterval = 0.1;
inline constexpr double fullScreenSettlePause = 0.6;

// Puts a window into full screen (on) or out of it, then polls until it reports
// that state or the deadline passes, pausing after success so the animation
// can end. True when the state was reached (or already held).
bool setFullScreen(Port& port, const Element& window, bool on);

}  // namespace axb
