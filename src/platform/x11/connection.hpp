#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace axb::x11 {

class Connection;

// A reply that frees itself; null when the request failed (its error is freed
// too) or the server did not answer in time.
template <class T>
struct Reply {
    T* reply = nullptr;
    explicit Reply(T* r) : reply(r) {}
    ~Reply() { std::free(reply); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

struct FreeEvent {
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeEvent>;
using Clock = std::chrono::steady_clock;

// A text property's value, which carries its length and no terminating NUL.
inline std::string propertyText(const char* data, std::uint32_t length) { return std::string(data, length); }

// The connection to the display that DISPLAY names, with the root window of its
// screen and the atoms the backend asks about. Without a display, a screen or
// the EWMH atoms, or once the server has gone, it is not usable, and the port's
// calls fail without asking it anything.
class Connection {
public:
    // A stop signal makes stopFd readable: a wait for the server that it
    // comes during ends then.
    explicit Connection(int stopFd = -1);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool usable() const { return connection_ && ewmhReady_ && !xcb_connection_has_error(connection_); }
    // Whether the display opened and the server is still there.
    bool reached() const { return connection_ && !xcb_connection_has_error(connection_); }

    // Drops the events and errors that came in since the last wait: a call
    // looks only at what happens while it waits.
    void drain();

    // Asks for these events of the window, on top of those asked before.
    void select(xcb_window_t window, std::uint32_t mask);
    // Stops asking for these events of the window.
    void deselect(xcb_window_t window, std::uint32_t mask);

    // The next event: one already read, or one that arrives before the
    // deadline. Null when none came in time or the connection broke.
    Event nextEvent(Clock::time_point deadline);

    // Whether the reply to a request already sent is in, so that taking it
    // does not block: waited for at most one messaging timeout, less when a
    // stop signal comes. A server that did not answer in time is stalled (a
    // grab by another client, a stopped or silent server), as a hung
    // application is: for the rest of the scope no reply is waited for, each
    // is given up at once; the next scope waits once more. A reply given up
    // is discarded.
    bool arrived(unsigned sequence);
    template <class Cookie>
    bool arrived(Cookie cookie) {
        return arrived(cookie.sequence);
    }
    // Whether the server has not answered a request it was given a wait for.
    bool stalled();
    // A request, the recovery or the shutdown restoration begins.
    void beginScope() { givenUp_ = false; }
    // One round trip: every event the server sent before it is read in.
    bool sync();

    // The windows destroyed since the last call, of those whose structure
    // events were selected: an id the server hands out again is another window.
    std::vector<xcb_window_t> takeDestroyed();

    // Every event read from the server, by drain() and nextEvent() alike,
    // is shown to the listener first (watching sees them all).
    void listen(std::function<void(const xcb_generic_event_t&)> listener) { listener_ = std::move(listener); }

    xcb_connection_t* xcb() const { return connection_; }
    xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
    int screen() const { return screenNumber_; }
    xcb_window_t root() const { return root_; }
    // XCB_ATOM_NONE when the server could not intern it.
    xcb_atom_t gtkApplicationId() const { return gtkApplicationId_; }

private:
    void open(int stopFd);
    bool awaitReply(unsigned sequence);
    void note(const xcb_generic_event_t* event);

    xcb_connection_t* connection_ = nullptr;
    int stopFd_ = -1;
    std::optional<unsigned> synced_;  // every reply up to this request is in
    std::optional<unsigned> stall_;   // the request the server has not answered
    bool givenUp_ = false;            // waited for it in this scope
    std::deque<Event> pending_;       // read in while looking for destroyed windows
    std::vector<xcb_window_t> destroyed_;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    int screenNumber_ = 0;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t gtkApplicationId_ = XCB_ATOM_NONE;
    std::map<xcb_window_t, std::uint32_t> selected_;
    std::function<void(const xcb_generic_event_t&)> listener_;
};

// Waits for the reply to a request already sent, at most as long as the
// connection lets it. Sending every request of a batch before taking the
// first reply makes the batch one round trip.
template <class T, class Cookie, class Fetch>
Reply<T> take(Connection& x, Cookie cookie, Fetch fetch) {
    if (!x.arrived(cookie)) return Reply<T>(nullptr);
    xcb_generic_error_t* error = nullptr;
    T* reply = fetch(x.xcb(), cookie, &error);
    std::free(error);
    return Reply<T>(reply);
}

}  // namespace axb::x11
