#include "platform/macos/screens.hpp"

namespace axb::macos {

std::vector<Display> toAccessibility(std::vector<Display> appkit) {
    if (appkit.empty()) return appkit;
    const double zeroHeight = appkit.front().frame.height;
    const auto flip = [zeroHeight](Frame& frame) { frame.y = zeroHeight - (frame.y + frame.height); };
    for (Display& display : appkit) {
        flip(display.frame);
        flip(display.visible);
    }
    return appkit;
}

}  // namespace axb::macos
