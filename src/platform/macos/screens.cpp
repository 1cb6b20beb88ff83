/*
 * Combines the live display frames with the margins AppKit knows. liveDisplays() flips AppKit's
 * screens to top-left coordinates with toAccessibility(), matches them to the live displays by id
 * and moves their margins into the live frames. Both functions work on their arguments alone and
 * ask the system nothing.
 */
#include "platform/macos/screens.hpp"

#include <algorithm>

namespace axb::macos {

std::vector<Display> toAccessibility(std::vector<Display> appkit) {
    if (appkit.empty()) return appkit;
    // With a zero screen 900 high, a screen above it at y 900 and 1080 high lands at 900 - (900 +
    // 1080) = -1080.
    const double zeroHeight = appkit.front().frame.height;
    const auto flip = [zeroHeight](Frame& frame) { frame.y = zeroHeight - (frame.y + frame.height); };
    for (Display& display : appkit) {
        flip(display.frame);
        flip(display.visible);
    }
    return appkit;
}

std::vector<Display> liveDisplays(const std::vector<LiveDisplay>& live, std::uint32_t mainId,
                                  const std::vector<Screen>& screens) {
    std::vector<Display> appkit;
    for (const Screen& screen : screens) appkit.push_back(screen.appkit);
    const std::vector<Display> known = toAccessibility(std::move(appkit));
    std::vector<Display> displays;
    const auto add = [&](const LiveDisplay& display) {
        Frame visible = display.frame;
        const auto screen = std::find_if(screens.begin(), screens.end(),
                                         [&](const Screen& s) { return s.id == display.id; });
        if (screen != screens.end()) {
            // known has the order of screens, so the same index fits both. For example, a screen
            // 900 high with its visible part at y 25 and 805 high loses 95: a live height of 1000
            // gives 905, starting 25 below the live top.
            const Display& seen = known[static_cast<std::size_t>(screen - screens.begin())];
            const Frame placed{display.frame.x + seen.visible.x - seen.frame.x,
                               display.frame.y + seen.visible.y - seen.frame.y,
                               display.frame.width - (seen.frame.width - seen.visible.width),
                               display.frame.height - (seen.frame.height - seen.visible.height)};
            if (placed.width > 0 && placed.height > 0) visible = placed;
        }
        displays.push_back({display.frame, visible});
    };
    // Two passes put the main display first and leave the others in their order.
    for (const LiveDisplay& display : live)
        if (display.id == mainId) add(display);
    for (const LiveDisplay& display : live)
        if (display.id != mainId) add(display);
    return displays;
}

}  // namespace axb::macos
