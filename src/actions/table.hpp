#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "actions/request.hpp"
#include "model/context.hpp"

namespace axb {

// How far the dispatcher gets before an action is answered, in its order.
enum class Needs {
    nothing,     // answered before the permission check, trusted or not
    permission,  // after the permission check; takes no window
    window,      // after the window lookup and the liveness read
};

// What the dispatcher hands an action's handler.
struct Call {
    const nlohmann::json& request;
    bool trusted = false;
    const ListedWindow* window = nullptr;  // set for the actions that need one
};

struct Action {
    std::string_view name;
    Needs needs;
    // Reads the action's request and answers it, or throws BridgeFailure.
    nlohmann::json (*answer)(Context& context, const Call& call);
};

// Every action, in the order "hello" lists them.
std::span<const Action> actionTable();

// The row of an action name, compared exactly; nothing for any other name.
const Action* findAction(std::string_view name);

}  // namespace axb
