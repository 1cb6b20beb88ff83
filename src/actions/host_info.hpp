#pragma once

#include <nlohmann/json.hpp>

#include "model/context.hpp"

namespace axb {

// "hello": the version, the platform, the permission, the action names and
// the limits, so a host can tell what it talks to.
nlohmann::json hello(Context& context, bool trusted);

// "displays": each display's frame and visible frame, primary first.
nlohmann::json displays(Context& context);

}  // namespace axb
