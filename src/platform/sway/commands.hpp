#pragma once

#include <cstdint>
#include <string>

#include "platform/value.hpp"

namespace axb::sway {

// The `run_command` texts the backend sends, each aimed at one window by its
// con_id. Sizes and positions are whole pixels, rounded.

// Floating (when `float` says so), then the size, then the position: `resize
// set` keeps a floating window's centre, so the move must come after it.
std::string placeCommand(std::int64_t id, const Frame& frame, bool makeFloating);
// As placeCommand, then back into the tiling layout.
std::string placeAndTileCommand(std::int64_t id, const Frame& frame);
std::string fullScreenCommand(std::int64_t id, bool on);
std::string focusCommand(std::int64_t id);

// Whether two frames are the same in whole pixels, as sway keeps them.
bool samePixels(const Frame& a, const Frame& b);

}  // namespace axb::sway
