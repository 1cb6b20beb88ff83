/*
 * Turns desktop changes into JSON event lines and holds them until the output can take them. add()
 * looks up the window's listed id or the application's kind, drops window and application changes
 * that lack the one they need, and hands the rest to push(), which queues them in waiting_.
 * write() empties that queue from the front. The listing in the context's state must be current
 * when add() runs, as ids are found by comparing elements with it.
 */
#include "session/watch_events.hpp"

#include <algorithm>
#include <optional>

#include "actions/encode.hpp"
#include "ax/attribute.hpp"
#include "ax/geometry.hpp"
#include "io/encode.hpp"
#include "io/wait.hpp"

namespace axb {
namespace {

using nlohmann::json;
using Kind = DesktopChange::Kind;

// The id under which a listing gave the window.
std::optional<std::string> listedId(Context& context, const DesktopChange& change) {
    if (!change.window) return std::nullopt;
    // The pid is compared first, so that the port is asked to compare elements of the same process
    // alone.
    for (const auto& [id, entry] : context.state.windows)
        if (entry.pid == change.pid && context.port.equal(entry.element, change.window)) return id;
    return std::nullopt;
}

// The application kind of a managed identity.
std::optional<std::string> kindOf(const Context& context, const std::optional<std::string>& identity) {
    if (!identity) return std::nullopt;
    const auto found = context.state.bundles.find(*identity);
    if (found == context.state.bundles.end()) return std::nullopt;
    return found->second;
}

json orNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

void WatchEvents::push(std::string kind, std::string key, json body) {
    // A merged line gives up its place and joins the end: moved A, title A, moved A leaves title
    // A, then the new moved A. The key's prefix keeps a window's moves and titles apart.
    if (!key.empty()) std::erase_if(waiting_, [&](const Line& line) { return line.key == key; });
    // Checked after the merge, so that a replacement in a full queue does not push out another
    // line.
    if (waiting_.size() >= limit) waiting_.pop_front();
    waiting_.push_back({std::move(kind), std::move(key), std::move(body)});
}

void WatchEvents::add(Context& context, const std::vector<DesktopChange>& changes) {
    for (const DesktopChange& change : changes) {
        switch (change.kind) {
            case Kind::windowOpened: {
                const auto kind = kindOf(context, change.identity);
                if (!kind) break;
                // Missing bounds are written as null here, as the opening is news without them; a
                // move without bounds is dropped.
                const auto bounds = frame(change.position, change.size);
                push("window-opened", "",
                     {{"event", "window-opened"},
                      {"app", *kind},
                      {"pid", change.pid},
                      {"title", orNull(stringValue(change.title))},
                      {"bounds", bounds ? toJson(*bounds) : json(nullptr)}});
                break;
            }
            case Kind::windowClosed:
                if (const auto id = listedId(context, change))
                    push("window-closed", "", {{"event", "window-closed"}, {"window", *id}});
                break;
            case Kind::windowMoved: {
                const auto bounds = frame(change.position, change.size);
                if (!bounds) break;
                if (const auto id = listedId(context, change))
                    push("window-moved", "moved " + *id,
                         {{"event", "window-moved"}, {"window", *id}, {"bounds", toJson(*bounds)}});
                break;
            }
            case Kind::windowTitle: {
                const auto title = stringValue(change.title);
                if (!title) break;
                if (const auto id = listedId(context, change))
                    push("window-title", "title " + *id, {{"event", "window-title"}, {"window", *id}, {"title", *title}});
                break;
            }
            case Kind::focus:
                // Sent for unmanaged applications too: a pid of 0 or less and a window that is not
                // listed become null.
                push("focus", "focus",
                     {{"event", "focus"},
                      {"pid", change.pid > 0 ? json(change.pid) : json(nullptr)},
                      {"window", orNull(listedId(context, change))}});
                break;
            case Kind::appLaunched:
            case Kind::appQuit: {
                const auto kind = kindOf(context, change.identity);
                if (!kind) break;
                const char* name = change.kind == Kind::appLaunched ? "app-launched" : "app-quit";
                push(name, "", {{"event", name}, {"app", *kind}, {"pid", change.pid}});
                break;
            }
            case Kind::trust:
                push("trust", "trust", {{"event", "trust"}, {"trusted", change.trusted}});
                break;
        }
    }
}

void WatchEvents::write(Port& port, Output& output, int outFd) {
    // A closed output reads as ready: its lines are dropped by the writer.
    while (!waiting_.empty() && readyNow(outFd, Direction::write)) {
        // Readiness is asked before each line, since the one before may have filled the output.
        // The line leaves the queue before it is encoded, so one that fails there is not tried
        // again.
        const Line line = std::move(waiting_.front());
        waiting_.pop_front();
        output.writeLine(encodeJson(line.body));
        port.eventWritten(line.kind);
    }
}

}  // namespace axb
