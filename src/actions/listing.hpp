#pragma once

#include <nlohmann/json.hpp>

#include "model/context.hpp"

namespace axb {

// At most this many windows of one application are considered.
inline constexpr std::size_t windowsPerApplication = 20;
// The messaging timeout of each listed application element, in seconds.
inline constexpr double listingTimeout = 0.15;

// The "list" action: the windows of the managed applications under stable ids.
// Refreshes `windows` to exactly what it lists; untrusted, it touches nothing.
nlohmann::json listWindows(Context& context, bool trusted);

}  // namespace axb
