#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/port.hpp"
#include "platform/x11/client_identity.hpp"
#include "platform/x11/connection.hpp"
#include "platform/x11/ewmh.hpp"

namespace axb::x11 {

// Watching an EWMH desktop: property changes of the root (the client list,
// the active window) and structure and property changes of the managed
// applications' client windows and of their frame windows. Events only say
// what to look at again; the frames and titles are read when the changes are
// taken, so that many changes of one window waiting there are one, with the
// latest frame, and one that leaves the window where the host knows it
// (axbridge's own write) is none.
class Watching {
public:
    using MakeElement =
        std::function<Element(std::int32_t pid, xcb_window_t window, std::optional<std::string> identity)>;

    Watching(Connection& connection, ClientIdentity& clients, Ewmh& ewmh, MakeElement element)
        : x_(connection), clients_(clients), ewmh_(ewmh), element_(std::move(element)) {}

    // Selects the events on the root and on every managed client window now
    // there, whose frames and titles count as known.
    void start(const std::set<std::string, std::less<>>& identities);
    // Takes every selection back and forgets what was seen.
    void stop();
    bool on() const { return on_; }

    // An event the connection read; notes what it may have changed.
    void see(const xcb_generic_event_t& event);
    // Whether something waits to be looked at again.
    bool pending() const { return !due_.empty(); }
    // After axbridge wrote to the window: the frame it is at now is no news.
    void wrote(xcb_window_t window);

    // What changed, in the order it was noticed.
    std::vector<DesktopChange> take();

private:
    enum class Look { clients, active, frame, title };
    struct Due {
        Look look;
        xcb_window_t window = XCB_WINDOW_NONE;
        bool operator==(const Due&) const = default;
    };
    struct Watched {
        std::int32_t pid = 0;
        std::string identity;
        xcb_window_t frameWindow = XCB_WINDOW_NONE;
        std::optional<Frame> frame;
        std::optional<std::string> title;
        // The server may hand its id to another window before the list is read.
        bool destroyed = false;
    };

    void note(Look look, xcb_window_t window = XCB_WINDOW_NONE);
    // Starts watching a managed client; false when it is not one.
    bool adopt(xcb_window_t window);
    void follow(xcb_window_t window, Watched& watched, xcb_window_t frameWindow);
    void release(xcb_window_t window, const Watched& watched);
    void lookAtClients(std::vector<DesktopChange>& out);
    void lookAtActive(std::vector<DesktopChange>& out);
    void lookAtFrame(xcb_window_t window, std::vector<DesktopChange>& out);
    void lookAtTitle(xcb_window_t window, std::vector<DesktopChange>& out);
    // The client a window stands for: itself, or the client its frame holds.
    std::optional<xcb_window_t> clientOf(xcb_window_t window) const;
    std::size_t windowsOf(std::int32_t pid) const;

    Connection& x_;
    ClientIdentity& clients_;
    Ewmh& ewmh_;
    MakeElement element_;
    bool on_ = false;
    std::set<std::string, std::less<>> identities_;
    std::map<xcb_window_t, Watched> watched_;
    std::map<xcb_window_t, xcb_window_t> frames_;  // frame window to its client
    std::optional<xcb_window_t> active_;
    std::vector<Due> due_;  // each at most once, in the order noticed
};

}  // namespace axb::x11
