#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include "platform/value.hpp"
#include "platform/x11/connection.hpp"

namespace axb::x11 {

// How far the frame reaches beyond the client window on each side.
struct Insets {
    double left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const Insets&) const = default;
};

// What one batch of requests tells about a client window.
struct WindowFacts {
    // The frame, decorations included: the client with its _NET_FRAME_EXTENTS;
    // without extents, the window manager's frame window that holds it.
    std::optional<Frame> frame;
    std::optional<Frame> client;  // the client area, in root coordinates
    Insets insets;
    bool extentsSet = false;  // _NET_FRAME_EXTENTS: else the insets are the frame window's
    // The child of the root that holds the client (the client itself when
    // it is not reparented), with its outer geometry (needFrameWindow).
    xcb_window_t frameWindow = XCB_WINDOW_NONE;
    std::optional<Frame> frameWindowGeometry;
    std::optional<bool> fullscreen;
    std::optional<bool> hidden;
    bool maximizedVertically = false;
    bool maximizedHorizontally = false;
    std::optional<std::uint32_t> desktop;  // _NET_WM_DESKTOP (needPlace)
    bool mapped = false;                   // viewable (needPlace)
    std::optional<std::string> title;
};

// The facts a batch asks for, or-ed together.
enum Need : unsigned { needFrame = 1, needState = 2, needTitle = 4, needFrameWindow = 8, needPlace = 16 };

// The window manager, as EWMH lets a client see and ask it. A write is a
// request that the window manager applies in its own time: each waits, a
// bounded time, on the window manager's notifications (configure events of
// the client and its frame, changes of its state, extents and desktop) until
// the window shows the change and then stays as it is.
class Ewmh {
public:
    explicit Ewmh(Connection& connection) : x_(connection) {}

    // Whether a window manager runs and announces the client list and
    // move-resize requests, which the backend cannot do without.
    bool supported();
    // Whether a window manager runs: the window the root names in
    // _NET_SUPPORTING_WM_CHECK exists and names itself. One that was killed
    // leaves the rest of its properties on the root.
    bool running();

    // The managed client windows: in stacking order, bottom first, or else in
    // the order they were mapped.
    std::vector<xcb_window_t> clients(bool stacking);

    std::optional<xcb_window_t> activeWindow();

    // Every request the needs ask for is sent before any reply is read: one
    // round trip to the server for the batch (two or three more to find the
    // frame window of a client without extents).
    WindowFacts facts(xcb_window_t window, unsigned needs);

    // Puts the frame there in one request, after bringing the window to the
    // current desktop, out of its minimized and maximized states; where the
    // window manager does not apply the EWMH request, as the client's own
    // configure request. A write that sets exactly the frame the window had
    // when it was taken out of its maximized state maximizes it again. False
    // when the frame is beyond what X can hold (nothing written), the window
    // vanished or the window manager did not apply it. With no window manager
    // the client's geometry is written as the server applies it itself.
    bool place(xcb_window_t window, const Frame& target);
    void setFullScreen(xcb_window_t window, bool on);
    // Makes the window the active one; false when it has no frame (it vanished).
    bool raise(xcb_window_t window);
    // Asks that a window on another desktop come to the current one (one on
    // every desktop stays), so that activating it does not switch desktops.
    void toCurrentDesktop(xcb_window_t window);

private:
    struct Maximized {
        Frame frame;
        bool vertically, horizontally;
    };

    void watch(xcb_window_t window, xcb_window_t frameWindow);
    std::optional<std::uint32_t> currentDesktop();
    bool alreadyThere(xcb_window_t window, const Frame& frame, const Frame& target);
    void sendMoveResize(xcb_window_t window, xcb_gravity_t gravity, std::int32_t x, std::int32_t y,
                        std::uint32_t width, std::uint32_t height);
    // Reads the notifications about the window until `done` holds of its
    // facts and nothing has changed for a while: at least `quiet`, and half
    // the time the wait has taken. False when `done` did not hold by `limit`.
    template <class Done>
    bool settle(xcb_window_t window, unsigned needs, Clock::duration limit, Clock::duration quiet, Done done);

    Connection& x_;
    std::map<xcb_window_t, Maximized> maximized_;
};

}  // namespace axb::x11
