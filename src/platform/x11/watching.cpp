/*
 * Turns X events into desktop changes in two steps: see() only notes what has to be looked at
 * again, and take() reads those facts anew, compares them with the state kept from last time and
 * reports the differences. An event's own values are therefore never reported, and a burst of
 * events about one thing gives a single look. start() selects the events and records the windows
 * already open as the baseline, without reporting them; until then, and after stop(), see() and
 * take() do nothing. The map of frame windows leads events on a window manager's frame back to the
 * client inside it.
 */
#include "platform/x11/watching.hpp"

#include <algorithm>
#include <utility>

namespace axb::x11 {
namespace {

constexpr std::uint32_t clientEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
// When the window manager moves its frame, the server sends no configure event for the client
// inside, whose position in its parent is unchanged. The frame window therefore needs a selection
// of its own.
constexpr std::uint32_t frameEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;

std::optional<Value> positionOf(const std::optional<Frame>& frame) {
    if (!frame) return std::nullopt;
    return Point{frame->x, frame->y};
}

std::optional<Value> sizeOf(const std::optional<Frame>& frame) {
    if (!frame) return std::nullopt;
    return Size{frame->width, frame->height};
}

std::optional<Value> titleOf(const std::optional<std::string>& title) {
    if (!title) return std::nullopt;
    return *title;
}

}  // namespace

void Watching::start(const std::set<std::string, std::less<>>& identities) {
    if (on_) stop();
    on_ = true;
    identities_ = identities;
    // Selected before the list is read, so that a client joining in between raises an event
    // instead of being missed.
    x_.select(x_.root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    for (const xcb_window_t window : ewmh_.clients(false)) adopt(window);
    active_ = ewmh_.activeWindow();
    xcb_flush(x_.xcb());
}

void Watching::stop() {
    if (!on_) return;
    on_ = false;
    // Releasing needs the recorded frame windows, so it comes before the maps are cleared.
    for (const auto& [window, watched] : watched_) release(window, watched);
    x_.deselect(x_.root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_flush(x_.xcb());
    watched_.clear();
    frames_.clear();
    due_.clear();
    active_.reset();
    identities_.clear();
}

// Starts to follow a window if its process and identity are known and the identity is among those
// asked for. Otherwise it returns false and leaves no entry and no selection behind.
bool Watching::adopt(xcb_window_t window) {
    const auto pid = clients_.pidOf(window);
    const auto identity = clients_.identityOf(window);
    if (!pid || !identity || !identities_.contains(*identity)) return false;
    const WindowFacts facts = ewmh_.facts(window, needFrame | needTitle | needFrameWindow);
    Watched& watched = watched_[window];
    watched.pid = *pid;
    watched.identity = *identity;
    watched.frame = facts.frame;
    watched.title = facts.title;
    x_.select(window, clientEvents);
    follow(window, watched, facts.frameWindow);
    return true;
}

// Moves the frame selection and the frames_ entry to the new frame window, so that at most one
// frame leads to a client.
void Watching::follow(xcb_window_t window, Watched& watched, xcb_window_t frameWindow) {
    if (frameWindow == watched.frameWindow) return;
    // A client that is its own frame window is left out: deselecting the frame events there would
    // take the structure events from the client itself.
    if (watched.frameWindow != XCB_WINDOW_NONE && watched.frameWindow != window) {
        x_.deselect(watched.frameWindow, frameEvents);
        frames_.erase(watched.frameWindow);
    }
    watched.frameWindow = frameWindow;
    if (frameWindow == XCB_WINDOW_NONE || frameWindow == window) return;
    x_.select(frameWindow, frameEvents);
    frames_[frameWindow] = window;
}

// Gives up the event selections only; the callers remove the entries from watched_ and frames_.
void Watching::release(xcb_window_t window, const Watched& watched) {
    // The axbridge's own waits select these again when they need them.
    x_.deselect(window, clientEvents);
    if (watched.frameWindow != XCB_WINDOW_NONE && watched.frameWindow != window)
        x_.deselect(watched.frameWindow, frameEvents);
}

// Keeps each pair of look and window once in the queue: frame, title, frame for one window becomes
// title, frame.
void Watching::note(Look look, xcb_window_t window) {
    const Due due{look, window};
    // Noticed again: it counts from now, behind what was noticed since.
    std::erase(due_, due);
    due_.push_back(due);
}

std::optional<xcb_window_t> Watching::clientOf(xcb_window_t window) const {
    if (watched_.contains(window)) return window;
    if (const auto found = frames_.find(window); found != frames_.end()) return found->second;
    return std::nullopt;
}

void Watching::see(const xcb_generic_event_t& event) {
    if (!on_) return;
    xcb_ewmh_connection_t* const ewmh = x_.ewmh();
    // The top bit marks an event sent by another client, as window managers do with configure
    // events: 150 & 0x7f is 22, XCB_CONFIGURE_NOTIFY. Without the mask those would fall to the
    // default case.
    switch (event.response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (e.window == x_.root()) {
            if (e.atom == ewmh->_NET_CLIENT_LIST) note(Look::clients);
            if (e.atom == ewmh->_NET_ACTIVE_WINDOW) note(Look::active);
        } else if (watched_.contains(e.window)) {
            if (e.atom == ewmh->_NET_WM_NAME || e.atom == XCB_ATOM_WM_NAME) note(Look::title, e.window);
            if (e.atom == ewmh->_NET_FRAME_EXTENTS || e.atom == ewmh->_NET_WM_STATE) note(Look::frame, e.window);
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        // Events of the client and of its frame window end in the same note, so a move that raises
        // both is looked at once.
        if (const auto client = clientOf(e.window)) note(Look::frame, *client);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
        // A new parent means a new frame window, which lookAtFrame() passes to follow().
        if (watched_.contains(e.window)) note(Look::frame, e.window);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        if (const auto found = watched_.find(e.window); found != watched_.end()) {
            // The client list may still name the window when it is next read; the mark makes
            // lookAtClients() close it all the same.
            found->second.destroyed = true;
            note(Look::clients);
        }
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        // The window manager takes the window out of its list next.
        const auto& e = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
        // A window that is unmapped but stays in the list, such as a minimized one, brings no
        // change.
        if (watched_.contains(e.window)) note(Look::clients);
        break;
    }
    default:
        break;
    }
}

// Records the frame as it stands after a write, so that the events of that write find no
// difference in lookAtFrame() and are not reported as a move.
void Watching::wrote(xcb_window_t window) {
    const auto found = watched_.find(window);
    if (!on_ || found == watched_.end()) return;
    if (const auto frame = ewmh_.facts(window, needFrame).frame) found->second.frame = frame;
}

std::size_t Watching::windowsOf(std::int32_t pid) const {
    return static_cast<std::size_t>(
        std::count_if(watched_.begin(), watched_.end(), [&](const auto& item) { return item.second.pid == pid; }));
}

// Closings are handled before openings. A process whose only window is replaced within one look is
// thus reported as quit and then launched again.
void Watching::lookAtClients(std::vector<DesktopChange>& out) {
    const std::vector<xcb_window_t> now = ewmh_.clients(false);
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (!it->second.destroyed && std::find(now.begin(), now.end(), it->first) != now.end()) {
            ++it;
            continue;
        }
        // A copy, since the identity and pid are still needed after the entry is erased.
        const Watched gone = it->second;
        out.push_back({.kind = DesktopChange::Kind::windowClosed, .window = element_(gone.pid, it->first, gone.identity), .pid = gone.pid});
        release(it->first, gone);
        frames_.erase(gone.frameWindow);
        it = watched_.erase(it);
        // Counted after the erase: of two windows, closing the first leaves 1 and closing the
        // second leaves 0, which reports the quit behind the window's closing.
        if (windowsOf(gone.pid) == 0)
            out.push_back({.kind = DesktopChange::Kind::appQuit, .pid = gone.pid, .identity = gone.identity});
    }
    for (const xcb_window_t window : now) {
        if (watched_.contains(window)) continue;
        const auto pid = clients_.pidOf(window);
        // Has to be settled before adopt(), which adds this very window to the count. A window
        // that adopt() turns down is tried again at the next look.
        const bool known = pid && windowsOf(*pid) > 0;
        if (!adopt(window)) continue;
        const Watched& watched = watched_.at(window);
        if (!known)
            out.push_back({.kind = DesktopChange::Kind::appLaunched, .pid = watched.pid, .identity = watched.identity});
        out.push_back({.kind = DesktopChange::Kind::windowOpened,
                       .window = element_(watched.pid, window, watched.identity),
                       .pid = watched.pid,
                       .identity = watched.identity,
                       .position = positionOf(watched.frame),
                       .size = sizeOf(watched.frame),
                       .title = titleOf(watched.title)});
    }
}

void Watching::lookAtActive(std::vector<DesktopChange>& out) {
    const auto active = ewmh_.activeWindow();
    if (active == active_) return;
    active_ = active;
    // Focus is reported for windows outside the watched identities too. With no active window, or
    // one whose process is unknown, the change carries neither pid nor window.
    DesktopChange focus{.kind = DesktopChange::Kind::focus};
    if (active) {
        if (const auto pid = clients_.pidOf(*active)) {
            focus.pid = *pid;
            focus.window = element_(*pid, *active, clients_.identityOf(*active));
        }
    }
    out.push_back(std::move(focus));
}

void Watching::lookAtFrame(xcb_window_t window, std::vector<DesktopChange>& out) {
    const auto found = watched_.find(window);
    if (found == watched_.end()) return;
    Watched& watched = found->second;
    const WindowFacts facts = ewmh_.facts(window, needFrame | needFrameWindow);
    // Without a frame the last known one stays, and no move is reported.
    if (!facts.frame) return;
    // Done before the comparison: reparenting can leave the outer frame equal, yet later events
    // come from the new frame window.
    follow(window, watched, facts.frameWindow);
    if (facts.frame == watched.frame) return;
    watched.frame = facts.frame;
    out.push_back({.kind = DesktopChange::Kind::windowMoved,
                   .window = element_(watched.pid, window, watched.identity),
                   .pid = watched.pid,
                   .position = positionOf(facts.frame),
                   .size = sizeOf(facts.frame)});
}

void Watching::lookAtTitle(xcb_window_t window, std::vector<DesktopChange>& out) {
    const auto found = watched_.find(window);
    if (found == watched_.end()) return;
    const WindowFacts facts = ewmh_.facts(window, needTitle);
    // A title that could not be read does not replace the known one.
    if (!facts.title || facts.title == found->second.title) return;
    found->second.title = facts.title;
    out.push_back({.kind = DesktopChange::Kind::windowTitle,
                   .window = element_(found->second.pid, window, found->second.identity),
                   .pid = found->second.pid,
                   .title = titleOf(facts.title)});
}

std::vector<DesktopChange> Watching::take() {
    std::vector<DesktopChange> out;
    if (!on_) return out;
    // Reading facts lets more events in: what they note waits for the next take.
    const std::vector<Due> due = std::exchange(due_, {});
    for (const Due& item : due) {
        switch (item.look) {
        case Look::clients:
            lookAtClients(out);
            break;
        case Look::active:
            lookAtActive(out);
            break;
        case Look::frame:
            lookAtFrame(item.window, out);
            break;
        case Look::title:
            lookAtTitle(item.window, out);
            break;
        }
    }
    // Looks may have changed event selections without waiting for a reply; the flush sends what is
    // still buffered.
    xcb_flush(x_.xcb());
    return out;
}

}  // namespace axb::x11
