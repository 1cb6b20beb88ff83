#pragma once

#include <nlohmann/json.hpp>

#include "ax/inspect.hpp"
#include "locator/locate.hpp"
#include "model/bounds.hpp"

namespace axb {

// The answer data of the typed results, as the protocol writes them.
nlohmann::json toJson(const Bounds& bounds);
// Just {"visible": false} for a window without bounds.
nlohmann::json toJson(const WindowReport& report);
nlohmann::json toJson(const LocateResult& result);

}  // namespace axb
