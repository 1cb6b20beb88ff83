/*
 * Builds the sway command texts for one window, joining steps with commas so that the con_id
 * criteria in front apply to the whole chain.
 */
#include "platform/sway/commands.hpp"

#include <cmath>
#include <string_view>

namespace axb::sway {
namespace {

// Halves round away from zero: 10.5 gives 11 and -10.5 gives -11.
std::string pixels(double value) { return std::to_string(std::lround(value)); }

std::string target(std::int64_t id) { return "[con_id=" + std::to_string(id) + "] "; }

}  // namespace

// Window 7 with frame (10.4, 20, 799.6, 600) and makeFloating gives "[con_id=7] floating enable,
// resize set 800 600, move absolute position 10 20".
std::string placeCommand(std::int64_t id, const Frame& frame, bool makeFloating) {
    return target(id) + (makeFloating ? "floating enable, " : "") + "resize set " + pixels(frame.width) + " " +
           pixels(frame.height) + ", move absolute position " + pixels(frame.x) + " " + pixels(frame.y);
}

// Passes false because the window is expected to be floating already.
std::string placeAndTileCommand(std::int64_t id, const Frame& frame) {
    return placeCommand(id, frame, false) + ", floating disable";
}

std::string fullScreenCommand(std::int64_t id, bool on) {
    return target(id) + (on ? "fullscreen enable" : "fullscreen disable");
}

std::string focusCommand(std::int64_t id) { return target(id) + "focus"; }

bool samePixels(const Frame& a, const Frame& b) {
    return std::lround(a.x) == std::lround(b.x) && std::lround(a.y) == std::lround(b.y) &&
           std::lround(a.width) == std::lround(b.width) && std::lround(a.height) == std::lround(b.height);
}

}  // namespace axb::sway
