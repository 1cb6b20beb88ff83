/*
 * Lists the windows of managed applications and brings the registry in line with that list. A
 * window that knownId recognises keeps its id, and a new one gets a uuid. Entries are refreshed as
 * windows are read, and their ids gathered in `seen`; the final sweep depends on that set being
 * complete.
 */
#include "actions/listing.hpp"

#include <set>

#include "ax/attribute.hpp"
#include "actions/encode.hpp"
#include "ax/geometry.hpp"

namespace axb {
namespace {

// The id of a window listed before: same process, equal element.
std::optional<std::string> knownId(Context& context, const Element& window, std::int32_t pid) {
    for (const auto& [id, entry] : context.state.windows) {
        if (entry.pid == pid && context.port.equal(entry.element, window)) return id;
    }
    return std::nullopt;
}

}  // namespace

nlohmann::json listWindows(Context& context, bool trusted) {
    if (!trusted) return {{"trusted", false}, {"windows", nlohmann::json::array()}};

    Port& port = context.port;
    State& state = context.state;
    std::set<std::string, std::less<>> seen;
    nlohmann::json items = nlohmann::json::array();

    for (const RunningApp& app : port.runningApplications()) {
        const auto kind = state.managedKind(app.bundle);
        if (!kind) continue;

        const Element application = port.applicationOf(app);
        // Set before the first read, so that a slow application holds up the listing less.
        port.setMessagingTimeout(application, listingTimeout);
        const auto windowsValue = attribute(port, application, ax::windows);
        // Points into windowsValue, which must outlive the loop below.
        const ElementList* windows = windowsValue ? std::get_if<ElementList>(&*windowsValue) : nullptr;
        if (!windows) continue;

        const std::size_t count = std::min(windows->size(), windowsPerApplication);
        for (std::size_t i = 0; i < count; ++i) {
            const Element& window = (*windows)[i];
            // Counts from 1 over the application's own list, including windows skipped below for
            // lack of bounds. Recovery indexes that list with number - 1, so numbering the listed
            // windows alone would point it at the wrong one.
            const auto number = static_cast<std::int64_t>(i + 1);
            // Everything an item says, in one round trip.
            auto read = attributes(port, window, {ax::position, ax::size, ax::title, ax::fullScreen, ax::minimized});
            const auto bounds = frame(read[0], read[1]);
            if (!bounds) continue;
            const auto title = stringValue(std::move(read[2]));
            std::string id = knownId(context, window, app.pid).value_or("");
            if (id.empty()) id = port.uuid();
            // Also replaces the entry of a known id, since the window's number may have shifted.
            state.windows.insert_or_assign(id, Entry{window, app.pid, *kind, number, *app.bundle});
            seen.insert(id);
            items.push_back({{"id", id},
                             {"app", *kind},
                             {"number", number},
                             {"bounds", toJson(*bounds)},
                             {"title", title ? nlohmann::json(*title) : nlohmann::json(nullptr)},
                             {"pid", app.pid},
                             {"fullscreen", flagValue(read[3])},
                             {"minimized", flagValue(read[4])}});
        }
    }

    // Drops what this pass did not list, including windows of an application whose list could not
    // be read; those get new ids when they show up again.
    std::erase_if(state.windows, [&](const auto& item) { return !seen.contains(item.first); });
    return {{"trusted", true}, {"windows", std::move(items)}};
}

}  // namespace axb
