#include "platform/x11/ewmh.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

#include <xcb/xcb_icccm.h>

namespace axb::x11 {
namespace {

using std::chrono::milliseconds;

// How long a frame write waits for the window manager to apply it, at most,
// and how long the frame then stays as it is before it counts as settled
// (at least; half the time the window manager took otherwise).
constexpr Clock::duration applyWait = milliseconds(200);
constexpr Clock::duration applyQuiet = std::chrono::microseconds(300);
// The same for changes of state (desktop, minimized, maximized, full
// screen): window managers take longer over them, in several steps, some
// animated.
constexpr Clock::duration stateWait = milliseconds(500);
constexpr Clock::duration stateQuiet = milliseconds(20);
// EWMH source indication: a pager (the "other" source), so that window
// managers honour the request.
constexpr auto pagerSource = XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER;
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
// Frames deeper than this below the root are not looked for.
constexpr int frameDepth = 8;
// A client list longer than this is a hostile one: what comes after is not
// looked at, which bounds each listing's lookups.
constexpr std::size_t mostClients = 65536;

// Where the client sits in its frame window: constant while the decorations
// stay, and off while the window manager is between two steps of a change
// (the frame moved, the client not yet resized; an animation).
std::optional<std::tuple<double, double, double, double>> placing(const WindowFacts& facts) {
    if (!facts.client || !facts.frameWindowGeometry) return std::nullopt;
    const Frame& c = *facts.client;
    const Frame& f = *facts.frameWindowGeometry;
    return std::tuple{c.x - f.x, c.y - f.y, f.width - c.width, f.height - c.height};
}

// Everything a notification can change that a wait looks at.
auto shape(const WindowFacts& f) {
    return std::tuple{f.frame, f.client, f.frameWindowGeometry, f.fullscreen, f.hidden, f.maximizedVertically,
                      f.maximizedHorizontally, f.desktop, f.mapped};
}

bool fits(double v, double least, double most) { return v >= least && v <= most; }

// ICCCM's STRING: ISO 8859-1, each byte the code point of its character.
std::string fromLatin1(const char* data, std::uint32_t length) {
    std::string out;
    out.reserve(length);
    for (std::uint32_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

bool Ewmh::supported() {
    xcb_ewmh_get_atoms_reply_t atoms{};
    const auto cookie = xcb_ewmh_get_supported(x_.ewmh(), x_.screen());
    if (!x_.arrived(cookie) || !xcb_ewmh_get_supported_reply(x_.ewmh(), cookie, &atoms, nullptr)) return false;
    const auto has = [&](xcb_atom_t atom) {
        return std::find(atoms.atoms, atoms.atoms + atoms.atoms_len, atom) != atoms.atoms + atoms.atoms_len;
    };
    const bool supports = has(x_.ewmh()->_NET_CLIENT_LIST) && has(x_.ewmh()->_NET_MOVERESIZE_WINDOW);
    xcb_ewmh_get_atoms_reply_wipe(&atoms);
    return supports && running();
}

bool Ewmh::running() {
    xcb_window_t check = XCB_WINDOW_NONE;
    const auto named = xcb_ewmh_get_supporting_wm_check(x_.ewmh(), x_.root());
    if (!x_.arrived(named) || !xcb_ewmh_get_supporting_wm_check_reply(x_.ewmh(), named, &check, nullptr)) return false;
    xcb_window_t self = XCB_WINDOW_NONE;
    const auto own = xcb_ewmh_get_supporting_wm_check(x_.ewmh(), check);
    return x_.arrived(own) && xcb_ewmh_get_supporting_wm_check_reply(x_.ewmh(), own, &self, nullptr) && self == check;
}

std::vector<xcb_window_t> Ewmh::clients(bool stacking) {
    std::vector<xcb_window_t> out;
    xcb_ewmh_get_windows_reply_t list{};
    const auto cookie = stacking ? xcb_ewmh_get_client_list_stacking(x_.ewmh(), x_.screen())
                                 : xcb_ewmh_get_client_list(x_.ewmh(), x_.screen());
    if (!x_.arrived(cookie) || !xcb_ewmh_get_windows_reply(x_.ewmh(), cookie, &list, nullptr)) return out;
    // A hostile list may name a window many times: each once, where it first comes.
    std::set<xcb_window_t> seen;
    for (std::uint32_t i = 0; i < list.windows_len && out.size() < mostClients; ++i)
        if (seen.insert(list.windows[i]).second) out.push_back(list.windows[i]);
    xcb_ewmh_get_windows_reply_wipe(&list);
    return out;
}

std::optional<xcb_window_t> Ewmh::activeWindow() {
    xcb_window_t active = XCB_WINDOW_NONE;
    const auto cookie = xcb_ewmh_get_active_window(x_.ewmh(), x_.screen());
    if (!x_.arrived(cookie) || !xcb_ewmh_get_active_window_reply(x_.ewmh(), cookie, &active, nullptr) ||
        active == XCB_WINDOW_NONE)
        return std::nullopt;
    return active;
}

std::vector<xcb_window_t> Ewmh::frontToBack(std::vector<xcb_window_t> windows) {
    xcb_connection_t* const connection = x_.xcb();
    const auto stackCookie = xcb_query_tree(connection, x_.root());
    // Each window's frame, one level up per round trip for all of them.
    std::vector<xcb_window_t> frames(windows);
    std::vector<bool> found(windows.size(), false);
    for (int depth = 0; depth < frameDepth; ++depth) {
        std::vector<std::pair<std::size_t, xcb_query_tree_cookie_t>> asked;
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (!found[i] && frames[i] != XCB_WINDOW_NONE) asked.emplace_back(i, xcb_query_tree(connection, frames[i]));
        if (asked.empty()) break;
        for (const auto& [i, cookie] : asked) {
            const auto tree = take<xcb_query_tree_reply_t>(x_, cookie, xcb_query_tree_reply);
            if (!tree) {
                frames[i] = XCB_WINDOW_NONE;
            } else if (tree->parent == x_.root()) {
                found[i] = true;
            } else {
                frames[i] = tree->parent;
            }
        }
    }
    const auto stack = take<xcb_query_tree_reply_t>(x_, stackCookie, xcb_query_tree_reply);
    if (!stack) return windows;
    // The root's children, bottom first: a higher place is further front.
    const xcb_window_t* bottom = xcb_query_tree_children(stack.reply);
    const xcb_window_t* top = bottom + xcb_query_tree_children_length(stack.reply);
    std::vector<std::pair<std::ptrdiff_t, xcb_window_t>> placed;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto at = found[i] ? std::find(bottom, top, frames[i]) : top;
        placed.emplace_back(at == top ? -1 : at - bottom, windows[i]);
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < placed.size(); ++i) windows[i] = placed[i].second;
    return windows;
}

WindowFacts Ewmh::facts(xcb_window_t window, unsigned needs) {
    xcb_connection_t* const connection = x_.xcb();
    xcb_ewmh_connection_t* const ewmh = x_.ewmh();
    WindowFacts out;
    xcb_translate_coordinates_cookie_t position{};
    xcb_get_geometry_cookie_t geometry{};
    xcb_get_property_cookie_t extents{};
    xcb_query_tree_cookie_t tree{};
    xcb_get_property_cookie_t state{};
    xcb_get_property_cookie_t netName{};
    xcb_get_property_cookie_t wmName{};
    xcb_get_property_cookie_t desktop{};
    xcb_get_window_attributes_cookie_t attributes{};
    if (needs & needFrameWindow) needs |= needFrame;
    if (needs & needFrame) {
        position = xcb_translate_coordinates(connection, window, x_.root(), 0, 0);
        geometry = xcb_get_geometry(connection, window);
        extents = xcb_ewmh_get_frame_extents(ewmh, window);
        tree = xcb_query_tree(connection, window);
    }
    if (needs & needState) state = xcb_ewmh_get_wm_state(ewmh, window);
    if (needs & needTitle) {
        netName = xcb_ewmh_get_wm_name(ewmh, window);
        wmName = xcb_icccm_get_wm_name(connection, window);
    }
    if (needs & needPlace) {
        desktop = xcb_ewmh_get_wm_desktop(ewmh, window);
        attributes = xcb_get_window_attributes(connection, window);
    }
    if (needs & needFrame) {
        const auto at = take<xcb_translate_coordinates_reply_t>(x_, position, xcb_translate_coordinates_reply);
        const auto size = take<xcb_get_geometry_reply_t>(x_, geometry, xcb_get_geometry_reply);
        xcb_ewmh_get_extents_reply_t frame{};
        const bool hasExtents = x_.arrived(extents) && xcb_ewmh_get_frame_extents_reply(ewmh, extents, &frame, nullptr) != 0;
        const auto parent = take<xcb_query_tree_reply_t>(x_, tree, xcb_query_tree_reply);
        if (at && size && parent) {
            out.client = Frame{static_cast<double>(at->dst_x), static_cast<double>(at->dst_y),
                               static_cast<double>(size->width), static_cast<double>(size->height)};
            // The frame window: the ancestor that is a child of the root.
            xcb_window_t top = window;
            xcb_window_t above = parent->parent;
            for (int depth = 0; depth < frameDepth && above != x_.root() && above != xcb_window_t{XCB_WINDOW_NONE};
                 ++depth) {
                top = above;
                const auto next = take<xcb_query_tree_reply_t>(x_, xcb_query_tree(connection, top),
                                                               xcb_query_tree_reply);
                above = next ? next->parent : xcb_window_t{XCB_WINDOW_NONE};
            }
            out.frameWindow = top;
            if (top == window) {
                out.frameWindowGeometry = out.client;
            } else if (!hasExtents || (needs & needFrameWindow)) {
                const auto outer = take<xcb_get_geometry_reply_t>(x_, xcb_get_geometry(connection, top),
                                                                  xcb_get_geometry_reply);
                if (outer)
                    out.frameWindowGeometry = Frame{static_cast<double>(outer->x), static_cast<double>(outer->y),
                                                    static_cast<double>(outer->width) + 2.0 * outer->border_width,
                                                    static_cast<double>(outer->height) + 2.0 * outer->border_width};
            }
            const Frame& c = *out.client;
            out.extentsSet = hasExtents;
            if (hasExtents) {
                out.insets = {static_cast<double>(frame.left), static_cast<double>(frame.right),
                              static_cast<double>(frame.top), static_cast<double>(frame.bottom)};
            } else if (top != window && out.frameWindowGeometry) {
                // No extents, but a frame window: the decorations are what it holds around the client.
                const Frame& f = *out.frameWindowGeometry;
                out.insets = {c.x - f.x, f.x + f.width - c.x - c.width, c.y - f.y, f.y + f.height - c.y - c.height};
            }
            const Insets& i = out.insets;
            out.frame = Frame{c.x - i.left, c.y - i.top, c.width + i.left + i.right, c.height + i.top + i.bottom};
            if (!hasExtents && top != window && !out.frameWindowGeometry) out.frame.reset();
        }
    }
    if (needs & needState) {
        xcb_ewmh_get_atoms_reply_t atoms{};
        if (x_.arrived(state) && xcb_ewmh_get_wm_state_reply(ewmh, state, &atoms, nullptr)) {
            const auto has = [&](xcb_atom_t atom) {
                return std::find(atoms.atoms, atoms.atoms + atoms.atoms_len, atom) != atoms.atoms + atoms.atoms_len;
            };
            out.fullscreen = has(ewmh->_NET_WM_STATE_FULLSCREEN);
            out.hidden = has(ewmh->_NET_WM_STATE_HIDDEN);
            out.maximizedVertically = has(ewmh->_NET_WM_STATE_MAXIMIZED_VERT);
            out.maximizedHorizontally = has(ewmh->_NET_WM_STATE_MAXIMIZED_HORZ);
            xcb_ewmh_get_atoms_reply_wipe(&atoms);
        } else if (!xcb_connection_has_error(connection) && !x_.stalled()) {
            // A window without the property is in no state at all; a
            // vanished window fails with the frame.
            out.fullscreen = false;
            out.hidden = false;
        }
    }
    if (needs & needTitle) {
        xcb_ewmh_get_utf8_strings_reply_t name{};
        xcb_icccm_get_text_property_reply_t text{};
        const bool net = x_.arrived(netName) && xcb_ewmh_get_wm_name_reply(ewmh, netName, &name, nullptr) != 0;
        const bool icccm = x_.arrived(wmName) && xcb_icccm_get_wm_name_reply(connection, wmName, &text, nullptr) != 0;
        if (net) {
            out.title = propertyText(name.strings, name.strings_len);
        } else if (icccm) {
            // Any other type (UTF8_STRING) is taken as UTF-8.
            out.title = text.encoding == XCB_ATOM_STRING ? fromLatin1(text.name, text.name_len)
                                                         : propertyText(text.name, text.name_len);
        }
        if (net) xcb_ewmh_get_utf8_strings_reply_wipe(&name);
        if (icccm) xcb_icccm_get_text_property_reply_wipe(&text);
    }
    if (needs & needPlace) {
        std::uint32_t on = 0;
        if (x_.arrived(desktop) && xcb_ewmh_get_wm_desktop_reply(ewmh, desktop, &on, nullptr)) out.desktop = on;
        const auto attrs = take<xcb_get_window_attributes_reply_t>(x_, attributes,
                                                                   xcb_get_window_attributes_reply);
        out.mapped = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    return out;
}

void Ewmh::watch(xcb_window_t window, xcb_window_t frameWindow) {
    x_.select(x_.root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    x_.select(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
    if (frameWindow != XCB_WINDOW_NONE && frameWindow != window)
        x_.select(frameWindow, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
}

template <class Done>
bool Ewmh::settle(xcb_window_t window, unsigned needs, Clock::duration limit, Clock::duration quiet, Done done) {
    xcb_ewmh_connection_t* const ewmh = x_.ewmh();
    const auto start = Clock::now();
    const auto deadline = start + limit;
    WindowFacts last = facts(window, needs);
    if (!last.frame) return false;
    watch(window, last.frameWindow);
    bool held = false;
    auto lastChange = start;
    for (;;) {
        const auto gap = std::max(quiet, (lastChange - start) / 2);
        const Event event = x_.nextEvent(held ? std::min(deadline, lastChange + gap) : deadline);
        if (!event) {
            if (!x_.usable()) return false;
            const auto now = Clock::now();
            if (held && now >= lastChange + gap) return true;
            if (now >= deadline) return held;
            continue;
        }
        bool relevant = false;
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event.get());
            relevant = e->window == window || e->window == last.frameWindow;
            break;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_DESTROY_NOTIFY:
            relevant = true;
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            const xcb_atom_t a = e->atom;
            relevant = (e->window == window && (a == ewmh->_NET_WM_STATE || a == ewmh->_NET_FRAME_EXTENTS ||
                                                a == ewmh->_NET_WM_DESKTOP)) ||
                       (e->window == x_.root() && (a == ewmh->_NET_ACTIVE_WINDOW || a == ewmh->_NET_DESKTOP_VIEWPORT ||
                                                   a == ewmh->_NET_CURRENT_DESKTOP));
            break;
        }
        default:
            break;
        }
        if (!relevant) continue;
        WindowFacts now = facts(window, needs);
        if (!now.frame) return false;
        if (now.frameWindow != last.frameWindow) watch(window, now.frameWindow);
        const bool changed = shape(now) != shape(last);
        last = std::move(now);
        if (!done(last)) {
            held = false;
            continue;
        }
        if (!held || changed) lastChange = Clock::now();
        held = true;
    }
}

std::optional<std::uint32_t> Ewmh::currentDesktop() {
    std::uint32_t current = 0;
    const auto cookie = xcb_ewmh_get_current_desktop(x_.ewmh(), x_.screen());
    if (!x_.arrived(cookie) || !xcb_ewmh_get_current_desktop_reply(x_.ewmh(), cookie, &current, nullptr))
        return std::nullopt;
    return current;
}

// A frame at the target's position whose size is below the target's by less
// than the window's resize increments: a window manager that rounds to them
// would leave it as it is, and would say nothing.
bool Ewmh::alreadyThere(xcb_window_t window, const Frame& frame, const Frame& target) {
    if (frame.x != target.x || frame.y != target.y) return false;
    xcb_size_hints_t hints{};
    const auto cookie = xcb_icccm_get_wm_normal_hints(x_.xcb(), window);
    if (!x_.arrived(cookie) || !xcb_icccm_get_wm_normal_hints_reply(x_.xcb(), cookie, &hints, nullptr) ||
        !(hints.flags & XCB_ICCCM_SIZE_HINT_P_RESIZE_INC))
        return false;
    const double dw = target.width - frame.width;
    const double dh = target.height - frame.height;
    return dw >= 0 && dh >= 0 && dw < std::max(1, hints.width_inc) && dh < std::max(1, hints.height_inc);
}

void Ewmh::sendMoveResize(xcb_window_t window, xcb_gravity_t gravity, std::int32_t x, std::int32_t y,
                          std::uint32_t width, std::uint32_t height) {
    // The message carries the signed position as 32-bit fields.
    xcb_ewmh_request_moveresize_window(
        x_.ewmh(), x_.screen(), window, gravity, pagerSource,
        static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(
            XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y | XCB_EWMH_MOVERESIZE_WINDOW_WIDTH |
            XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT),
        static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), width, height);
    xcb_flush(x_.xcb());
}

bool Ewmh::place(xcb_window_t window, const Frame& target) {
    constexpr unsigned all = needFrameWindow | needState | needPlace;
    WindowFacts now = facts(window, all);
    if (!now.frame) return false;
    // X positions are signed 16-bit, sizes unsigned 16-bit: a frame beyond
    // them is refused before anything is written.
    constexpr double lowest = std::numeric_limits<std::int16_t>::min();
    constexpr double highest = std::numeric_limits<std::int16_t>::max();
    constexpr double widest = std::numeric_limits<std::uint16_t>::max();
    const Frame asked{std::round(target.x), std::round(target.y), std::round(target.width), std::round(target.height)};
    const auto clientWidth = [&](const Insets& i) { return asked.width - i.left - i.right; };
    const auto clientHeight = [&](const Insets& i) { return asked.height - i.top - i.bottom; };
    const auto holdable = [&](const Insets& i) {
        return fits(asked.x, lowest, highest) && fits(asked.y, lowest, highest) &&
               fits(asked.x + i.left, lowest, highest) && fits(asked.y + i.top, lowest, highest) &&
               fits(clientWidth(i), 1, widest) && fits(clientHeight(i), 1, widest) && asked.width <= widest &&
               asked.height <= widest;
    };
    if (!holdable(now.insets)) return false;
    watch(window, now.frameWindow);
    if (!running()) {
        // Nobody frames the window: where the frame is asked, as far as the
        // extents it still has say, and the server applies it at once.
        const Frame before = *now.frame;
        if (before == asked) return true;
        const std::uint32_t values[] = {
            static_cast<std::uint32_t>(static_cast<std::int32_t>(asked.x + now.insets.left)),
            static_cast<std::uint32_t>(static_cast<std::int32_t>(asked.y + now.insets.top)),
            static_cast<std::uint32_t>(clientWidth(now.insets)), static_cast<std::uint32_t>(clientHeight(now.insets))};
        xcb_configure_window(x_.xcb(), window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(x_.xcb());
        return settle(window, all, applyWait, applyQuiet, [&](const WindowFacts& f) { return f.frame != before; });
    }

    // On the current desktop, and shown: a window manager moves no window it
    // does not show, or moves it only once it comes back.
    const auto current = currentDesktop();
    if (now.desktop && *now.desktop != allDesktops && current && *now.desktop != *current) {
        xcb_ewmh_request_change_wm_desktop(x_.ewmh(), x_.screen(), window, *current, pagerSource);
        xcb_flush(x_.xcb());
        settle(window, all, stateWait, stateQuiet, [&](const WindowFacts& f) { return f.desktop == current; });
        now = facts(window, all);
    }
    if (now.hidden.value_or(false) || !now.mapped) {
        const auto resting = placing(now);
        xcb_ewmh_request_change_active_window(x_.ewmh(), x_.screen(), window, pagerSource, XCB_CURRENT_TIME,
                                              XCB_WINDOW_NONE);
        xcb_flush(x_.xcb());
        settle(window, all, stateWait, stateQuiet, [&](const WindowFacts& f) {
            return f.mapped && !f.hidden.value_or(false) && (!resting || placing(f) == resting);
        });
        now = facts(window, all);
    }
    // Brought out, the window may have other extents.
    if (!now.frame || !holdable(now.insets)) return false;

    // Back into the maximized state it was taken out of, at the frame it had.
    if (const auto was = maximized_.find(window); was != maximized_.end() && was->second.frame == asked &&
                                                  !now.maximizedVertically && !now.maximizedHorizontally) {
        const Maximized m = was->second;
        maximized_.erase(was);
        const Frame before = *now.frame;
        xcb_ewmh_request_change_wm_state(x_.ewmh(), x_.screen(), window, XCB_EWMH_WM_STATE_ADD,
                                         m.vertically ? x_.ewmh()->_NET_WM_STATE_MAXIMIZED_VERT : xcb_atom_t{XCB_ATOM_NONE},
                                         m.horizontally ? x_.ewmh()->_NET_WM_STATE_MAXIMIZED_HORZ : xcb_atom_t{XCB_ATOM_NONE},
                                         pagerSource);
        xcb_flush(x_.xcb());
        return settle(window, all, stateWait, stateQuiet, [&](const WindowFacts& f) {
            return f.maximizedVertically == m.vertically && f.maximizedHorizontally == m.horizontally &&
                   f.frame != before;
        });
    }
    // Maximized windows refuse moves: out of that state first.
    if (now.maximizedVertically || now.maximizedHorizontally) {
        const Frame before = *now.frame;
        maximized_[window] = {before, now.maximizedVertically, now.maximizedHorizontally};
        xcb_ewmh_request_change_wm_state(x_.ewmh(), x_.screen(), window, XCB_EWMH_WM_STATE_REMOVE,
                                         x_.ewmh()->_NET_WM_STATE_MAXIMIZED_VERT,
                                         x_.ewmh()->_NET_WM_STATE_MAXIMIZED_HORZ, pagerSource);
        xcb_flush(x_.xcb());
        settle(window, all, stateWait, stateQuiet, [&](const WindowFacts& f) {
            return !f.maximizedVertically && !f.maximizedHorizontally && f.frame != before;
        });
        now = facts(window, all);
        if (!now.frame || !holdable(now.insets)) return false;
    }

    const Frame before = *now.frame;
    if (before == asked || alreadyThere(window, before, asked)) return true;
    const auto resting = placing(now);
    // Applied once the frame changed and the client sits in its frame window
    // as before the write: the window manager is not between two steps.
    const auto applied = [&](const WindowFacts& f) {
        return f.frame != before && (!resting || placing(f) == resting);
    };
    // The frame's top-left by the north-west gravity where the window
    // manager tells its extents; without them (i3) the position is taken as
    // the client's, and one more write corrects a frame that still ends off.
    const bool frameKnown = now.extentsSet || now.frameWindow == window;
    auto x = static_cast<std::int32_t>(asked.x + (frameKnown ? 0 : now.insets.left));
    auto y = static_cast<std::int32_t>(asked.y + (frameKnown ? 0 : now.insets.top));
    const auto width = static_cast<std::uint32_t>(clientWidth(now.insets));
    const auto height = static_cast<std::uint32_t>(clientHeight(now.insets));
    sendMoveResize(window, XCB_GRAVITY_NORTH_WEST, x, y, width, height);
    if (settle(window, all, applyWait, applyQuiet, applied)) {
        if (frameKnown) return true;
        const WindowFacts landed = facts(window, all);
        if (!landed.frame || (landed.frame->x == asked.x && landed.frame->y == asked.y)) return true;
        const Frame off = *landed.frame;
        x += static_cast<std::int32_t>(asked.x - off.x);
        y += static_cast<std::int32_t>(asked.y - off.y);
        sendMoveResize(window, XCB_GRAVITY_NORTH_WEST, x, y, width, height);
        settle(window, all, applyWait, applyQuiet, [&](const WindowFacts& f) { return f.frame != off; });
        return true;
    }
    // Some window managers take only the client's own request (ICCCM), with
    // the same position and the client's size.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), width, height};
    xcb_configure_window(x_.xcb(), window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(x_.xcb());
    return settle(window, all, applyWait, applyQuiet, applied);
}

void Ewmh::setFullScreen(xcb_window_t window, bool on) {
    xcb_ewmh_request_change_wm_state(x_.ewmh(), x_.screen(), window,
                                     on ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
                                     x_.ewmh()->_NET_WM_STATE_FULLSCREEN, XCB_ATOM_NONE, pagerSource);
    xcb_flush(x_.xcb());
    settle(window, needFrameWindow | needState, stateWait, stateQuiet,
           [&](const WindowFacts& f) { return f.fullscreen == on; });
}

bool Ewmh::raise(xcb_window_t window) {
    const WindowFacts now = facts(window, needFrame);
    if (!now.frame) return false;
    const auto current = activeWindow();
    if (current == window) return true;
    // Watched before the request, so that no notification goes by unseen.
    watch(window, now.frameWindow);
    xcb_ewmh_request_change_active_window(x_.ewmh(), x_.screen(), window, pagerSource, XCB_CURRENT_TIME,
                                          current.value_or(XCB_WINDOW_NONE));
    xcb_flush(x_.xcb());
    // Activating can move the window (a page of the desktop flips to it):
    // the wait lasts until the frame stays.
    settle(window, needFrameWindow | needState | needPlace, stateWait, applyQuiet,
           [&](const WindowFacts&) { return activeWindow() == window; });
    return true;
}

void Ewmh::toCurrentDesktop(xcb_window_t window) {
    constexpr std::uint32_t everyDesktop = 0xFFFFFFFF;
    const auto onCookie = xcb_ewmh_get_wm_desktop(x_.ewmh(), window);
    const auto current = currentDesktop();
    std::uint32_t on = 0;
    if (!x_.arrived(onCookie) || !xcb_ewmh_get_wm_desktop_reply(x_.ewmh(), onCookie, &on, nullptr) || !current ||
        on == *current ||
        on == everyDesktop)
        return;
    // The window manager takes this before the activation sent after it.
    xcb_ewmh_request_change_wm_desktop(x_.ewmh(), x_.screen(), window, *current, pagerSource);
    xcb_flush(x_.xcb());
}

}  // namespace axb::x11
