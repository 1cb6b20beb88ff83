#include "actions/handle.hpp"

#include "actions/listing.hpp"
#include "actions/window_actions.hpp"
#include "ax/geometry.hpp"
#include "ax/inspect.hpp"
#include "model/bridge_error.hpp"
#include "locator/locate.hpp"

namespace axb {
namespace {

std::string stringKey(const nlohmann::json& request, const char* key) {
    const auto it = request.find(key);
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

}  // namespace

nlohmann::json handle(Context& context, const nlohmann::json& request) {
    const std::string action = stringKey(request, "action");
    const bool trusted = context.port.trusted();

    if (action == "status") return {{"trusted", trusted}};
    if (action == "list") return listWindows(context, trusted);
    if (!trusted) throw BridgeFailure(BridgeError::permission);

    const auto windowKey = request.find("window");
    if (windowKey == request.end() || !windowKey->is_string()) throw BridgeFailure(BridgeError::missing);
    const auto found = context.state.windows.find(windowKey->get_ref<const std::string&>());
    if (found == context.state.windows.end()) throw BridgeFailure(BridgeError::missing);
    // Handlers get a copy: nothing they do can change the registry.
    const std::string windowId = found->first;
    const Entry entry = found->second;
    if (!rect(context.port, entry.element)) throw BridgeFailure(BridgeError::missing);

    if (action == "inspect") return inspect(context.port, entry);
    if (action == "exit-fullscreen") return exitFullScreen(context, entry);
    if (action == "fit") return fit(context, entry, windowId, request);
    if (action == "restore") return restore(context, entry, windowId, request);
    if (action == "locate") return locate(context, entry, request);
    throw BridgeFailure(BridgeError::invalid);
}

}  // namespace axb
