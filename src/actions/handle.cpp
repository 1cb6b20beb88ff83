#include "actions/handle.hpp"

#include "actions/request.hpp"
#include "actions/table.hpp"
#include "ax/geometry.hpp"
#include "model/bridge_error.hpp"

namespace axb {
namespace {

// The registry's window under the id, when it still has bounds. The bounds
// only tell that it is alive: the handlers read the window again themselves.
ListedWindow liveWindow(Context& context, const std::optional<std::string>& id) {
    if (!id) throw BridgeFailure(BridgeError::missing);
    const auto found = context.state.windows.find(*id);
    if (found == context.state.windows.end()) throw BridgeFailure(BridgeError::missing);
    ListedWindow window{found->first, found->second};
    if (!rect(context.port, window.entry.element)) throw BridgeFailure(BridgeError::missing);
    return window;
}

}  // namespace

nlohmann::json handle(Context& context, const nlohmann::json& request) {
    const Action* action = findAction(requestAction(request));
    const bool trusted = context.port.trusted();

    if (action && action->needs == Needs::nothing) return action->answer(context, {request, trusted});
    if (!trusted) throw BridgeFailure(BridgeError::permission);
    if (action && action->needs == Needs::permission) return action->answer(context, {request, trusted});
    // Known or not, every other action must name a live window: an unknown
    // one is told apart from a bad window only after that.
    const ListedWindow window = liveWindow(context, requestWindow(request));
    if (!action) throw BridgeFailure(BridgeError::invalid);
    return action->answer(context, {request, trusted, &window});
}

}  // namespace axb
