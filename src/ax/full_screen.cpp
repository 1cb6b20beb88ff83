#include "ax/full_screen.hpp"

#include "ax/attribute.hpp"

namespace axb {

bool setFullScreen(Port& port, const Element& window, bool on) {
    if (flag(port, window, ax::fullScreen) == on) return true;
    if (!port.setAttribute(window, ax::fullScreen, on)) return false;
    const double deadline = port.now() + fullScreenDeadline;
    while (port.now() < deadline) {
        port.sleep(fullScreenPollInterval);
        // A read that fails counts as "not in full screen", which ends a wait
        // for leaving it: a closing window has left full screen too.
        if (flag(port, window, ax::fullScreen) == on) {
            port.sleep(fullScreenSettlePause);
            return true;
        }
    }
    return false;
}

}  // namespace axb
