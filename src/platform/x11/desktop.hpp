#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/port.hpp"
#include "platform/atspi/accessible_trees.hpp"

namespace axb::x11 {

// The platform port on an X11 desktop with an EWMH window manager, through
// xcb: an application element per process that owns managed client windows,
// a window element per client window. Reads and writes of windows go through
// the window manager's EWMH interface; frames include the decorations. Below
// a window its elements are the accessibles of its AT-SPI frame. This class
// only adapts: each protocol area has a file of its own (connection,
// client_identity, ewmh, monitors).
class Desktop final : public Port {
public:
    // Connects to the display that DISPLAY names; without one every call
    // fails. A stop signal makes stopFd readable, and ends a wait for the server.
    explicit Desktop(int stopFd = -1);
    ~Desktop() override;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool trusted() override;
    std::string_view untrustedReason() override;
    Element createApplication(std::int32_t pid) override;
    // Only the windows whose own identity is the application's.
    Element applicationOf(const RunningApp& app) override;
    void setMessagingTimeout(const Element& element, double seconds) override;
    std::optional<Value> copyAttribute(const Element& element, std::string_view name) override;
    bool setAttribute(const Element& element, std::string_view name, const Value& value) override;
    bool performAction(const Element& element, std::string_view action) override;
    // One _NET_MOVERESIZE_WINDOW with the whole frame.
    bool takesWholeFrame() override { return true; }
    bool setFrame(const Element& element, const Frame& frame) override;
    std::vector<std::optional<Value>> copyMany(const Element& element,
                                               const std::vector<std::string_view>& names) override;
    bool timedOut() override { return timedOut_; }
    void boundReads(std::function<bool()> over) override { trees_.bound(std::move(over)); }
    bool readsCut() override { return trees_.cut(); }
    std::optional<std::int32_t> ownerPid(const Element& element) override;
    bool equal(const Element& a, const Element& b) override;
    std::vector<RunningApp> runningApplications() override;
    std::optional<std::int32_t> frontmostPid() override;
    bool activate(std::int32_t pid) override;
    double now() override;
    void sleep(double seconds) override;
    std::vector<Display> displays() override;
    std::string_view platform() override { return "x11"; }
    std::string uuid() override;
    void requestScope(std::uint64_t lineNumber, const std::function<void()>& body) override;
    void shutdownScope(const std::function<void()>& body) override;
    void recoveryScope(const std::function<void()>& body) override;
    // Events of the X connection (the watching file has them).
    void watch(bool on, const std::set<std::string, std::less<>>& identities) override;
    Woke waitForInput(int fd, int stopFd) override;
    std::vector<DesktopChange> takeChanges() override;

private:
    struct X;
    // Whether the window an element was made for is still there: the same
    // process and identity. An id the server handed out again is another window.
    bool stillTheSame(const Element& element);
    atspi::AccessibleTrees trees_;
    std::unique_ptr<X> x_;  // after trees_: the X connection closes before the accessibility bus
    bool timedOut_ = false;  // the latest accessibility call ran into the AT-SPI timeout
};

}  // namespace axb::x11
