#pragma once

#include <cstdint>
#include <vector>

#include "platform/value.hpp"

namespace axb::macos {

// Displays from AppKit's global coordinates (origin at the bottom-left of the
// zero screen, the first one, y growing upwards) to the accessibility
// interface's (origin at its top-left, y growing downwards):
// y = zero screen's height - (y + height). x is the same in both.
std::vector<Display> toAccessibility(std::vector<Display> appkit);

// A display as Core Graphics tells it: live, in the accessibility interface's
// coordinates already.
struct LiveDisplay {
    std::uint32_t id = 0;
    Frame frame;
};

// One of AppKit's screens: its display's id, its frames in AppKit's coordinates.
struct Screen {
    std::uint32_t id = 0;
    Display appkit;
};

// The live displays, the main one first, each with the visible frame of
// AppKit's screen of the same display: its margins (menu bar, Dock) taken
// from that screen's own frame and put in the live frame, since AppKit's list
// can be older than a move. Without such a screen (AppKit has not seen the
// display yet), or when the margins no longer fit, all of the frame.
std::vector<Display> liveDisplays(const std::vector<LiveDisplay>& live, std::uint32_t mainId,
                                  const std::vector<Screen>& screens);

}  // namespace axb::macos
