/*
 * Switches the port's watching on or off and keeps the state's flag in step with it.
 */
#include "actions/watching.hpp"

namespace axb {

nlohmann::json setWatching(Context& context, bool on) {
    State& state = context.state;
    if (state.watching != on) {
        std::set<std::string, std::less<>> identities;
        for (const auto& [identity, kind] : state.bundles) identities.insert(identity);
        // Called before the flag changes, so a throw leaves the old state and a repeat tries
        // again.
        context.port.watch(on, identities);
        state.watching = on;
    }
    return {{"watching", on}};
}

}  // namespace axb
