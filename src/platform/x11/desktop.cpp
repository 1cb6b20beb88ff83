#include "platform/x11/desktop.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include <poll.h>
#include <xcb/xcb.h>

#include "platform/attributes.hpp"
#include "platform/random_uuid.hpp"
#include "platform/x11/client_identity.hpp"
#include "platform/x11/connection.hpp"
#include "platform/x11/ewmh.hpp"
#include "platform/x11/monitors.hpp"
#include "platform/x11/watching.hpp"

namespace axb::x11 {
namespace {

struct XElement final : ElementHandle {
    XElement(std::int32_t p, xcb_window_t w, std::optional<std::string> i = std::nullopt)
        : pid(p), window(w), identity(std::move(i)) {}
    std::int32_t pid;
    xcb_window_t window;  // XCB_WINDOW_NONE for an application element
    // A window's, when it was made; an application element's holds only the
    // windows of this identity (all of the process's without one).
    std::optional<std::string> identity;
};

const XElement* handleOf(const Element& element) { return dynamic_cast<const XElement*>(element.handle()); }

Element windowElement(std::int32_t pid, xcb_window_t window, std::optional<std::string> identity = std::nullopt) {
    return Element(std::make_shared<const XElement>(pid, window, std::move(identity)));
}

// The application's client windows, front to back: the set is the client
// list, the order the X server's stacking of their frames, and where frames
// tie the stacking list's (some window managers leave that unset while they
// manage a single window); windows it lacks go behind.
std::vector<xcb_window_t> windowsOf(Ewmh& ewmh, ClientIdentity& clients, const XElement& application) {
    std::vector<xcb_window_t> mine;
    const auto listed = ewmh.clients(false);
    const auto pids = clients.pidsOf(listed);
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (pids[i] == application.pid &&
            (!application.identity || clients.identityOf(listed[i]) == application.identity))
            mine.push_back(listed[i]);
    std::vector<xcb_window_t> out;
    const auto stacking = ewmh.clients(true);
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it)
        if (std::find(mine.begin(), mine.end(), *it) != mine.end()) out.push_back(*it);
    for (auto it = mine.rbegin(); it != mine.rend(); ++it)
        if (std::find(out.begin(), out.end(), *it) == out.end()) out.push_back(*it);
    return ewmh.frontToBack(std::move(out));
}

// What an application element's attributes are on X11: the application is a
// process that owns managed client windows.
struct ApplicationAttribute {
    std::string_view name;
    std::optional<Value> (*read)(Ewmh& ewmh, ClientIdentity& clients, const XElement& application);
};

constexpr std::array<ApplicationAttribute, 2> applicationAttributes{{
    {ax::windows,
     [](Ewmh& ewmh, ClientIdentity& clients, const XElement& application) -> std::optional<Value> {
         ElementList list;
         for (const xcb_window_t window : windowsOf(ewmh, clients, application))
             list.push_back(windowElement(application.pid, window, clients.identityOf(window)));
         return list;
     }},
    // The active window when this application owns it, else its topmost
    // shown one: a window on another desktop is nobody's focused window.
    {ax::focusedWindow,
     [](Ewmh& ewmh, ClientIdentity& clients, const XElement& application) -> std::optional<Value> {
         const std::int32_t pid = application.pid;
         const auto active = ewmh.activeWindow();
         if (active && clients.pidOf(*active) == pid &&
             (!application.identity || clients.identityOf(*active) == application.identity))
             return windowElement(pid, *active, clients.identityOf(*active));
         for (const xcb_window_t window : windowsOf(ewmh, clients, application))
             if (ewmh.facts(window, needPlace).mapped) return windowElement(pid, window, clients.identityOf(window));
         return std::nullopt;
     }},
}};

using Children = std::optional<ElementList>;

// What a client window's attributes are on X11: the facts of the window each
// is read from, whether it is read from the window's accessibility tree too,
// how its value is made, and how it is written (null: it is not).
struct WindowAttribute {
    std::string_view name;
    unsigned needs;
    bool tree;
    std::optional<Value> (*read)(const WindowFacts& facts, const Children& children);
    // Given the facts of the frame, read just before.
    bool (*write)(Ewmh& ewmh, xcb_window_t window, const WindowFacts& before, const Value& value);
};

constexpr std::array<WindowAttribute, 7> windowAttributes{{
    // The frame's top-left corner and size, decorations included.
    {ax::position, needFrame, false,
     [](const WindowFacts& facts, const Children&) -> std::optional<Value> {
         if (!facts.frame) return std::nullopt;
         return Point{facts.frame->x, facts.frame->y};
     },
     [](Ewmh& ewmh, xcb_window_t window, const WindowFacts& before, const Value& value) {
         const Point* point = std::get_if<Point>(&value);
         return point && ewmh.place(window, {point->x, point->y, before.frame->width, before.frame->height});
     }},
    {ax::size, needFrame, false,
     [](const WindowFacts& facts, const Children&) -> std::optional<Value> {
         if (!facts.frame) return std::nullopt;
         return Size{facts.frame->width, facts.frame->height};
     },
     [](Ewmh& ewmh, xcb_window_t window, const WindowFacts& before, const Value& value) {
         const Size* size = std::get_if<Size>(&value);
         return size && ewmh.place(window, {before.frame->x, before.frame->y, size->width, size->height});
     }},
    // _NET_WM_STATE_FULLSCREEN.
    {ax::fullScreen, needState, false,
     [](const WindowFacts& facts, const Children&) -> std::optional<Value> {
         if (!facts.fullscreen) return std::nullopt;
         return *facts.fullscreen;
     },
     [](Ewmh& ewmh, xcb_window_t window, const WindowFacts&, const Value& value) {
         const bool* on = std::get_if<bool>(&value);
         if (!on) return false;
         ewmh.setFullScreen(window, *on);
         return true;
     }},
    // _NET_WM_STATE_HIDDEN.
    {ax::minimized, needState, false,
     [](const WindowFacts& facts, const Children&) -> std::optional<Value> {
         if (!facts.hidden) return std::nullopt;
         return *facts.hidden;
     },
     nullptr},
    // _NET_WM_NAME, else WM_NAME.
    {ax::title, needTitle, false,
     [](const WindowFacts& facts, const Children&) -> std::optional<Value> {
         if (!facts.title) return std::nullopt;
         return *facts.title;
     },
     nullptr},
    {ax::role, 0, false,
     [](const WindowFacts&, const Children&) -> std::optional<Value> { return std::string(ax::windowRole); }, nullptr},
    // The children of the window's AT-SPI frame, which is told by its extents and name.
    {ax::children, needFrame | needTitle, true,
     [](const WindowFacts&, const Children& children) -> std::optional<Value> {
         if (!children) return std::nullopt;
         return *children;
     },
     nullptr},
}};

template <class Table>
const typename Table::value_type* attributeNamed(const Table& table, std::string_view name) {
    const auto row = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.name == name; });
    return row == table.end() ? nullptr : &*row;
}

}  // namespace

struct Desktop::X {
    explicit X(int stopFd) : connection(stopFd) {}
    Connection connection;
    ClientIdentity clients{connection};
    Ewmh ewmh{connection};
    Watching watching{connection, clients, ewmh, [](std::int32_t pid, xcb_window_t window, std::optional<std::string> identity) {
                          return windowElement(pid, window, std::move(identity));
                      }};
    std::mt19937_64 generator{std::random_device{}()};
};

Desktop::Desktop(int stopFd) : x_(std::make_unique<X>(stopFd)) {
    x_->connection.listen([&watching = x_->watching](const xcb_generic_event_t& event) { watching.see(event); });
}

Desktop::~Desktop() = default;

bool Desktop::trusted() { return x_->connection.usable() && x_->ewmh.supported(); }

// A server that answers but is not usable with EWMH has no window manager
// that announces what the backend needs.
std::string_view Desktop::untrustedReason() {
    return x_->connection.reached() ? "no-window-manager" : "no-display";
}

Element Desktop::createApplication(std::int32_t pid) { return windowElement(pid, XCB_WINDOW_NONE); }

Element Desktop::applicationOf(const RunningApp& app) { return windowElement(app.pid, XCB_WINDOW_NONE, app.bundle); }

// The X server answers for the windows, never their applications, and the
// accessibility trees' calls have a timeout of their own: nothing to set.
void Desktop::setMessagingTimeout(const Element&, double) {}

std::optional<Value> Desktop::copyAttribute(const Element& element, std::string_view name) {
    return copyMany(element, {name}).front();
}

std::vector<std::optional<Value>> Desktop::copyMany(const Element& element,
                                                    const std::vector<std::string_view>& names) {
    timedOut_ = false;
    if (atspi::AccessibleTrees::holds(element)) {
        auto read = trees_.read(element, names);
        timedOut_ = trees_.timedOut();
        return read;
    }
    std::vector<std::optional<Value>> out(names.size());
    const XElement* handle = handleOf(element);
    if (!handle || !x_->connection.usable()) return out;
    x_->connection.drain();
    if (handle->window == XCB_WINDOW_NONE) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (const auto* attribute = attributeNamed(applicationAttributes, names[i]))
                out[i] = attribute->read(x_->ewmh, x_->clients, *handle);
        return out;
    }
    unsigned needs = 0;
    bool tree = false;
    for (const auto name : names) {
        if (const auto* attribute = attributeNamed(windowAttributes, name)) {
            needs |= attribute->needs;
            tree = tree || attribute->tree;
        }
    }
    const WindowFacts facts = x_->ewmh.facts(handle->window, needs);
    timedOut_ = x_->connection.stalled();
    Children children;
    if (tree && facts.frame) {
        children = trees_.windowChildren(handle->pid, facts.frame, facts.client, facts.title);
        timedOut_ = timedOut_ || trees_.timedOut();
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (const auto* attribute = attributeNamed(windowAttributes, names[i]))
            out[i] = attribute->read(facts, children);
    return out;
}

bool Desktop::setAttribute(const Element& element, std::string_view name, const Value& value) {
    timedOut_ = false;
    const XElement* handle = handleOf(element);
    if (!handle || handle->window == XCB_WINDOW_NONE || !x_->connection.usable()) return false;
    x_->connection.drain();
    if (!stillTheSame(element)) return false;
    const WindowFacts before = x_->ewmh.facts(handle->window, needFrame);
    const auto* attribute = attributeNamed(windowAttributes, name);
    const bool written =
        before.frame && attribute && attribute->write && attribute->write(x_->ewmh, handle->window, before, value);
    timedOut_ = x_->connection.stalled();
    if (written) x_->watching.wrote(handle->window);
    return written;
}

bool Desktop::setFrame(const Element& element, const Frame& frame) {
    timedOut_ = false;
    const XElement* handle = handleOf(element);
    if (!handle || handle->window == XCB_WINDOW_NONE || !x_->connection.usable()) return false;
    x_->connection.drain();
    const bool written = stillTheSame(element) && x_->ewmh.place(handle->window, frame);
    timedOut_ = x_->connection.stalled();
    if (written) x_->watching.wrote(handle->window);
    return written;
}

bool Desktop::performAction(const Element& element, std::string_view action) {
    timedOut_ = false;
    const XElement* handle = handleOf(element);
    if (!handle || handle->window == XCB_WINDOW_NONE || action != ax::raise || !x_->connection.usable()) return false;
    x_->connection.drain();
    if (!stillTheSame(element)) return false;
    x_->ewmh.toCurrentDesktop(handle->window);
    const bool raised = x_->ewmh.raise(handle->window);
    timedOut_ = x_->connection.stalled();
    return raised;
}

std::optional<std::int32_t> Desktop::ownerPid(const Element& element) {
    if (atspi::AccessibleTrees::holds(element)) return atspi::AccessibleTrees::ownerPid(element);
    const XElement* handle = handleOf(element);
    if (!handle) return std::nullopt;
    return handle->pid;
}

bool Desktop::equal(const Element& a, const Element& b) {
    if (atspi::AccessibleTrees::holds(a) || atspi::AccessibleTrees::holds(b))
        return atspi::AccessibleTrees::equal(a, b);
    const XElement* ha = handleOf(a);
    const XElement* hb = handleOf(b);
    if (!ha || !hb) return false;
    if (ha->window != XCB_WINDOW_NONE || hb->window != XCB_WINDOW_NONE)
        return ha->window == hb->window && ha->pid == hb->pid && ha->identity == hb->identity;
    return ha->pid == hb->pid;
}

std::vector<RunningApp> Desktop::runningApplications() {
    std::vector<RunningApp> apps;
    if (!x_->connection.usable()) return apps;
    x_->connection.drain();
    // An application is a process and the identity its windows name: one
    // process may show windows of several.
    std::set<std::pair<std::int32_t, std::optional<std::string>>> seen;
    const auto windows = x_->ewmh.clients(false);
    const auto pids = x_->clients.pidsOf(windows);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (!pids[i]) continue;
        auto identity = x_->clients.identityOf(windows[i]);
        if (seen.emplace(*pids[i], identity).second) apps.push_back({std::move(identity), *pids[i]});
    }
    return apps;
}

std::optional<std::int32_t> Desktop::frontmostPid() {
    if (!x_->connection.usable()) return std::nullopt;
    const auto active = x_->ewmh.activeWindow();
    return active ? x_->clients.pidOf(*active) : std::nullopt;
}

bool Desktop::activate(std::int32_t pid) {
    timedOut_ = false;
    if (!x_->connection.usable()) return false;
    const auto windows = windowsOf(x_->ewmh, x_->clients, XElement(pid, XCB_WINDOW_NONE));
    if (windows.empty()) return false;
    return performAction(windowElement(pid, windows.front(), x_->clients.identityOf(windows.front())), ax::raise);
}

bool Desktop::stillTheSame(const Element& element) {
    const XElement* handle = handleOf(element);
    // Every destruction the server told of before this point is read in.
    if (!handle || !x_->connection.sync()) return false;
    return x_->clients.pidOf(handle->window) == handle->pid && x_->clients.identityOf(handle->window) == handle->identity;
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

std::string Desktop::uuid() { return randomUuid(x_->generator); }

void Desktop::watch(bool on, const std::set<std::string, std::less<>>& identities) {
    if (!x_->connection.usable()) return;
    x_->connection.drain();
    if (on)
        x_->watching.start(identities);
    else
        x_->watching.stop();
}

Woke Desktop::waitForInput(int fd, int stopFd) {
    for (;;) {
        if (!x_->watching.on() || !x_->connection.usable()) return Woke::input;
        // Events already read (while waiting for a reply) show on no descriptor.
        x_->connection.drain();
        if (x_->watching.pending()) return Woke::changes;
        pollfd watched[3] = {{fd, POLLIN, 0}, {xcb_get_file_descriptor(x_->connection.xcb()), POLLIN, 0}, {stopFd, POLLIN, 0}};
        // Interrupted (a stop signal without its pipe) or failed: the reader looks.
        if (::poll(watched, stopFd >= 0 ? 3 : 2, -1) < 0) return Woke::input;
        if (watched[0].revents != 0 || (stopFd >= 0 && watched[2].revents != 0)) return Woke::input;
    }
}

std::vector<DesktopChange> Desktop::takeChanges() {
    if (!x_->connection.usable()) return {};
    // A stalled server gets one wait here, as in a request.
    x_->connection.beginScope();
    x_->connection.drain();
    return x_->watching.take();
}

// A server that stalled in one scope is waited for once more in the next.
void Desktop::requestScope(std::uint64_t, const std::function<void()>& body) {
    x_->connection.beginScope();
    x_->clients.beginScope();
    body();
}

void Desktop::shutdownScope(const std::function<void()>& body) {
    x_->connection.beginScope();
    x_->clients.beginScope();
    body();
}

void Desktop::recoveryScope(const std::function<void()>& body) {
    x_->connection.beginScope();
    x_->clients.beginScope();
    body();
}

}  // namespace axb::x11
