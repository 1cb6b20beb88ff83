#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/atspi/accessible_trees.hpp"
#include "platform/port.hpp"
#include "platform/sway/ipc.hpp"
#include "platform/sway/tree.hpp"

namespace axb::sway {

// The platform port under sway, through its IPC: an application element per
// process that owns windows of sway's tree, a window element per window
// (native Wayland and XWayland alike). Frames are the outer frames, title bar
// and borders included. The compositor answers for every window: once it let
// a call run into the deadline, every call fails at once until the request
// (or the restoration, or the recovery) ends, so a stalled sway costs one
// deadline. Below a window its elements are the accessibles of its AT-SPI
// frame, placed on screen by the window's surface. This class only adapts:
// the wire is in ipc, the tree's reading in tree, the command texts in
// commands.
class Desktop final : public Port {
public:
    // The socket that socketPath() found; without one every call fails.
    explicit Desktop(std::optional<std::string> socket, double deadlineSeconds = defaultDeadline);

    // How long a call waits for sway's reply, and a frame write for the tree
    // to show it, in seconds.
    static constexpr double defaultDeadline = 1.0;

    bool trusted() override;
    std::string_view untrustedReason() override { return "no-window-manager"; }
    Element createApplication(std::int32_t pid) override;
    // Sway answers for every application, within the one deadline.
    void setMessagingTimeout(const Element&, double) override {}
    std::optional<Value> copyAttribute(const Element& element, std::string_view name) override;
    bool setAttribute(const Element& element, std::string_view name, const Value& value) override;
    bool performAction(const Element& element, std::string_view action) override;
    // One command with the size and the position.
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
    std::string_view platform() override { return "sway"; }
    std::string uuid() override;
    void requestScope(std::uint64_t lineNumber, const std::function<void()>& body) override;
    void shutdownScope(const std::function<void()>& body) override;
    void recoveryScope(const std::function<void()>& body) override;

private:
    // A reply, or nullopt (timedOut_ tells a stalled sway from a failure).
    std::optional<nlohmann::json> ask(MessageType type, std::string_view payload = {});
    bool command(const std::string& text);
    // The tree's windows: read once until the next command, sleep or scope,
    // so that one request costs one `get_tree`.
    const std::vector<Window>* windows();
    std::optional<Window> window(std::int64_t id);
    // After a focus command that sway took: the tree as sway now has it.
    void focused(std::int64_t id);
    // Waits until the tree shows `done` of the window, at most the deadline;
    // the tree it read last stays read.
    bool awaitWindow(std::int64_t id, const std::function<bool(const Window&)>& done);
    void scope(const std::function<void()>& body);
    void forget() { tree_.reset(); }

    // The accessibles below a window, each with where the window's surface
    // is: under Wayland AT-SPI tells extents relative to the window.
    std::vector<std::optional<Value>> readPlaced(const Element& element, const std::vector<std::string_view>& names);

    atspi::AccessibleTrees trees_;
    Ipc ipc_;
    double deadline_;
    bool stalled_ = false;   // sway let a call of this scope run into the deadline
    bool timedOut_ = false;  // the latest call did
    std::optional<std::vector<Window>> tree_;
    // The windows a frame write took out of the tiling layout, with the frame
    // they had there: a write of that frame puts them back.
    std::map<std::int64_t, Frame> tiledAt_;
    std::mt19937_64 generator_{std::random_device{}()};
};

}  // namespace axb::sway
