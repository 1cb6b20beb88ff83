#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/x11/connection.hpp"

namespace axb::x11 {

// Which process owns a client window, and which application it is. Each is
// read once per window: a window's owner never changes, and clients set their
// identity before they map the window. What was read holds only while the
// window exists: the server hands a destroyed window's id out again.
class ClientIdentity {
public:
    explicit ClientIdentity(Connection& connection) : x_(connection) {}

    // _NET_WM_PID; for clients that do not set it, or set no pid a process
    // can have, what the X-Resource extension knows of local ones.
    std::optional<std::int32_t> pidOf(xcb_window_t window);
    // The same of several windows, in order, in two round trips at most.
    std::vector<std::optional<std::int32_t>> pidsOf(const std::vector<xcb_window_t>& windows);

    // _GTK_APPLICATION_ID when set, else the class part of WM_CLASS.
    std::optional<std::string> identityOf(xcb_window_t window);

    // A request begins: a window whose pid was not found is asked again.
    void beginScope() { unknown_.clear(); }

private:
    std::optional<std::string> readIdentity(xcb_window_t window);
    // Drops what was read of windows destroyed since.
    void forgetDestroyed();

    Connection& x_;
    std::map<xcb_window_t, std::int32_t> pids_;
    // Windows whose pid was not found in this scope: a hostile client list
    // names thousands that are no window.
    std::set<xcb_window_t> unknown_;
    // Not kept when the connection failed during the read.
    std::map<xcb_window_t, std::optional<std::string>> identities_;
};

}  // namespace axb::x11
