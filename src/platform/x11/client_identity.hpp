#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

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

    // _NET_WM_PID; for clients that do not set it, what the X-Resource
    // extension knows of local ones.
    std::optional<std::int32_t> pidOf(xcb_window_t window);

    // _GTK_APPLICATION_ID when set, else the class part of WM_CLASS.
    std::optional<std::string> identityOf(xcb_window_t window);

private:
    std::optional<std::string> readIdentity(xcb_window_t window);
    // Drops what was read of windows destroyed since.
    void forgetDestroyed();

    Connection& x_;
    std::map<xcb_window_t, std::int32_t> pids_;
    // Not kept when the connection failed during the read.
    std::map<xcb_window_t, std::optional<std::string>> identities_;
};

}  // namespace axb::x11
