#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace axb::x11 {

// A reply that frees itself; null when the request failed (its error is freed too).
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

// Waits for the reply to a request already sent. Sending every request of a
// batch before taking the first reply makes the batch one round trip.
template <class T, class Cookie, class Fetch>
Reply<T> take(xcb_connection_t* c, Cookie cookie, Fetch fetch) {
    xcb_generic_error_t* error = nullptr;
    T* reply = fetch(c, cookie, &error);
    std::free(error);
    return Reply<T>(reply);
}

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
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool usable() const { return connection_ && ewmhReady_ && !xcb_connection_has_error(connection_); }
    // Whether the display opened and the server is still there.
    bool reached() const { return connection_ && !xcb_connection_has_error(connection_); }

    // Drops the events and errors that came in since the last wait: a call
    // looks only at what happens while it waits.
    void drain() const;

    // Asks for these events of the window, on top of those asked before.
    void select(xcb_window_t window, std::uint32_t mask);
    // Stops asking for these events of the window.
    void deselect(xcb_window_t window, std::uint32_t mask);

    // The next event: one already read, or one that arrives before the
    // deadline. Null when none came in time or the connection broke.
    Event nextEvent(Clock::time_point deadline) const;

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
    xcb_connection_t* connection_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    int screenNumber_ = 0;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t gtkApplicationId_ = XCB_ATOM_NONE;
    std::map<xcb_window_t, std::uint32_t> selected_;
    std::function<void(const xcb_generic_event_t&)> listener_;
};

}  // namespace axb::x11
