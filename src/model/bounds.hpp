#pragma once

namespace axb {

// A bounds dictionary: global screen points, as the accessibility interface
// reports "AXPosition" and "AXSize".
struct Bounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Bounds&) const = default;
};

}  // namespace axb
