#include "platform/x11/client_identity.hpp"

#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

namespace axb::x11 {

void ClientIdentity::forgetDestroyed() {
    for (const xcb_window_t window : x_.takeDestroyed()) {
        pids_.erase(window);
        identities_.erase(window);
    }
}

std::optional<std::int32_t> ClientIdentity::pidOf(xcb_window_t window) {
    forgetDestroyed();
    if (const auto known = pids_.find(window); known != pids_.end()) return known->second;
    // Selected before the read: a destruction after it is told.
    x_.select(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    std::uint32_t pid = 0;
    const auto cookie = xcb_ewmh_get_wm_pid(x_.ewmh(), window);
    if (!x_.arrived(cookie) || !xcb_ewmh_get_wm_pid_reply(x_.ewmh(), cookie, &pid, nullptr) || pid == 0) {
        xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        const auto ids = take<xcb_res_query_client_ids_reply_t>(
            x_, xcb_res_query_client_ids(x_.xcb(), 1, &spec), xcb_res_query_client_ids_reply);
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
    }
    if (pid == 0 || pid > 0x7fffffffu) return std::nullopt;
    pids_.emplace(window, static_cast<std::int32_t>(pid));
    return static_cast<std::int32_t>(pid);
}

std::optional<std::string> ClientIdentity::identityOf(xcb_window_t window) {
    forgetDestroyed();
    if (const auto known = identities_.find(window); known != identities_.end()) return known->second;
    x_.select(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    auto identity = readIdentity(window);
    if (!xcb_connection_has_error(x_.xcb()) && !x_.stalled()) identities_.emplace(window, identity);
    return identity;
}

std::optional<std::string> ClientIdentity::readIdentity(xcb_window_t window) {
    if (x_.gtkApplicationId() != XCB_ATOM_NONE) {
        const auto reply = take<xcb_get_property_reply_t>(
            x_,
            xcb_get_property(x_.xcb(), 0, window, x_.gtkApplicationId(), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            xcb_get_property_reply);
        if (reply && reply->format == 8 && xcb_get_property_value_length(reply.reply) > 0)
            return propertyText(static_cast<const char*>(xcb_get_property_value(reply.reply)),
                                static_cast<std::uint32_t>(xcb_get_property_value_length(reply.reply)));
    }
    xcb_icccm_get_wm_class_reply_t wmClass{};
    const auto cookie = xcb_icccm_get_wm_class(x_.xcb(), window);
    if (!x_.arrived(cookie) || !xcb_icccm_get_wm_class_reply(x_.xcb(), cookie, &wmClass, nullptr)) return std::nullopt;
    std::optional<std::string> identity;
    if (wmClass.class_name) identity = wmClass.class_name;
    xcb_icccm_get_wm_class_reply_wipe(&wmClass);
    return identity;
}

}  // namespace axb::x11
