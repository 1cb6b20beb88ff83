#include "platform/x11/desktop.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

#include <xcb/xcb.h>

#include "platform/x11/client_identity.hpp"
#include "platform/x11/connection.hpp"
#include "platform/x11/ewmh.hpp"
#include "platform/x11/monitors.hpp"

namespace axb::x11 {
namespace {

struct XElement final : ElementHandle {
    XElement(std::int32_t p, xcb_window_t w) : pid(p), window(w) {}
    std::int32_t pid;
    xcb_window_t window;  // XCB_WINDOW_NONE for an application element
};

const XElement* handleOf(const Element& element) { return dynamic_cast<const XElement*>(element.handle()); }

Element windowElement(std::int32_t pid, xcb_window_t window) {
    return Element(std::make_shared<const XElement>(pid, window));
}

// The application's client windows, front to back.
std::vector<xcb_window_t> windowsOf(Ewmh& ewmh, ClientIdentity& clients, std::int32_t pid) {
    std::vector<xcb_window_t> out;
    const auto stacking = ewmh.clients(true);
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it)
        if (clients.pidOf(*it) == pid) out.push_back(*it);
    return out;
}

unsigned needsOf(std::string_view name) {
    if (name == "AXPosition" || name == "AXSize") return needFrame;
    if (name == "AXFullScreen" || name == "AXMinimized") return needState;
    if (name == "AXTitle") return needTitle;
    return 0;
}

}  // namespace

struct Desktop::X {
    Connection connection;
    ClientIdentity clients{connection};
    Ewmh ewmh{connection};
    std::mt19937_64 generator{std::random_device{}()};
};

Desktop::Desktop() : x_(std::make_unique<X>()) {}

Desktop::~Desktop() = default;

bool Desktop::trusted() { return x_->connection.usable() && x_->ewmh.supported(); }

Element Desktop::createApplication(std::int32_t pid) { return windowElement(pid, XCB_WINDOW_NONE); }

// The X server answers for the windows, never their applications, and the
// accessibility trees' calls have a timeout of their own: nothing to set.
void Desktop::setMessagingTimeout(const Element&, double) {}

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
    if (!handle || !x_->connection.usable()) return out;
    x_->connection.drain();
    if (handle->window == XCB_WINDOW_NONE) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == "AXWindows") {
                ElementList list;
                for (const xcb_window_t w : windowsOf(x_->ewmh, x_->clients, handle->pid))
                    list.push_back(windowElement(handle->pid, w));
                out[i] = std::move(list);
            } else if (names[i] == "AXFocusedWindow") {
                // The active window when this application owns it, else its topmost.
                const auto active = x_->ewmh.activeWindow();
                if (active && x_->clients.pidOf(*active) == handle->pid) {
                    out[i] = windowElement(handle->pid, *active);
                } else if (const auto mine = windowsOf(x_->ewmh, x_->clients, handle->pid); !mine.empty()) {
                    out[i] = windowElement(handle->pid, mine.front());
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
    const WindowFacts facts = x_->ewmh.facts(handle->window, needs);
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
    if (!handle || handle->window == XCB_WINDOW_NONE || !x_->connection.usable()) return false;
    x_->connection.drain();
    const xcb_window_t window = handle->window;
    const WindowFacts before = x_->ewmh.facts(window, needFrame);
    if (!before.frame) return false;
    if (name == "AXSize") {
        const Size* size = std::get_if<Size>(&value);
        return size && x_->ewmh.resize(window, before.extents, size->width, size->height);
    }
    if (name == "AXPosition") {
        const Point* point = std::get_if<Point>(&value);
        return point && x_->ewmh.move(window, point->x, point->y);
    }
    if (name == "AXFullScreen") {
        const bool* on = std::get_if<bool>(&value);
        if (!on) return false;
        x_->ewmh.setFullScreen(window, *on);
        return true;
    }
    return false;
}

bool Desktop::performAction(const Element& element, std::string_view action) {
    timedOut_ = false;
    const XElement* handle = handleOf(element);
    if (!handle || handle->window == XCB_WINDOW_NONE || action != "AXRaise" || !x_->connection.usable()) return false;
    return x_->ewmh.raise(handle->window);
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
    if (!x_->connection.usable()) return apps;
    x_->connection.drain();
    std::set<std::int32_t> seen;
    for (const xcb_window_t window : x_->ewmh.clients(false)) {
        const auto pid = x_->clients.pidOf(window);
        if (!pid || !seen.insert(*pid).second) continue;
        apps.push_back({x_->clients.identityOf(window), *pid});
    }
    return apps;
}

std::optional<std::int32_t> Desktop::frontmostPid() {
    if (!x_->connection.usable()) return std::nullopt;
    const auto active = x_->ewmh.activeWindow();
    return active ? x_->clients.pidOf(*active) : std::nullopt;
}

bool Desktop::activate(std::int32_t pid) {
    if (!x_->connection.usable()) return false;
    const auto windows = windowsOf(x_->ewmh, x_->clients, pid);
    if (windows.empty()) return false;
    return performAction(windowElement(pid, windows.front()), "AXRaise");
}

double Desktop::now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Desktop::sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::vector<Display> Desktop::displays() {
    if (!x_->connection.usable()) return {};
    return monitorsOf(x_->connection);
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
