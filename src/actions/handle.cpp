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
    const ListedWindow listed{found->first, found->second};
    if (!rect(context.port, listed.entry.element)) throw BridgeFailure(BridgeError::missing);

    if (action == "inspect") return toJson(inspect(context.port, listed.entry));
    if (action == "exit-fullscreen") return toJson(exitFullScreen(context, listed.entry));
    if (action == "fit") return toJson(fit(context, fitRequest(request, listed)));
    if (action == "restore") return toJson(restore(context, restoreRequest(request, listed)));
    if (action == "locate") {
        const LocateRequest located = locateRequest(request, listed);
        return toJson(locate(context, located.window.entry, located.query));
    }
    throw BridgeFailure(BridgeError::invalid);
}

}  // namespace axb
