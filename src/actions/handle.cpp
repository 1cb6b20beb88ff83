#include "actions/handle.hpp"

#include "actions/encode.hpp"
#include "actions/host_info.hpp"
#include "actions/listing.hpp"
#include "actions/request.hpp"
#include "actions/window_actions.hpp"
#include "ax/geometry.hpp"
#include "ax/inspect.hpp"
#include "locator/locate.hpp"
#include "model/bridge_error.hpp"

namespace axb {

nlohmann::json handle(Context& context, const nlohmann::json& request) {
    const std::string action = requestAction(request);
    const bool trusted = context.port.trusted();

    if (action == "status") return {{"trusted", trusted}};
    if (action == "hello") return hello(context, trusted);
    if (action == "displays") return displays(context);
    if (action == "list") return listWindows(context, trusted);
    if (!trusted) throw BridgeFailure(BridgeError::permission);

    const auto window = requestWindow(request);
    if (!window) throw BridgeFailure(BridgeError::missing);
    const auto found = context.state.windows.find(*window);
    if (found == context.state.windows.end()) throw BridgeFailure(BridgeError::missing);
    // Handlers get a copy: nothing they do can change the registry.
    const std::string windowId = found->first;
    const Entry entry = found->second;
    if (!rect(context.port, entry.element)) throw BridgeFailure(BridgeError::missing);

    const auto placement = [&] { return Placement{requestBounds(request), requestFlag(request, "fullscreen")}; };
    if (action == "inspect") return toJson(inspect(context.port, entry));
    if (action == "exit-fullscreen") return toJson(exitFullScreen(context, entry));
    if (action == "fit") return toJson(fit(context, entry, windowId, placement()));
    if (action == "restore") return toJson(restore(context, entry, windowId, placement()));
    if (action == "locate") return toJson(locate(context, entry, requestQuery(request)));
    throw BridgeFailure(BridgeError::invalid);
}

}  // namespace axb
