#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include "platform/value.hpp"
#include "platform/x11/connection.hpp"

namespace axb::x11 {

// What one batch of requests tells about a client window.
struct WindowFacts {
    std::optional<Frame> frame;
    xcb_ewmh_get_extents_reply_t extents{};  // of the frame; zero without decorations
    std::optional<bool> fullscreen;
    std::optional<bool> hidden;
    std::optional<std::string> title;
};

// The facts a batch asks for, or-ed together.
enum Need : unsigned { needFrame = 1, needState = 2, needTitle = 4 };

// The window manager, as EWMH lets a client see and ask it. A frame is the
// client window with the decorations its _NET_FRAME_EXTENTS tell. A write is a
// request that the window manager applies in its own time: each waits, a
// bounded time, until the window shows the change or has vanished.
class Ewmh {
public:
    explicit Ewmh(Connection& connection) : x_(connection) {}

    // Whether the window manager announces the client list and move-resize
    // requests, which the backend cannot do without.
    bool supported();

    // The managed client windows: in stacking order, bottom first, or else in
    // the order they were mapped.
    std::vector<xcb_window_t> clients(bool stacking);

    std::optional<xcb_window_t> activeWindow();

    // Every request the needs ask for is sent before any reply is read: one
    // round trip to the server for the batch.
    WindowFacts facts(xcb_window_t window, unsigned needs);

    // Asks for the client size that gives a frame this size with these
    // extents, and waits until the window has the size its hints make of it.
    // False when the client would be smaller than a pixel or the request failed.
    bool resize(xcb_window_t window, const xcb_ewmh_get_extents_reply_t& extents, double width, double height);
    // Puts the frame's top-left corner there; false when the request failed.
    bool move(xcb_window_t window, double x, double y);
    void setFullScreen(xcb_window_t window, bool on);
    // Makes the window the active one; false when it has no frame (it vanished).
    bool raise(xcb_window_t window);
    // Asks that a window on another desktop come to the current one (one on
    // every desktop stays), so that activating it does not switch desktops.
    void toCurrentDesktop(xcb_window_t window);

private:
    std::pair<double, double> sizeTaken(xcb_window_t window, double width, double height);
    bool moveResize(xcb_window_t window, unsigned flags, double x, double y, double width, double height);
    template <class Condition>
    void await(Condition done);

    Connection& x_;
};

}  // namespace axb::x11
