/*
 * Builds two JSON answers about the bridge and its surroundings without changing the state's
 * registry or table. hello joins build-time constants with the port's platform and the application
 * table; displays converts the port's display list. The permission comes in as an argument, so the
 * answer follows the caller's own check.
 */
#include "actions/host_info.hpp"

#include <utility>

#include "actions/encode.hpp"
#include "actions/listing.hpp"
#include "actions/table.hpp"
#include "ax/walk.hpp"
#include "locator/locate.hpp"
#include "model/limits.hpp"

namespace axb {

nlohmann::json hello(Context& context, bool trusted) {
    nlohmann::json actions = nlohmann::json::array();
    for (const Action& action : actionTable()) actions.push_back(action.name);
    // The table is a map: its rows come sorted by identity.
    nlohmann::json apps = nlohmann::json::array();
    // A braced list of pairs that start with strings becomes a JSON object, so a row is appended
    // as one object.
    for (const auto& [identity, kind] : context.state.bundles) apps.push_back({{"identity", identity}, {"kind", kind}});
    nlohmann::json answer = {{"version", AXBRIDGE_VERSION},
                             {"protocol", protocolVersion},
                             {"platform", context.port.platform()},
                             {"trusted", trusted},
                             {"actions", std::move(actions)},
                             {"limits",
                              {{"line", lineLimit},
                               {"windowsPerApp", windowsPerApplication},
                               {"searchElements", treeElementLimit},
                               {"searchSeconds", locateTimeBudget},
                               {"candidates", locateCandidateLimit},
                               {"editables", locateEditableLimit}}},
                             {"apps", std::move(apps)}};
    // The key is left out when permission is there, so a host has to test for its presence.
    if (!trusted) answer["reason"] = context.port.untrustedReason();
    return answer;
}

nlohmann::json displays(Context& context) {
    nlohmann::json list = nlohmann::json::array();
    // The port's order decides which display is primary: the first one gets true, the rest false.
    bool first = true;
    for (const Display& display : context.port.displays()) {
        list.push_back({{"frame", toJson(display.frame)}, {"visible", toJson(display.visible)}, {"primary", first}});
        first = false;
    }
    return {{"displays", std::move(list)}};
}

}  // namespace axb
