#pragma once

#include <nlohmann/json.hpp>

#include "model/context.hpp"

namespace axb {

// "watch" (on) and "unwatch": starts or stops the platform's watching of the
// managed applications. Asking for the state already in force changes nothing.
nlohmann::json setWatching(Context& context, bool on);

}  // namespace axb
