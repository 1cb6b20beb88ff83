/*
 * Builds the display list in three stages: monitor rectangles from Xinerama or RandR, an ordering
 * that brings the primary forward, and a visible rectangle for each monitor. The visible part is
 * the overlap with the window manager's work area when one is published; only otherwise are the
 * windows' struts gathered and cut away. Nothing is kept between calls, so every call asks the
 * server again. A reply that fails to come narrows the result instead of ending the call: without
 * monitors the list is empty, without work area or struts a monitor counts as wholly visible.
 */
#include "platform/x11/monitors.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <xcb/randr.h>
#include <xcb/xinerama.h>

namespace axb::x11 {
namespace {

// The space a dock or panel reserves at the screen's edges, as
// _NET_WM_STRUT_PARTIAL gives it: the depth at each edge and the stretch of
// that edge it covers.
struct Strut {
    double left = 0, right = 0, top = 0, bottom = 0;
    // Both ends belong to the stretch: one over the full width of a 1920 pixel screen runs from 0
    // to 1919.
    double leftFrom = 0, leftTo = 0, rightFrom = 0, rightTo = 0;
    double topFrom = 0, topTo = 0, bottomFrom = 0, bottomTo = 0;
};

// The struts of the shown windows: the root's children and the managed
// clients (docks are often reparented), every request sent before the first
// reply is read.
std::vector<Strut> strutsOf(Connection& x) {
    xcb_connection_t* const c = x.xcb();
    std::vector<xcb_window_t> windows;
    const auto tree = take<xcb_query_tree_reply_t>(x, xcb_query_tree(c, x.root()), xcb_query_tree_reply);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.reply);
        windows.assign(children, children + xcb_query_tree_children_length(tree.reply));
    }
    // A managed client that is not reparented is also a child of the root and so is listed twice.
    // Its strut then comes out twice, which changes nothing, since cut() takes the deepest strut
    // and does not add them up.
    xcb_ewmh_get_windows_reply_t clients{};
    const auto list = xcb_ewmh_get_client_list(x.ewmh(), x.screen());
    if (x.arrived(list) && xcb_ewmh_get_windows_reply(x.ewmh(), list, &clients, nullptr)) {
        windows.insert(windows.end(), clients.windows, clients.windows + clients.windows_len);
        // The wipe frees the reply that clients.windows points into, so the ids have to be copied
        // before it.
        xcb_ewmh_get_windows_reply_wipe(&clients);
    }
    struct Asked {
        xcb_get_property_cookie_t partial, whole;
        xcb_get_window_attributes_cookie_t attributes;
    };
    std::vector<Asked> asked;
    asked.reserve(windows.size());
    // Three requests for each window: 40 windows queue 120 requests here, and waiting starts only
    // in the loop that reads them.
    for (const xcb_window_t w : windows)
        asked.push_back({xcb_ewmh_get_wm_strut_partial(x.ewmh(), w), xcb_ewmh_get_wm_strut(x.ewmh(), w),
                         xcb_get_window_attributes(c, w)});
    std::vector<Strut> out;
    const auto setup = xcb_setup_roots_iterator(xcb_get_setup(c));
    const double width = setup.rem ? setup.data->width_in_pixels : 0;
    const double height = setup.rem ? setup.data->height_in_pixels : 0;
    for (Asked& a : asked) {
        xcb_ewmh_wm_strut_partial_t partial{};
        xcb_ewmh_get_extents_reply_t whole{};
        const bool hasPartial =
            x.arrived(a.partial) && xcb_ewmh_get_wm_strut_partial_reply(x.ewmh(), a.partial, &partial, nullptr) != 0;
        const bool hasWhole = x.arrived(a.whole) && xcb_ewmh_get_wm_strut_reply(x.ewmh(), a.whole, &whole, nullptr) != 0;
        const auto attributes =
            take<xcb_get_window_attributes_reply_t>(x, a.attributes, xcb_get_window_attributes_reply);
        // A window that is unmapped, or whose parent is, reserves nothing; one destroyed since the
        // listing has no attributes. The test stands after the strut replies are asked for,
        // because xcb keeps an unclaimed reply queued.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        if (hasPartial) {
            out.push_back({static_cast<double>(partial.left), static_cast<double>(partial.right),
                           static_cast<double>(partial.top), static_cast<double>(partial.bottom),
                           static_cast<double>(partial.left_start_y), static_cast<double>(partial.left_end_y),
                           static_cast<double>(partial.right_start_y), static_cast<double>(partial.right_end_y),
                           static_cast<double>(partial.top_start_x), static_cast<double>(partial.top_end_x),
                           static_cast<double>(partial.bottom_start_x), static_cast<double>(partial.bottom_end_x)});
        } else if (hasWhole) {
            // The older property reserves the whole length of each edge.
            out.push_back({static_cast<double>(whole.left), static_cast<double>(whole.right),
                           static_cast<double>(whole.top), static_cast<double>(whole.bottom), 0, height - 1, 0,
                           height - 1, 0, width - 1, 0, width - 1});
        }
    }
    return out;
}

// The monitor less what the struts reserve of it. A strut is measured from
// the screen's edge, and takes from a monitor only along the stretch it covers.
Frame cut(const Frame& monitor, const std::vector<Strut>& struts, Connection& x) {
    const auto setup = xcb_setup_roots_iterator(xcb_get_setup(x.xcb()));
    const double screenWidth = setup.rem ? setup.data->width_in_pixels : 0;
    const double screenHeight = setup.rem ? setup.data->height_in_pixels : 0;
    double left = monitor.x, top = monitor.y;
    double right = monitor.x + monitor.width, bottom = monitor.y + monitor.height;
    // The strut's end is inclusive, the monitor's is not. A stretch from 0 to 1919 touches a
    // monitor starting at 0, but not its neighbour starting at 1920, because 1919 >= 1920 fails.
    const auto along = [](double from, double to, double start, double length) {
        return from < start + length && to >= start;
    };
    // Struts on one edge do not add up: depths of 30 and 50 leave an edge at 50. Since depths
    // count from the screen's edge, a left strut of 60 leaves a monitor starting at 1920 alone, as
    // max(1920, 60) is 1920.
    for (const Strut& s : struts) {
        if (s.left > 0 && along(s.leftFrom, s.leftTo, monitor.y, monitor.height)) left = std::max(left, s.left);
        // On a screen 3840 wide a right strut of 60 gives 3780: a monitor ending at 3840 shrinks
        // to that, one ending at 1920 keeps its edge.
        if (s.right > 0 && along(s.rightFrom, s.rightTo, monitor.y, monitor.height))
            right = std::min(right, screenWidth - s.right);
        if (s.top > 0 && along(s.topFrom, s.topTo, monitor.x, monitor.width)) top = std::max(top, s.top);
        if (s.bottom > 0 && along(s.bottomFrom, s.bottomTo, monitor.x, monitor.width))
            bottom = std::min(bottom, screenHeight - s.bottom);
    }
    // A strut may swallow a monitor whole: a left one 1980 deep, meant for the second monitor,
    // puts left past the first one's right edge of 1920. The monitor is then returned uncut, so
    // the result never has a zero or negative size.
    if (right <= left || bottom <= top) return monitor;
    return {left, top, right - left, bottom - top};
}

}  // namespace

std::vector<Display> monitorsOf(Connection& x) {
    std::vector<Display> out;
    std::vector<std::pair<Frame, bool>> monitors;  // frame, primary
    const auto xinerama =
        take<xcb_xinerama_is_active_reply_t>(x, xcb_xinerama_is_active(x.xcb()), xcb_xinerama_is_active_reply);
    if (xinerama && xinerama->state) {
        const auto heads = take<xcb_xinerama_query_screens_reply_t>(x, xcb_xinerama_query_screens(x.xcb()),
                                                                    xcb_xinerama_query_screens_reply);
        if (heads) {
            // Xinerama's head list carries no primary flag, so the first head stands for the
            // primary.
            bool first = true;
            for (auto it = xcb_xinerama_query_screens_screen_info_iterator(heads.reply); it.rem;
                 xcb_xinerama_screen_info_next(&it)) {
                monitors.push_back({{static_cast<double>(it.data->x_org), static_cast<double>(it.data->y_org),
                                     static_cast<double>(it.data->width), static_cast<double>(it.data->height)},
                                    first});
                first = false;
            }
        }
    } else {
        // The argument 1 limits the reply to active monitors.
        const auto randr = take<xcb_randr_get_monitors_reply_t>(
            x, xcb_randr_get_monitors(x.xcb(), x.root(), 1), xcb_randr_get_monitors_reply);
        if (randr) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(randr.reply); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                monitors.push_back({{static_cast<double>(it.data->x), static_cast<double>(it.data->y),
                                     static_cast<double>(it.data->width), static_cast<double>(it.data->height)},
                                    it.data->primary != 0});
            }
        }
    }
    // Stable, so the others keep the server's order: B, A, C with A primary becomes A, B, C.
    std::stable_partition(monitors.begin(), monitors.end(), [](const auto& m) { return m.second; });
    // The work area of the current desktop, cut to each monitor; without
    // one, the docks' struts cut from each.
    std::optional<Frame> work;
    std::uint32_t current = 0;
    const auto desktop = xcb_ewmh_get_current_desktop(x.ewmh(), x.screen());
    if (x.arrived(desktop)) xcb_ewmh_get_current_desktop_reply(x.ewmh(), desktop, &current, nullptr);
    xcb_ewmh_get_workarea_reply_t area{};
    const auto workarea = xcb_ewmh_get_workarea(x.ewmh(), x.screen());
    if (x.arrived(workarea) && xcb_ewmh_get_workarea_reply(x.ewmh(), workarea, &area, nullptr)) {
        if (area.workarea_len > 0) {
            // A window manager may publish fewer areas than desktops, so the index is held to the
            // last one: desktop 3 with two areas uses entry 1. With no current desktop known it
            // stays 0. The reference points into the reply and must not be used after the wipe.
            const auto& g = area.workarea[std::min<std::uint32_t>(current, area.workarea_len - 1)];
            work = Frame{static_cast<double>(g.x), static_cast<double>(g.y), static_cast<double>(g.width),
                         static_cast<double>(g.height)};
        }
        xcb_ewmh_get_workarea_reply_wipe(&area);
    }
    const auto reserved = work ? std::vector<Strut>{} : strutsOf(x);
    for (const auto& [frame, primary] : monitors) {
        Frame visible = frame;
        if (work) {
            const double left = std::max(frame.x, work->x);
            const double top = std::max(frame.y, work->y);
            const double right = std::min(frame.x + frame.width, work->x + work->width);
            const double bottom = std::min(frame.y + frame.height, work->y + work->height);
            // A work area of 3840x1050 at (0, 30) leaves a 1920x1080 monitor at (1920, 0) visible
            // as 1920x1050 at (1920, 30). A monitor the work area does not overlap stays wholly
            // visible.
            if (right > left && bottom > top) visible = {left, top, right - left, bottom - top};
        } else {
            visible = cut(frame, reserved, x);
        }
        out.push_back({frame, visible});
    }
    return out;
}

}  // namespace axb::x11
