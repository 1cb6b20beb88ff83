#include "platform/x11/monitors.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <xcb/randr.h>
#include <xcb/xinerama.h>

namespace axb::x11 {

std::vector<Display> monitorsOf(Connection& x) {
    std::vector<Display> out;
    std::vector<std::pair<Frame, bool>> monitors;  // frame, primary
    const auto xinerama =
        take<xcb_xinerama_is_active_reply_t>(x.xcb(), xcb_xinerama_is_active(x.xcb()), xcb_xinerama_is_active_reply);
    if (xinerama && xinerama->state) {
        const auto heads = take<xcb_xinerama_query_screens_reply_t>(x.xcb(), xcb_xinerama_query_screens(x.xcb()),
                                                                    xcb_xinerama_query_screens_reply);
        if (heads) {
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
        const auto randr = take<xcb_randr_get_monitors_reply_t>(
            x.xcb(), xcb_randr_get_monitors(x.xcb(), x.root(), 1), xcb_randr_get_monitors_reply);
        if (randr) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(randr.reply); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                monitors.push_back({{static_cast<double>(it.data->x), static_cast<double>(it.data->y),
                                     static_cast<double>(it.data->width), static_cast<double>(it.data->height)},
                                    it.data->primary != 0});
            }
        }
    }
    std::stable_partition(monitors.begin(), monitors.end(), [](const auto& m) { return m.second; });
    // The work area of the current desktop, cut to each monitor.
    std::optional<Frame> work;
    std::uint32_t current = 0;
    xcb_ewmh_get_current_desktop_reply(x.ewmh(), xcb_ewmh_get_current_desktop(x.ewmh(), x.screen()), &current, nullptr);
    xcb_ewmh_get_workarea_reply_t area{};
    if (xcb_ewmh_get_workarea_reply(x.ewmh(), xcb_ewmh_get_workarea(x.ewmh(), x.screen()), &area, nullptr)) {
        if (area.workarea_len > 0) {
            const auto& g = area.workarea[std::min<std::uint32_t>(current, area.workarea_len - 1)];
            work = Frame{static_cast<double>(g.x), static_cast<double>(g.y), static_cast<double>(g.width),
                         static_cast<double>(g.height)};
        }
        xcb_ewmh_get_workarea_reply_wipe(&area);
    }
    for (const auto& [frame, primary] : monitors) {
        Frame visible = frame;
        if (work) {
            const double left = std::max(frame.x, work->x);
            const double top = std::max(frame.y, work->y);
            const double right = std::min(frame.x + frame.width, work->x + work->width);
            const double bottom = std::min(frame.y + frame.height, work->y + work->height);
            if (right > left && bottom > top) visible = {left, top, right - left, bottom - top};
        }
        out.push_back({frame, visible});
    }
    return out;
}

}  // namespace axb::x11
