#include "platform/x11/ewmh.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <xcb/xcb_icccm.h>

namespace axb::x11 {
namespace {

// How long a write waits for the window manager to apply it, at most.
constexpr auto applyWait = std::chrono::milliseconds(200);
constexpr auto applyPoll = std::chrono::microseconds(500);
// EWMH source indication: a pager (the "other" source), so that window
// managers honour the request.
constexpr auto pagerSource = XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER;

}  // namespace

// Waits, at most applyWait, until the condition holds.
template <class Condition>
void Ewmh::await(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + applyWait;
    for (;;) {
        if (done()) return;
        if (std::chrono::steady_clock::now() >= deadline || !x_.usable()) return;
        std::this_thread::sleep_for(applyPoll);
    }
}

bool Ewmh::supported() {
    xcb_ewmh_get_atoms_reply_t atoms{};
    if (!xcb_ewmh_get_supported_reply(x_.ewmh(), xcb_ewmh_get_supported(x_.ewmh(), x_.screen()), &atoms, nullptr))
        return false;
    const auto has = [&](xcb_atom_t atom) {
        return std::find(atoms.atoms, atoms.atoms + atoms.atoms_len, atom) != atoms.atoms + atoms.atoms_len;
    };
    const bool supports = has(x_.ewmh()->_NET_CLIENT_LIST) && has(x_.ewmh()->_NET_MOVERESIZE_WINDOW);
    xcb_ewmh_get_atoms_reply_wipe(&atoms);
    return supports;
}

std::vector<xcb_window_t> Ewmh::clients(bool stacking) {
    std::vector<xcb_window_t> out;
    xcb_ewmh_get_windows_reply_t list{};
    const auto cookie = stacking ? xcb_ewmh_get_client_list_stacking(x_.ewmh(), x_.screen())
                                 : xcb_ewmh_get_client_list(x_.ewmh(), x_.screen());
    if (!xcb_ewmh_get_windows_reply(x_.ewmh(), cookie, &list, nullptr)) return out;
    out.assign(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    return out;
}

std::optional<xcb_window_t> Ewmh::activeWindow() {
    xcb_window_t active = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(x_.ewmh(), xcb_ewmh_get_active_window(x_.ewmh(), x_.screen()), &active,
                                          nullptr) ||
        active == XCB_WINDOW_NONE)
        return std::nullopt;
    return active;
}

WindowFacts Ewmh::facts(xcb_window_t window, unsigned needs) {
    xcb_connection_t* const connection = x_.xcb();
    xcb_ewmh_connection_t* const ewmh = x_.ewmh();
    WindowFacts out;
    xcb_translate_coordinates_cookie_t position{};
    xcb_get_geometry_cookie_t geometry{};
    xcb_get_property_cookie_t extents{};
    xcb_get_property_cookie_t state{};
    xcb_get_property_cookie_t netName{};
    xcb_get_property_cookie_t wmName{};
    if (needs & needFrame) {
        position = xcb_translate_coordinates(connection, window, x_.root(), 0, 0);
        geometry = xcb_get_geometry(connection, window);
        extents = xcb_ewmh_get_frame_extents(ewmh, window);
    }
    if (needs & needState) state = xcb_ewmh_get_wm_state(ewmh, window);
    if (needs & needTitle) {
        netName = xcb_ewmh_get_wm_name(ewmh, window);
        wmName = xcb_icccm_get_wm_name(connection, window);
    }
    if (needs & needFrame) {
        const auto at = take<xcb_translate_coordinates_reply_t>(connection, position, xcb_translate_coordinates_reply);
        const auto size = take<xcb_get_geometry_reply_t>(connection, geometry, xcb_get_geometry_reply);
        xcb_ewmh_get_extents_reply_t& frame = out.extents;
        if (!xcb_ewmh_get_frame_extents_reply(ewmh, extents, &frame, nullptr)) frame = {};
        if (at && size)
            out.frame = Frame{static_cast<double>(at->dst_x) - frame.left, static_cast<double>(at->dst_y) - frame.top,
                              static_cast<double>(size->width) + frame.left + frame.right,
                              static_cast<double>(size->height) + frame.top + frame.bottom};
    }
    if (needs & needState) {
        xcb_ewmh_get_atoms_reply_t atoms{};
        if (xcb_ewmh_get_wm_state_reply(ewmh, state, &atoms, nullptr)) {
            const auto has = [&](xcb_atom_t atom) {
                return std::find(atoms.atoms, atoms.atoms + atoms.atoms_len, atom) != atoms.atoms + atoms.atoms_len;
            };
            out.fullscreen = has(ewmh->_NET_WM_STATE_FULLSCREEN);
            out.hidden = has(ewmh->_NET_WM_STATE_HIDDEN);
            xcb_ewmh_get_atoms_reply_wipe(&atoms);
        } else if (!xcb_connection_has_error(connection)) {
            // A window without the property is in no state at all; a
            // vanished window fails with the frame.
            out.fullscreen = false;
            out.hidden = false;
        }
    }
    if (needs & needTitle) {
        xcb_ewmh_get_utf8_strings_reply_t name{};
        xcb_icccm_get_text_property_reply_t text{};
        const bool net = xcb_ewmh_get_wm_name_reply(ewmh, netName, &name, nullptr) != 0;
        const bool icccm = xcb_icccm_get_wm_name_reply(connection, wmName, &text, nullptr) != 0;
        if (net) {
            out.title = propertyText(name.strings, name.strings_len);
        } else if (icccm) {
            out.title = propertyText(text.name, text.name_len);
        }
        if (net) xcb_ewmh_get_utf8_strings_reply_wipe(&name);
        if (icccm) xcb_icccm_get_text_property_reply_wipe(&text);
    }
    return out;
}

bool Ewmh::resize(xcb_window_t window, const xcb_ewmh_get_extents_reply_t& extents, double width, double height) {
    const double clientWidth = width - extents.left - extents.right;
    const double clientHeight = height - extents.top - extents.bottom;
    if (!(clientWidth >= 1) || !(clientHeight >= 1)) return false;
    if (!moveResize(window, XCB_EWMH_MOVERESIZE_WINDOW_WIDTH | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT, 0, 0, clientWidth,
                    clientHeight))
        return false;
    // Applied once the window has the size its hints make of the one asked.
    const auto [takenWidth, takenHeight] = sizeTaken(window, clientWidth, clientHeight);
    const double frameWidth = takenWidth + extents.left + extents.right;
    const double frameHeight = takenHeight + extents.top + extents.bottom;
    await([&] {
        const auto now = facts(window, needFrame).frame;
        return !now || (now->width == frameWidth && now->height == frameHeight);
    });
    return true;
}

bool Ewmh::move(xcb_window_t window, double x, double y) {
    if (!moveResize(window, XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y, x, y, 0, 0)) return false;
    await([&] {
        const auto now = facts(window, needFrame).frame;
        return !now || (now->x == x && now->y == y);
    });
    return true;
}

void Ewmh::setFullScreen(xcb_window_t window, bool on) {
    xcb_ewmh_request_change_wm_state(x_.ewmh(), x_.screen(), window,
                                     on ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
                                     x_.ewmh()->_NET_WM_STATE_FULLSCREEN, XCB_ATOM_NONE, pagerSource);
    xcb_flush(x_.xcb());
    await([&] {
        const auto state = facts(window, needState).fullscreen;
        return !state || *state == on;
    });
}

bool Ewmh::raise(xcb_window_t window) {
    if (!facts(window, needFrame).frame) return false;
    const auto current = activeWindow();
    xcb_ewmh_request_change_active_window(x_.ewmh(), x_.screen(), window, pagerSource, XCB_CURRENT_TIME,
                                          current.value_or(XCB_WINDOW_NONE));
    xcb_flush(x_.xcb());
    await([&] { return activeWindow() == window; });
    return true;
}

void Ewmh::toCurrentDesktop(xcb_window_t window) {
    constexpr std::uint32_t everyDesktop = 0xFFFFFFFF;
    const auto currentCookie = xcb_ewmh_get_current_desktop(x_.ewmh(), x_.screen());
    const auto onCookie = xcb_ewmh_get_wm_desktop(x_.ewmh(), window);
    std::uint32_t current = 0;
    std::uint32_t on = 0;
    const bool known = xcb_ewmh_get_current_desktop_reply(x_.ewmh(), currentCookie, &current, nullptr) != 0;
    if (!xcb_ewmh_get_wm_desktop_reply(x_.ewmh(), onCookie, &on, nullptr) || !known || on == current ||
        on == everyDesktop)
        return;
    // The window manager takes this before the activation sent after it.
    xcb_ewmh_request_change_wm_desktop(x_.ewmh(), x_.screen(), window, current, pagerSource);
    xcb_flush(x_.xcb());
}

// The client size the window will take when asked for this one: its minimum,
// and whole resize increments above its base size (WM_NORMAL_HINTS).
std::pair<double, double> Ewmh::sizeTaken(xcb_window_t window, double width, double height) {
    xcb_size_hints_t hints{};
    if (!xcb_icccm_get_wm_normal_hints_reply(x_.xcb(), xcb_icccm_get_wm_normal_hints(x_.xcb(), window), &hints,
                                             nullptr))
        return {width, height};
    const auto take = [](double asked, std::int32_t base, std::int32_t step, std::int32_t least) {
        double size = asked;
        if (step > 1) size = base + std::floor((asked - base) / step) * step;
        return std::max(size, static_cast<double>(least));
    };
    const bool increments = hints.flags & XCB_ICCCM_SIZE_HINT_P_RESIZE_INC;
    const bool based = hints.flags & XCB_ICCCM_SIZE_HINT_BASE_SIZE;
    const bool least = hints.flags & XCB_ICCCM_SIZE_HINT_P_MIN_SIZE;
    const std::int32_t baseWidth = based ? hints.base_width : (least ? hints.min_width : 0);
    const std::int32_t baseHeight = based ? hints.base_height : (least ? hints.min_height : 0);
    return {take(width, baseWidth, increments ? hints.width_inc : 1, least ? hints.min_width : 1),
            take(height, baseHeight, increments ? hints.height_inc : 1, least ? hints.min_height : 1)};
}

bool Ewmh::moveResize(xcb_window_t window, unsigned flags, double x, double y, double width, double height) {
    const auto cookie = xcb_ewmh_request_moveresize_window(
        x_.ewmh(), x_.screen(), window, XCB_GRAVITY_NORTH_WEST, pagerSource,
        static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(flags), static_cast<std::uint32_t>(x),
        static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    const bool sent = xcb_request_check(x_.xcb(), cookie) == nullptr;
    xcb_flush(x_.xcb());
    return sent;
}

}  // namespace axb::x11
