#include "platform/x11/desktop.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xinerama.h>

namespace axb::x11 {
namespace {

// How long a write waits for the window manager to apply it, at most.
constexpr auto applyWait = std::chrono::milliseconds(200);
constexpr auto applyPoll = std::chrono::microseconds(500);
// EWMH source indication: a pager, so that window managers honour the request.
constexpr int pagerSource = 2;

struct XElement final : ElementHandle {
    XElement(std::int32_t p, xcb_window_t w) : pid(p), window(w) {}
    std::int32_t pid;
    xcb_window_t window;  // XCB_WINDOW_NONE for an application element
    mutable double timeout = 6;
};

const XElement* handleOf(const Element& element) { return dynamic_cast<const XElement*>(element.handle()); }

// A reply that frees itself; null when the request failed (its error is freed too).
template <class T>
struct Reply {
    T* reply = nullptr;
    explicit Reply(T* r) : reply(r) {}
    ~Reply() { std::free(reply); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

template <class T, class Cookie, class Fetch>
Reply<T> take(xcb_connection_t* c, Cookie cookie, Fetch fetch) {
    xcb_generic_error_t* error = nullptr;
    T* reply = fetch(c, cookie, &error);
    std::free(error);
    return Reply<T>(reply);
}

// What one batch of requests tells about a client window.
struct WindowFacts {
    std::optional<Frame> frame;
    xcb_ewmh_get_extents_reply_t extents{};  // of the frame; zero without decorations
    std::optional<bool> fullscreen;
    std::optional<bool> hidden;
    std::optional<std::string> title;
};

enum Need : unsigned { needFrame = 1, needState = 2, needTitle = 4 };

unsigned needsOf(std::string_view name) {
    if (name == "AXPosition" || name == "AXSize") return needFrame;
    if (name == "AXFullScreen" || name == "AXMinimized") return needState;
    if (name == "AXTitle") return needTitle;
    return 0;
}

std::string fromProperty(const char* data, std::uint32_t length) { return std::string(data, length); }

}  // namespace

struct Desktop::X {
    xcb_connection_t* connection = nullptr;
    xcb_ewmh_connection_t ewmh{};
    bool ewmhReady = false;
    int screenNumber = 0;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::map<xcb_window_t, std::int32_t> pids;  // a window's owner never changes
    std::map<xcb_window_t, std::optional<std::string>> identities;  // set before a window is mapped
    xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
    std::mt19937_64 generator{std::random_device{}()};

    bool usable() const { return connection && ewmhReady && !xcb_connection_has_error(connection); }

    // Events and errors of requests without replies are never looked at: drop them.
    void drain() const {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
    }

    std::vector<xcb_window_t> windows(bool stacking) {
        std::vector<xcb_window_t> out;
        xcb_ewmh_get_windows_reply_t list{};
        const auto cookie = stacking ? xcb_ewmh_get_client_list_stacking(&ewmh, screenNumber)
                                     : xcb_ewmh_get_client_list(&ewmh, screenNumber);
        if (!xcb_ewmh_get_windows_reply(&ewmh, cookie, &list, nullptr)) return out;
        out.assign(list.windows, list.windows + list.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&list);
        return out;
    }

    std::optional<std::int32_t> pidOf(xcb_window_t window) {
        if (const auto known = pids.find(window); known != pids.end()) return known->second;
        std::uint32_t pid = 0;
        if (!xcb_ewmh_get_wm_pid_reply(&ewmh, xcb_ewmh_get_wm_pid(&ewmh, window), &pid, nullptr) || pid == 0) {
            // Clients that do not say: the X-Resource extension knows local ones.
            xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            const auto ids = take<xcb_res_query_client_ids_reply_t>(
                connection, xcb_res_query_client_ids(connection, 1, &spec), xcb_res_query_client_ids_reply);
            if (ids) {
                for (auto it = xcb_res_query_client_ids_ids_iterator(ids.reply); it.rem; xcb_res_client_id_value_next(&it)) {
                    if (it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID &&
                        xcb_res_client_id_value_value_length(it.data) >= 1) {
                        pid = *xcb_res_client_id_value_value(it.data);
                        break;
                    }
                }
            }
        }
        if (pid == 0 || pid > 0x7fffffffu) return std::nullopt;
        pids.emplace(window, static_cast<std::int32_t>(pid));
        return static_cast<std::int32_t>(pid);
    }

    std::optional<std::string> identityOf(xcb_window_t window) {
        if (const auto known = identities.find(window); known != identities.end()) return known->second;
        auto identity = readIdentity(window);
        if (!xcb_connection_has_error(connection)) identities.emplace(window, identity);
        return identity;
    }

    // _GTK_APPLICATION_ID when set, else the class part of WM_CLASS.
    std::optional<std::string> readIdentity(xcb_window_t window) {
        if (gtkApplicationId != XCB_ATOM_NONE) {
            const auto reply = take<xcb_get_property_reply_t>(
                connection,
                xcb_get_property(connection, 0, window, gtkApplicationId, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                xcb_get_property_reply);
            if (reply && reply->format == 8 && xcb_get_property_value_length(reply.reply) > 0)
                return fromProperty(static_cast<const char*>(xcb_get_property_value(reply.reply)),
                                    static_cast<std::uint32_t>(xcb_get_property_value_length(reply.reply)));
        }
        xcb_icccm_get_wm_class_reply_t wmClass{};
        if (!xcb_icccm_get_wm_class_reply(connection, xcb_icccm_get_wm_class(connection, window), &wmClass, nullptr))
            return std::nullopt;
        std::optional<std::string> identity;
        if (wmClass.class_name) identity = wmClass.class_name;
        xcb_icccm_get_wm_class_reply_wipe(&wmClass);
        return identity;
    }

    // Every request the needs ask for is sent before any reply is read: one
    // round trip to the server for the batch.
    WindowFacts facts(xcb_window_t window, unsigned needs) {
        WindowFacts out;
        xcb_translate_coordinates_cookie_t position{};
        xcb_get_geometry_cookie_t geometry{};
        xcb_get_property_cookie_t extents{};
        xcb_get_property_cookie_t state{};
        xcb_get_property_cookie_t netName{};
        xcb_get_property_cookie_t wmName{};
        if (needs & needFrame) {
            position = xcb_translate_coordinates(connection, window, root, 0, 0);
            geometry = xcb_get_geometry(connection, window);
            extents = xcb_ewmh_get_frame_extents(&ewmh, window);
        }
        if (needs & needState) state = xcb_ewmh_get_wm_state(&ewmh, window);
        if (needs & needTitle) {
            netName = xcb_ewmh_get_wm_name(&ewmh, window);
            wmName = xcb_icccm_get_wm_name(connection, window);
        }
        if (needs & needFrame) {
            const auto at = take<xcb_translate_coordinates_reply_t>(connection, position, xcb_translate_coordinates_reply);
            const auto size = take<xcb_get_geometry_reply_t>(connection, geometry, xcb_get_geometry_reply);
            xcb_ewmh_get_extents_reply_t& frame = out.extents;
            if (!xcb_ewmh_get_frame_extents_reply(&ewmh, extents, &frame, nullptr)) frame = {};
            if (at && size)
                out.frame = Frame{static_cast<double>(at->dst_x) - frame.left, static_cast<double>(at->dst_y) - frame.top,
                                  static_cast<double>(size->width) + frame.left + frame.right,
                                  static_cast<double>(size->height) + frame.top + frame.bottom};
        }
        if (needs & needState) {
            xcb_ewmh_get_atoms_reply_t atoms{};
            if (xcb_ewmh_get_wm_state_reply(&ewmh, state, &atoms, nullptr)) {
                const auto has = [&](xcb_atom_t atom) {
                    return std::find(atoms.atoms, atoms.atoms + atoms.atoms_len, atom) != atoms.atoms + atoms.atoms_len;
                };
                out.fullscreen = has(ewmh._NET_WM_STATE_FULLSCREEN);
                out.hidden = has(ewmh._NET_WM_STATE_HIDDEN);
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
            const bool net = xcb_ewmh_get_wm_name_reply(&ewmh, netName, &name, nullptr) != 0;
            const bool icccm = xcb_icccm_get_wm_name_reply(connection, wmName, &text, nullptr) != 0;
            if (net) {
                out.title = fromProperty(name.strings, name.strings_len);
            } else if (icccm) {
                out.title = fromProperty(text.name, text.name_len);
            }
            if (net) xcb_ewmh_get_utf8_strings_reply_wipe(&name);
            if (icccm) xcb_icccm_get_text_property_reply_wipe(&text);
        }
        return out;
    }

    std::optional<xcb_window_t> activeWindow() {
        xcb_window_t active = XCB_WINDOW_NONE;
        if (!xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, screenNumber), &active,
                                              nullptr) ||
            active == XCB_WINDOW_NONE)
            return std::nullopt;
        return active;
    }

    // The application's client windows, front to back.
    std::vector<xcb_window_t> windowsOf(std::int32_t pid) {
        std::vector<xcb_window_t> out;
        const auto stacking = windows(true);
        for (auto it = stacking.rbegin(); it != stacking.rend(); ++it)
            if (pidOf(*it) == pid) out.push_back(*it);
        return out;
    }

    // Waits, at most applyWait, until the condition holds.
    template <class Condition>
    bool await(Condition done) {
        const auto deadline = std::chrono::steady_clock::now() + applyWait;
        for (;;) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline || !usable()) return false;
            std::this_thread::sleep_for(applyPoll);
        }
    }

    // The client size the window will take when asked for this one: its
    // minimum, and whole resize increments above its base size.
    std::pair<double, double> sizeTaken(xcb_window_t window, double width, double height) {
        xcb_size_hints_t hints{};
        if (!xcb_icccm_get_wm_normal_hints_reply(connection, xcb_icccm_get_wm_normal_hints(connection, window), &hints,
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

    bool moveResize(xcb_window_t window, unsigned flags, double x, double y, double width, double height) {
        const auto cookie = xcb_ewmh_request_moveresize_window(
            &ewmh, screenNumber, window, XCB_GRAVITY_NORTH_WEST, static_cast<xcb_ewmh_client_source_type_t>(pagerSource),
            static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(flags), static_cast<std::uint32_t>(x),
            static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        const bool sent = xcb_request_check(connection, cookie) == nullptr;
        xcb_flush(connection);
        return sent;
    }
};

Desktop::Desktop() : x_(std::make_unique<X>()) {
    xcb_connection_t* connection = xcb_connect(nullptr, &x_->screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    x_->connection = connection;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < x_->screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return;
    x_->root = screens.data->root;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &x_->ewmh);
    x_->ewmhReady = cookies && xcb_ewmh_init_atoms_replies(&x_->ewmh, cookies, nullptr) != 0;
    constexpr std::string_view gtk = "_GTK_APPLICATION_ID";
    const auto atom = take<xcb_intern_atom_reply_t>(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(gtk.size()), gtk.data()),
        xcb_intern_atom_reply);
    if (atom) x_->gtkApplicationId = atom->atom;
}

Desktop::~Desktop() {
    if (x_->ewmhReady) xcb_ewmh_connection_wipe(&x_->ewmh);
    if (x_->connection) xcb_disconnect(x_->connection);
}

bool Desktop::trusted() {
    if (!x_->usable()) return false;
    xcb_ewmh_get_atoms_reply_t supported{};
    if (!xcb_ewmh_get_supported_reply(&x_->ewmh, xcb_ewmh_get_supported(&x_->ewmh, x_->screenNumber), &supported,
                                      nullptr))
        return false;
    const auto has = [&](xcb_atom_t atom) {
        return std::find(supported.atoms, supported.atoms + supported.atoms_len, atom) !=
               supported.atoms + supported.atoms_len;
    };
    const bool ewmh = has(x_->ewmh._NET_CLIENT_LIST) && has(x_->ewmh._NET_MOVERESIZE_WINDOW);
    xcb_ewmh_get_atoms_reply_wipe(&supported);
    return ewmh;
}

Element Desktop::createApplication(std::int32_t pid) {
    return Element(std::make_shared<const XElement>(pid, XCB_WINDOW_NONE));
}

void Desktop::setMessagingTimeout(const Element& element, double seconds) {
    if (const XElement* handle = handleOf(element); handle && seconds > 0) handle->timeout = seconds;
}

std::optional<Value> Desktop::copyAttribute(const Element& element, std::string_view name) {
    return copyMany(element, {name}).front();
}

std::vector<std::optional<Value>> Desktop::copyMany(const Element& element,
                                                    const std::vector<std::string_view>& names) {
    timedOut_ = false;
    if (AccessibleTrees::holds(element)) {
        auto read = trees_.read(element, names);
        timedOut_ = trees_.timedOut();
        return read;
    }
    std::vector<std::optional<Value>> out(names.size());
    const XElement* handle = handleOf(element);
    if (!handle || !x_->usable()) return out;
    x_->drain();
    if (handle->window == XCB_WINDOW_NONE) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == "AXWindows") {
                ElementList list;
                for (const xcb_window_t w : x_->windowsOf(handle->pid))
                    list.push_back(Element(std::make_shared<const XElement>(handle->pid, w)));
                out[i] = std::move(list);
            } else if (names[i] == "AXFocusedWindow") {
                // The active window when this application owns it, else its topmost.
                const auto active = x_->activeWindow();
                if (active && x_->pidOf(*active) == handle->pid) {
                    out[i] = Element(std::make_shared<const XElement>(handle->pid, *active));
                } else if (const auto mine = x_->windowsOf(handle->pid); !mine.empty()) {
                    out[i] = Element(std::make_shared<const XElement>(handle->pid, mine.front()));
                }
            }
        }
        return out;
    }
    unsigned needs = 0;
    for (const auto name : names) needs |= needsOf(name);
    const bool children = std::find(names.begin(), names.end(), "AXChildren") != names.end();
    // The window's AT-SPI frame is told by its extents and name.
    if (children) needs |= needFrame | needTitle;
    const WindowFacts facts = x_->facts(handle->window, needs);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto name = names[i];
        if (name == "AXPosition" && facts.frame) out[i] = Point{facts.frame->x, facts.frame->y};
        if (name == "AXSize" && facts.frame) out[i] = Size{facts.frame->width, facts.frame->height};
        if (name == "AXFullScreen" && facts.fullscreen) out[i] = *facts.fullscreen;
        if (name == "AXMinimized" && facts.hidden) out[i] = *facts.hidden;
        if (name == "AXTitle" && facts.title) out[i] = *facts.title;
        if (name == "AXRole") out[i] = std::string("AXWindow");
    }
    if (children && facts.frame) {
        auto list = trees_.windowChildren(handle->pid, facts.frame, facts.title);
        timedOut_ = trees_.timedOut();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == "AXChildren" && list) out[i] = *list;
    }
    return out;
}

bool Desktop::setAttribute(const Element& element, std::string_view name, const Value& value) {
    timedOut_ = false;
    const XElement* handle = handleOf(element);
    if (!handle || handle->window == XCB_WINDOW_NONE || !x_->usable()) return false;
    x_->drain();
    const xcb_window_t window = handle->window;
    const WindowFacts before = x_->facts(window, needFrame);
    if (!before.frame) return false;
    const xcb_ewmh_get_extents_reply_t& extents = before.extents;
    if (name == "AXSize") {
        const Size* size = std::get_if<Size>(&value);
        if (!size) return false;
        const double width = size->width - extents.left - extents.right;
        const double height = size->height - extents.top - extents.bottom;
        if (!(width >= 1) || !(height >= 1)) return false;
        if (!x_->moveResize(window, XCB_EWMH_MOVERESIZE_WINDOW_WIDTH | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT, 0, 0, width,
                            height))
            return false;
        // Applied once the window has the size its hints make of the one asked.
        const auto [takenWidth, takenHeight] = x_->sizeTaken(window, width, height);
        const double frameWidth = takenWidth + extents.left + extents.right;
        const double frameHeight = takenHeight + extents.top + extents.bottom;
        x_->await([&] {
            const auto now = x_->facts(window, needFrame).frame;
            return !now || (now->width == frameWidth && now->height == frameHeight);
        });
        return true;
    }
    if (name == "AXPosition") {
        const Point* point = std::get_if<Point>(&value);
        if (!point) return false;
        if (!x_->moveResize(window, XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y, point->x, point->y, 0,
                            0))
            return false;
        x_->await([&] {
            const auto now = x_->facts(window, needFrame).frame;
            return !now || (now->x == point->x && now->y == point->y);
        });
        return true;
    }
    if (name == "AXFullScreen") {
        const bool* on = std::get_if<bool>(&value);
        if (!on) return false;
        xcb_ewmh_request_change_wm_state(&x_->ewmh, x_->screenNumber, window,
                                         *on ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
                                         x_->ewmh._NET_WM_STATE_FULLSCREEN, XCB_ATOM_NONE,
                                         static_cast<xcb_ewmh_client_source_type_t>(pagerSource));
        xcb_flush(x_->connection);
        x_->await([&] {
            const auto state = x_->facts(window, needState).fullscreen;
            return !state || *state == *on;
        });
        return true;
    }
    return false;
}

bool Desktop::performAction(const Element& element, std::string_view action) {
    timedOut_ = false;
    const XElement* handle = handleOf(element);
    if (!handle || handle->window == XCB_WINDOW_NONE || action != "AXRaise" || !x_->usable()) return false;
    if (!x_->facts(handle->window, needFrame).frame) return false;
    const auto current = x_->activeWindow();
    xcb_ewmh_request_change_active_window(&x_->ewmh, x_->screenNumber, handle->window,
                                          static_cast<xcb_ewmh_client_source_type_t>(pagerSource), XCB_CURRENT_TIME,
                                          current.value_or(XCB_WINDOW_NONE));
    xcb_flush(x_->connection);
    x_->await([&] { return x_->activeWindow() == handle->window; });
    return true;
}

std::optional<std::int32_t> Desktop::ownerPid(const Element& element) {
    if (AccessibleTrees::holds(element)) return AccessibleTrees::ownerPid(element);
    const XElement* handle = handleOf(element);
    if (!handle) return std::nullopt;
    return handle->pid;
}

bool Desktop::equal(const Element& a, const Element& b) {
    if (AccessibleTrees::holds(a) || AccessibleTrees::holds(b)) return AccessibleTrees::equal(a, b);
    const XElement* ha = handleOf(a);
    const XElement* hb = handleOf(b);
    if (!ha || !hb) return false;
    if (ha->window != XCB_WINDOW_NONE || hb->window != XCB_WINDOW_NONE) return ha->window == hb->window;
    return ha->pid == hb->pid;
}

std::vector<RunningApp> Desktop::runningApplications() {
    std::vector<RunningApp> apps;
    if (!x_->usable()) return apps;
    x_->drain();
    std::set<std::int32_t> seen;
    for (const xcb_window_t window : x_->windows(false)) {
        const auto pid = x_->pidOf(window);
        if (!pid || !seen.insert(*pid).second) continue;
        apps.push_back({x_->identityOf(window), *pid});
    }
    return apps;
}

std::optional<std::int32_t> Desktop::frontmostPid() {
    if (!x_->usable()) return std::nullopt;
    const auto active = x_->activeWindow();
    return active ? x_->pidOf(*active) : std::nullopt;
}

bool Desktop::activate(std::int32_t pid) {
    timedOut_ = false;
    if (!x_->usable()) return false;
    const auto windows = x_->windowsOf(pid);
    if (windows.empty()) return false;
    return performAction(Element(std::make_shared<const XElement>(pid, windows.front())), "AXRaise");
}

double Desktop::now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Desktop::sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::vector<Display> Desktop::displays() {
    std::vector<Display> out;
    if (!x_->usable()) return out;
    std::vector<std::pair<Frame, bool>> monitors;  // frame, primary
    const auto xinerama = take<xcb_xinerama_is_active_reply_t>(
        x_->connection, xcb_xinerama_is_active(x_->connection), xcb_xinerama_is_active_reply);
    if (xinerama && xinerama->state) {
        const auto heads = take<xcb_xinerama_query_screens_reply_t>(
            x_->connection, xcb_xinerama_query_screens(x_->connection), xcb_xinerama_query_screens_reply);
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
            x_->connection, xcb_randr_get_monitors(x_->connection, x_->root, 1), xcb_randr_get_monitors_reply);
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
    xcb_ewmh_get_current_desktop_reply(&x_->ewmh, xcb_ewmh_get_current_desktop(&x_->ewmh, x_->screenNumber), &current,
                                       nullptr);
    xcb_ewmh_get_workarea_reply_t area{};
    if (xcb_ewmh_get_workarea_reply(&x_->ewmh, xcb_ewmh_get_workarea(&x_->ewmh, x_->screenNumber), &area, nullptr)) {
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

std::string Desktop::uuid() {
    std::array<unsigned char, 16> bytes{};
    for (auto& b : bytes) b = static_cast<unsigned char>(x_->generator());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

void Desktop::requestScope(std::uint64_t, const std::function<void()>& body) { body(); }

void Desktop::shutdownScope(const std::function<void()>& body) { body(); }

}  // namespace axb::x11
