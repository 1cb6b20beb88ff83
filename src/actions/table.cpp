/*
 * Pairs each action name with the checks it needs and the function that answers it. A dispatcher
 * finds the row by name, goes as far as the row's needs say, and then calls the handler with the
 * shared context and the call. Handlers marked as needing a window dereference the call's window
 * without testing it, so it must be set before they run. They capture nothing, which lets them be
 * stored as plain function pointers.
 */
#include "actions/table.hpp"

#include <algorithm>
#include <array>

#include "actions/encode.hpp"
#include "actions/host_info.hpp"
#include "actions/listing.hpp"
#include "actions/watching.hpp"
#include "actions/window_actions.hpp"
#include "ax/inspect.hpp"
#include "locator/locate.hpp"

namespace axb {
namespace {

// The rows in the order "hello" lists them; where the dispatcher answers each
// comes from its `needs`, not from its place here.
const std::array<Action, 12> table{{
    {"status", Needs::nothing,
     [](Context&, const Call& call) -> nlohmann::json { return {{"trusted", call.trusted}}; }},
    {"list", Needs::nothing, [](Context& context, const Call& call) { return listWindows(context, call.trusted); }},
    {"inspect", Needs::window,
     [](Context& context, const Call& call) { return toJson(inspect(context.port, call.window->entry)); }},
    {"exit-fullscreen", Needs::window,
     [](Context& context, const Call& call) { return toJson(exitFullScreen(context, call.window->entry)); }},
    {"fit", Needs::window,
     [](Context& context, const Call& call) { return toJson(fit(context, fitRequest(call.request, *call.window))); }},
    {"restore", Needs::window,
     [](Context& context, const Call& call) {
         return toJson(restore(context, restoreRequest(call.request, *call.window)));
     }},
    {"locate", Needs::window,
     [](Context& context, const Call& call) {
         // The request is read in full before the search starts, so a failure thrown while reading
         // it leaves the search unstarted.
         const LocateRequest request = locateRequest(call.request, *call.window);
         return toJson(locate(context, request.window.entry, request.query));
     }},
    {"hello", Needs::nothing, [](Context& context, const Call& call) { return hello(context, call.trusted); }},
    {"displays", Needs::nothing, [](Context& context, const Call&) { return displays(context); }},
    {"focus", Needs::window,
     [](Context& context, const Call& call) { return toJson(focus(context, call.window->entry)); }},
    {"watch", Needs::permission, [](Context& context, const Call&) { return setWatching(context, true); }},
    {"unwatch", Needs::permission, [](Context& context, const Call&) { return setWatching(context, false); }},
}};

}  // namespace

std::span<const Action> actionTable() { return table; }

// The pointer leads into the constant table and stays valid for the life of the program. Should
// two rows ever share a name, the first would answer.
const Action* findAction(std::string_view name) {
    const auto found = std::find_if(table.begin(), table.end(), [&](const Action& action) { return action.name == name; });
    return found == table.end() ? nullptr : &*found;
}

}  // namespace axb
