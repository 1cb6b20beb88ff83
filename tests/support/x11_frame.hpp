#pragma once

#include <string>

namespace axb::test {

struct Frame {
    double x, y, width, height;
};

// The frame of a client window from what `xwininfo` and `xprop
// _NET_FRAME_EXTENTS` print of it: the client's absolute position less the
// frame's left and top extents, its size plus the extents. A figure that
// xwininfo did not print is -1; extents that xprop did not print are 0.
Frame frameFromXwininfo(const std::string& xwininfo, const std::string& frameExtents);

}  // namespace axb::test
