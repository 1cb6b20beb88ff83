#pragma once

#include <nlohmann/json.hpp>

#include "model/context.hpp"

namespace axb {

// What a host can see of the protocol: 1 was the first one alone; each change
// a host can see adds one.
inline constexpr int protocolVersion = 2;

// "hello": the version, the protocol, the platform, the permission (and why it
// is missing), the action names, the limits and the application table in
// force, so a host can tell what it talks to.
nlohmann::json hello(Context& context, bool trusted);

// "displays": each display's frame and visible frame, primary first.
nlohmann::json displays(Context& context);

}  // namespace axb
