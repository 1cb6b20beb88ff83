#pragma once

#include <nlohmann/json.hpp>

#include "model/context.hpp"

namespace axb {

// The single entry point for every decoded request: returns the response data
// or throws BridgeFailure. The order of its checks decides which error a bad
// request gets.
nlohmann::json handle(Context& context, const nlohmann::json& request);

}  // namespace axb
