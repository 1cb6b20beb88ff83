#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.hpp"

namespace axb {

// A change on the desktop that the platform saw while watching. Values come
// as the platform reads them: the core decides what makes a frame or a title.
struct DesktopChange {
    enum class Kind { windowOpened, windowClosed, windowMoved, windowTitle, focus, appLaunched, appQuit, trust };
    Kind kind = Kind::windowMoved;
    // The window (opened, closed, moved, title), or the focused window of the
    // frontmost application (focus; none when it has none).
    Element window{};
    std::int32_t pid = 0;  // 0: no frontmost application (focus)
    std::optional<std::string> identity{};  // the application's (opened, launched, quit)
    std::optional<Value> position{};        // opened, moved
    std::optional<Value> size{};            // opened, moved
    std::optional<Value> title{};           // opened, title
    bool trusted = false;                 // trust
};

// What a wait for input ended on.
enum class Woke { input, changes };

// Every platform interface the system uses. The core reaches the desktop only
// through this; a backend (macOS, the simulated desktop, X11) implements it.
// No call throws: failure is an empty optional or false.
class Port {
public:
    virtual ~Port() = default;

    // The Accessibility permission; never prompts.
    virtual bool trusted() = 0;

    // Why trusted() said false: "no-permission", "no-display" or
    // "no-window-manager". Tells it from what that query found: no new call.
    virtual std::string_view untrustedReason() = 0;

    // The application element for a pid. It is made even when no process has
    // the pid; calls on it then fail.
    virtual Element createApplication(std::int32_t pid) = 0;

    // The element of an application as runningApplications lists it. Where
    // one process shows windows of several applications (on X11 each window
    // names its own), it holds that application's windows alone.
    virtual Element applicationOf(const RunningApp& app) { return createApplication(app.pid); }

    // How long calls through this element wait for its application.
    virtual void setMessagingTimeout(const Element& element, double seconds) = 0;

    // Reads an attribute: nullopt when the call failed, NoValue when it
    // succeeded without a value.
    virtual std::optional<Value> copyAttribute(const Element& element, std::string_view name) = 0;

    // Writes a Boolean, a point or a size. True when the platform accepted it.
    virtual bool setAttribute(const Element& element, std::string_view name, const Value& value) = 0;

    virtual bool performAction(const Element& element, std::string_view action) = 0;

    // Whether the platform takes a window's whole frame in one write
    // (setFrame); otherwise a frame is written as "AXSize" and "AXPosition".
    virtual bool takesWholeFrame() = 0;

    // Writes a window's position and size in one request. True when the
    // window took it; false, with nothing written, when the platform cannot.
    virtual bool setFrame(const Element& element, const Frame& frame) = 0;

    // Reads several attributes of one element in one call: one result per
    // name, in order, each as copyAttribute gives it; all fail when the call does.
    virtual std::vector<std::optional<Value>> copyMany(const Element& element,
                                                       const std::vector<std::string_view>& names) = 0;

    // Whether the latest accessibility call (read, several-attribute read,
    // write, action, or the one an activation makes) failed because the
    // application did not answer within the element's messaging timeout. The
    // port the request loop hands down (the hung-application guard) also says
    // true after a call that it refused because the application did not answer
    // earlier in the request: a caller tells from this alone that an answer is
    // missing for want of the application, not because the element has none.
    virtual bool timedOut() = 0;

    // Bounds the accessibility reads that follow, until the next call (an
    // empty `over` lifts the bound): once `over` says true, no further call
    // is made to an application, and a read gives what it has, a list of
    // children cut short or values that failed. A backend whose reads are
    // each one platform call, which its timeout bounds, has nothing to cut.
    virtual void boundReads(std::function<bool()> over) = 0;

    // Whether a read was cut short since the latest bound was set: what it
    // gave is partial.
    virtual bool readsCut() = 0;

    // The pid of the application that owns the element, when it can be told
    // (locally: no round trip).
    virtual std::optional<std::int32_t> ownerPid(const Element& element) = 0;

    virtual bool equal(const Element& a, const Element& b) = 0;

    // The running applications, in the order the workspace lists them.
    virtual std::vector<RunningApp> runningApplications() = 0;

    virtual std::optional<std::int32_t> frontmostPid() = 0;

    // Activates the running application with this pid; false when there is none.
    // It may make an accessibility call on the application, which timedOut() tells of.
    virtual bool activate(std::int32_t pid) = 0;

    // Seconds on the clock that deadlines are measured on.
    virtual double now() = 0;
    virtual void sleep(double seconds) = 0;

    // The displays, primary first; empty when the platform cannot tell.
    virtual std::vector<Display> displays() = 0;

    // "macos", "x11" or "simulated".
    virtual std::string_view platform() = 0;

    // A random UUID in upper-case text form.
    virtual std::string uuid() = 0;

    // Runs the handling of one request line (1-based) inside whatever scope the
    // platform wants around it (an autorelease pool on macOS).
    virtual void requestScope(std::uint64_t lineNumber, const std::function<void()>& body) = 0;

    // Input has ended: runs the shutdown restoration inside the same kind of
    // scope a request gets.
    virtual void shutdownScope(const std::function<void()>& body) = 0;

    // Before the first request: runs the recovery from a journal inside the
    // same kind of scope.
    virtual void recoveryScope(const std::function<void()>& body) = 0;

    // Watching. A platform without a source of changes keeps these defaults.

    // Starts (true) or stops seeing changes of the applications with these
    // identities (the managed ones) and their windows, of the frontmost
    // application and of the permission; stopping takes down everything that
    // starting set up. Changes not yet taken are dropped when it stops.
    virtual void watch([[maybe_unused]] bool on, [[maybe_unused]] const std::set<std::string, std::less<>>& identities) {}

    // Waits until `fd` or `stopFd` can be read, or until changes are ready to
    // take, serving the platform's own source meanwhile. Without one it
    // returns `input` at once: the reader then waits on the input alone.
    virtual Woke waitForInput([[maybe_unused]] int fd, [[maybe_unused]] int stopFd) { return Woke::input; }

    // The changes seen since the last call, in the order they happened.
    virtual std::vector<DesktopChange> takeChanges() { return {}; }

    // An event line of this kind was written.
    virtual void eventWritten([[maybe_unused]] std::string_view kind) {}
};

}  // namespace axb
