/*
 * Answers whose process and which application a window belongs to by asking the X server and
 * caching the answer under the window id. A lookup first drops entries of destroyed windows, then
 * tries the cache, then selects structure events before it sends its reads, so that a later
 * destruction evicts what it stores. Pids are read in two batched rounds, the window property
 * first and the X-Resource extension for the windows still without one.
 */
#include "platform/x11/client_identity.hpp"

#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

namespace axb::x11 {

void ClientIdentity::forgetDestroyed() {
    for (const xcb_window_t window : x_.takeDestroyed()) {
        pids_.erase(window);
        unknown_.erase(window);
        identities_.erase(window);
    }
}

std::optional<std::int32_t> ClientIdentity::pidOf(xcb_window_t window) { return pidsOf({window}).front(); }

std::vector<std::optional<std::int32_t>> ClientIdentity::pidsOf(const std::vector<xcb_window_t>& windows) {
    forgetDestroyed();
    std::vector<std::optional<std::int32_t>> out(windows.size());
    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Indices are collected rather than ids, so that each answer lands in the slot of its
        // window.
        if (const auto known = pids_.find(windows[i]); known != pids_.end())
            out[i] = known->second;
        else if (!unknown_.contains(windows[i]))
            asked.push_back(i);
    }
    // Stores a pid in the result and the cache, or refuses it: 0 names no client process, and
    // 0x80000000 would turn negative in the signed type. A refused property value sends the window
    // on to the second round.
    const auto found = [&](std::size_t i, std::uint32_t pid) {
        if (pid == 0 || pid > 0x7fffffffu) return false;
        out[i] = static_cast<std::int32_t>(pid);
        pids_.emplace(windows[i], *out[i]);
        return true;
    };
    // Every request of a round is sent before its first reply is read.
    std::vector<xcb_get_property_cookie_t> named;
    for (const std::size_t i : asked) {
        // Selected before the read: a destruction after it is told.
        x_.select(windows[i], XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        named.push_back(xcb_ewmh_get_wm_pid(x_.ewmh(), windows[i]));
    }
    std::vector<std::size_t> unnamed;
    for (std::size_t k = 0; k < asked.size(); ++k) {
        std::uint32_t pid = 0;
        // The reply is fetched only once it has arrived: the fetch would block otherwise, and a
        // reply given up is already discarded.
        const bool got = x_.arrived(named[k]) && xcb_ewmh_get_wm_pid_reply(x_.ewmh(), named[k], &pid, nullptr);
        if (!got || !found(asked[k], pid)) unnamed.push_back(asked[k]);
    }
    std::vector<xcb_res_query_client_ids_cookie_t> resources;
    for (const std::size_t i : unnamed) {
        xcb_res_client_id_spec_t spec{windows[i], XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        resources.push_back(xcb_res_query_client_ids(x_.xcb(), 1, &spec));
    }
    for (std::size_t k = 0; k < unnamed.size(); ++k) {
        const auto ids = take<xcb_res_query_client_ids_reply_t>(x_, resources[k], xcb_res_query_client_ids_reply);
        std::uint32_t pid = 0;
        if (ids) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(ids.reply); it.rem;
                 xcb_res_client_id_value_next(&it)) {
                if (it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID &&
                    xcb_res_client_id_value_value_length(it.data) >= 1) {
                    pid = *xcb_res_client_id_value_value(it.data);
                    break;
                }
            }
        }
        // Reached also when the server did not answer; the window is then skipped until
        // beginScope() clears the set.
        if (!found(unnamed[k], pid)) unknown_.insert(windows[unnamed[k]]);
    }
    return out;
}

std::optional<std::string> ClientIdentity::identityOf(xcb_window_t window) {
    forgetDestroyed();
    if (const auto known = identities_.find(window); known != identities_.end()) return known->second;
    x_.select(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    auto identity = readIdentity(window);
    // An absent identity is cached as well, but only if the server really answered; otherwise one
    // stall would leave the window nameless for as long as it exists.
    if (!xcb_connection_has_error(x_.xcb()) && !x_.stalled()) identities_.emplace(window, identity);
    return identity;
}

std::optional<std::string> ClientIdentity::readIdentity(xcb_window_t window) {
    if (x_.gtkApplicationId() != XCB_ATOM_NONE) {
        const auto reply = take<xcb_get_property_reply_t>(
            x_,
            xcb_get_property(x_.xcb(), 0, window, x_.gtkApplicationId(), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            xcb_get_property_reply);
        // The length limit in the request counts units of four bytes, so at most 4096 bytes are
        // read. An empty value, or one not made of 8-bit items, falls through to WM_CLASS.
        if (reply && reply->format == 8 && xcb_get_property_value_length(reply.reply) > 0)
            return propertyText(static_cast<const char*>(xcb_get_property_value(reply.reply)),
                                static_cast<std::uint32_t>(xcb_get_property_value_length(reply.reply)));
    }
    xcb_icccm_get_wm_class_reply_t wmClass{};
    const auto cookie = xcb_icccm_get_wm_class(x_.xcb(), window);
    if (!x_.arrived(cookie) || !xcb_icccm_get_wm_class_reply(x_.xcb(), cookie, &wmClass, nullptr)) return std::nullopt;
    std::optional<std::string> identity;
    // Copied into a string before the wipe below, which frees the reply that the name points into.
    if (wmClass.class_name) identity = wmClass.class_name;
    xcb_icccm_get_wm_class_reply_wipe(&wmClass);
    return identity;
}

}  // namespace axb::x11
