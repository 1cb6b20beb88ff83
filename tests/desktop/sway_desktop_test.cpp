// The real axbridge under a real sway (headless, with a private runtime
// folder and IPC socket), with foot, a GTK window on Wayland and xterm
// through XWayland.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "desktop/desktop_waits.hpp"
#include "platform/sway/ipc.hpp"
#include "platform/sway/tree.hpp"
#include "support/process.hpp"

namespace axb::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using sway::MessageType;

// Seconds as a double from the steady clock, so a change of the wall clock neither stretches nor
// cuts a wait. The result is compared directly with deadline().
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The caller owns the process through the returned pointer. The compositor, the windows, axbridge
// and the image tools are started through here and so share one set of options.
std::unique_ptr<Process> start(const std::vector<std::string>& argv) {
    ProcessOptions options;
    options.errorsToFile = true;
    return std::make_unique<Process>(argv, options);
}

// The name in `folder` that `wanted` accepts, once it is there: inotify
// tells of every name made, so nothing is polled. Empty after the deadline,
// or at once when `program` ended.
std::string awaitName(const std::string& folder, const std::function<bool(const std::string&)>& wanted,
                      const Process& program) {
    // The watch is set before the folder is first listed. A name made between that listing and the
    // poll then leaves an event waiting, and the poll returns at once; in the other order it could
    // be missed. IN_NONBLOCK lets the drain loop below end when the queue is empty instead of
    // hanging there.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    const auto begin = Clock::now();
    std::string found;
    for (;;) {
        // The folder is listed afresh in each round instead of trusting the names in the events,
        // so a file that was there before the watch counts too. If several names fit, the last one
        // listed wins, in whatever order the folder gives them.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (wanted(entry.path().filename())) found = entry.path().filename();
        // This comes after the listing, so a name made just before the program ended is still
        // returned. The poll below lasts at most 100 ms, so a quiet wait overruns the deadline by
        // little more than that.
        if (!found.empty() || program.exited() || secondsSince(begin) > deadline()) break;
        pollfd watched{watch, POLLIN, 0};
        // At most a tenth of a second between looks at whether the program still runs.
        if (::poll(&watched, 1, 100) > 0) {
            // The events are read only to empty the queue and their content is ignored. Left
            // unread, they would make the next poll return at once and the loop would spin.
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
    }
    ::close(watch);
    return found;
}

// Sway's window events on a connection of their own.
class WindowEvents {
public:
    // Connects, subscribes and waits for sway's reply. A failure on the way leaves subscribed_
    // false instead of throwing, so a caller that depends on events has to ask subscribed() first.
    explicit WindowEvents(const std::string& socket) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path too long for sun_path is cut to fit, with its terminating zero, instead of
        // running over the end of the array.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
        // Message type 2 is the subscribe request of sway's IPC, and its payload is a JSON array
        // of event names.
        const std::string subscribe = sway::encodeMessage(2, R"(["window"])");
        if (::write(fd_, subscribe.data(), subscribe.size()) != static_cast<ssize_t>(subscribe.size())) return;
        // The reply to the subscription is read here, so that later calls of next() begin with
        // events. Without a reply, value_or gives a null json, whose "success" is null and so not
        // equal to true.
        subscribed_ = next(deadline()).value_or(json())["success"] == true;
    }
    ~WindowEvents() { ::close(fd_); }
    bool subscribed() const { return subscribed_; }

    // The next message, within `seconds`.
    std::optional<json> next(double seconds) {
        // One end time covers header and body together, so a message that comes in pieces does not
        // get the time anew for each piece. The cast is needed because a duration in doubles does
        // not convert by itself to the clock's whole ticks.
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        std::string head;
        // The header has a fixed size and carries the length of the body, so it is read first. A
        // timeout, a closed connection and a header that does not decode give nullopt alike.
        if (!read(sway::headerSize, head, end)) return std::nullopt;
        const auto header = sway::decodeHeader(head);
        std::string body;
        if (!header || !read(header->length, body, end)) return std::nullopt;
        // With exceptions turned off, a body that is not JSON gives a discarded value instead of a
        // throw.
        return json::parse(body, nullptr, false);
    }

private:
    // Fills `out` with exactly `size` bytes or returns false. A stream socket may hand over a
    // message in parts, hence the loop; a size of 0 succeeds without touching the socket.
    bool read(std::size_t size, std::string& out, Clock::time_point end) {
        out.resize(size);
        for (std::size_t got = 0; got < size;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd watched{fd_, POLLIN, 0};
            // `left` is cut to whole milliseconds, so a remainder under one millisecond already
            // counts as time run out. It also keeps a negative value from poll, which would take
            // it as a wait without end.
            if (left <= 0 || ::poll(&watched, 1, static_cast<int>(left)) <= 0) return false;
            const ssize_t n = ::read(fd_, out.data() + got, size - got);
            // Zero means that sway closed the connection, a negative value that the read failed.
            // Either way the rest of the message is not coming.
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    int fd_ = -1;
    bool subscribed_ = false;
};

// A pixel of a screenshot as ImageMagick names it: "srgb(40,85,119)".
std::string pixel(const std::string& png, double x, double y) {
    // The coordinates count from the corner of the image, which shows one output, so a caller
    // subtracts that output's position first. They are cut to whole pixels: x 603.0 and y 103.0
    // ask for "%[pixel:p{603,103}]".
    const auto convert = start({"convert", png, "-format",
                                "%[pixel:p{" + std::to_string(static_cast<int>(x)) + "," +
                                    std::to_string(static_cast<int>(y)) + "}]\n",
                                "info:-"});
    convert->closeInput();
    // Stays empty when convert prints nothing, and an empty string equals none of the title
    // colours.
    std::string out;
    while (const auto line = convert->readLineWithin(deadline())) out += *line;
    convert->waitAtMost(deadline());
    return out;
}

// The title bar of sway's focused window, in its default colours, and of the others.
const std::string focusedTitle = "srgb(40,85,119)";
// Accepts the focused colour and two others, for checks where a title bar must be drawn but it
// does not matter which window has the focus.
bool isTitle(const std::string& colour) {
    return colour == focusedTitle || colour == "srgb(34,34,34)" || colour == "srgb(95,103,106)";
}

// axbridge on the sway of the suite.
class Bridge {
public:
    explicit Bridge(const std::string& socket) : process_(start({"env", "SWAYSOCK=" + socket, AXBRIDGE})) {}
    // Writes one request as a line and reads one line back. The id of the answer is not compared
    // with that of the request, so a request must be answered before the next one is sent.
    json ask(const json& request) {
        process_->write(request.dump() + "\n");
        const auto line = process_->readLineWithin(deadline());
        if (!line) return {{"no answer within", deadline()}, {"to", request}};
        return json::parse(*line);
    }
    Process& process() { return *process_; }

private:
    std::unique_ptr<Process> process_;
};

// One sway with two outputs and three windows serves all the tests through static members, while
// each test starts its own axbridge. The layout is therefore shared state: a test that floats a
// window has it tiled again before it ends, since later ones expect tiled windows.
class Sway : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        folder = std::make_unique<TempFolder>();
        ::chmod(folder->path().c_str(), 0700);
        const std::string dir = folder->path();
        // The first output sits at 0, 0, so desktop coordinates on it are also pixels of its
        // screenshot. The exec hands out the X display that sway chose. It writes to display.part
        // and then renames it, so the name "display" appears only once its content is complete.
        std::ofstream(dir + "/config") << "output HEADLESS-1 mode 1024x768 position 0 0\n"
                                       << "exec sh -c 'echo \"$DISPLAY\" > " << dir << "/display.part && mv "
                                       << dir << "/display.part " << dir << "/display'\n";
        // `env -i` clears the environment, so no display or setting of the caller's session
        // reaches sway. The runtime folder and HOME point into the temporary folder, where its
        // sockets then appear. The headless backend and the pixman renderer need neither a screen
        // nor a GPU.
        std::vector<std::string> argv{"env", "-i", "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + dir, "HOME=" + dir,
                                      "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman",
                                      "sway", "-c", dir + "/config"};
        // sway refuses to run as root: inside a user namespace it is not.
        if (::geteuid() == 0)
            argv.insert(argv.begin(), {"unshare", "--user", "--map-user=1000", "--map-group=1000"});
        compositor = start(argv);
        // The middle of the socket's name differs from run to run, so it is matched by its start
        // and end.
        const std::string name = awaitName(dir, [](const std::string& n) {
            return n.starts_with("sway-ipc.") && n.ends_with(".sock");
        }, *compositor);
        ASSERT_FALSE(name.empty()) << "sway made no IPC socket\n" << report(*compositor);
        socket = dir + "/" + name;
        // This looks once and does not wait, relying on the Wayland socket being there by the time
        // the IPC socket is. The lock file beside it, such as wayland-1.lock next to wayland-1,
        // has the same prefix and is skipped.
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string n = entry.path().filename();
            if (n.starts_with("wayland-") && !n.ends_with(".lock")) wayland = n;
        }
        ASSERT_FALSE(wayland.empty()) << "sway made no Wayland socket\n" << report(*compositor);
        // create_output adds a headless output, which the next command addresses as HEADLESS-2 and
        // puts to the right of the first. It covers x from 1024 to 1824, so x on its screenshot is
        // the desktop's x less 1024.
        ASSERT_TRUE(command("create_output")) << "no second output";
        ASSERT_TRUE(command("output HEADLESS-2 mode 800x600 position 1024 0"));
        ASSERT_FALSE(awaitName(dir, [](const std::string& n) { return n == "display"; }, *compositor).empty())
            << "sway ran no exec of its configuration\n" << report(*compositor);
        std::string display;
        std::ifstream(dir + "/display") >> display;

        // Subscribed before the windows are started, so that a window mapped between a look at the
        // tree and the wait for an event still wakes the loop below.
        WindowEvents events(socket);
        ASSERT_TRUE(events.subscribed());
        const std::vector<std::string> wl{"env", "XDG_RUNTIME_DIR=" + dir, "WAYLAND_DISPLAY=" + wayland};
        // `wl` ends in an assignment for env, so a tail may begin with more of them, as
        // GDK_BACKEND=wayland does for the GTK window.
        auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
            head.insert(head.end(), tail.begin(), tail.end());
            return head;
        };
        foot = start(with(wl, {"foot", "--title=foot-one"}));
        gtk = start(with(wl, {"GDK_BACKEND=wayland", GTK_PYTHON, GTK_WINDOW, "--title", "gtk-one"}));
        xterm = start({"env", "DISPLAY=" + display, "xterm", "-T", "xterm-one"});
        // Every window mapped, each told by sway's window events.
        const auto begin = Clock::now();
        // The tree decides and the events only wake the loop, so an event about something else
        // costs one more look and nothing else.
        while (!mapped()) {
            // A program that has ended will never map a window, so its report is given at once
            // instead of after the whole deadline.
            for (const Process* p : {foot.get(), gtk.get(), xterm.get()})
                ASSERT_FALSE(p->exited()) << report(*p);
            ASSERT_LT(secondsSince(begin), deadline()) << "not all of foot, the GTK window and xterm were mapped:\n"
                                                       << tree().dump(1);
            // Waits only for what is left of the deadline, so many events in a row cannot prolong
            // the setup.
            events.next(deadline() - secondsSince(begin));
        }
        // The GTK window is searchable once it says so.
        ASSERT_TRUE(awaitLine(*gtk, deadline())) << report(*gtk);
    }

    // The windows go before the compositor they are shown on, and the folder goes last because
    // sway's sockets and configuration lie in it.
    static void TearDownTestSuite() {
        xterm.reset();
        gtk.reset();
        foot.reset();
        // A failed assertion may have left sway stopped by SIGSTOP, and a stopped process does not
        // act on SIGTERM until it is continued. The pointer is null if the setup failed before
        // sway was started.
        if (compositor) compositor->signal(SIGCONT);
        compositor.reset();
        folder.reset();
    }

    static json tree() { return ipc().call(MessageType::getTree).body; }

    // Matches by pid, which works through `env` because env replaces itself with the program and
    // the pid stays the same. Reads a fresh tree on every call, so two calls may see different
    // states.
    static std::optional<sway::Window> windowOf(const Process& program) {
        for (const auto& window : sway::windowsOf(tree()))
            if (window.pid == program.pid()) return window;
        return std::nullopt;
    }

    // Waits until the tree shows what `shows` asks, at most the deadline.
    // Sway tells of some changes by window events and of a resize by none,
    // so the tree is read again after each event or a twentieth of a second.
    static bool awaitTree(const std::function<bool()>& shows) {
        // Opened before the first look, so a change right after that look can end the wait early.
        // The condition is tested before the deadline, so a tree that already fits returns true
        // without waiting.
        WindowEvents events(socket);
        const auto begin = Clock::now();
        while (!shows()) {
            if (secondsSince(begin) > deadline()) return false;
            events.next(0.05);
        }
        return true;
    }

    // False both when sway gave no answer and when it refused the command.
    static bool command(const std::string& text) {
        const auto reply = ipc().call(MessageType::runCommand, text);
        return reply.outcome == sway::Outcome::answered && sway::succeeded(reply.body);
    }

    // A screenshot of an output, kept for whoever looks at the run.
    static std::string screenshot(const std::string& output, const std::string& name) {
        std::filesystem::create_directories(AXBRIDGE_SCREENS);
        const std::string path = std::string(AXBRIDGE_SCREENS) + "/sway-" + name + ".png";
        const auto grim = start({"env", "XDG_RUNTIME_DIR=" + folder->path(), "WAYLAND_DISPLAY=" + wayland, "grim",
                                 "-o", output, path});
        grim->closeInput();
        // An empty path tells that grim failed or did not finish in time. A further screenshot of
        // the same name replaces the earlier one.
        return grim->waitAtMost(deadline()).status == 0 ? path : "";
    }

    // A screenshot once it shows what the tree says: sway draws a change on
    // the output's next frame and tells no one, so it is taken again until
    // `shows` holds, at most until the deadline.
    static std::string screenshotShowing(const std::string& output, const std::string& name,
                                         const std::function<bool(const std::string&)>& shows) {
        const auto begin = Clock::now();
        std::string path;
        // Takes at least one screenshot and returns the last one even if `shows` never held, so
        // that the picture can be looked at. Callers therefore check its content again; an empty
        // path means only that the screenshot itself failed.
        do {
            path = screenshot(output, name);
        } while (!path.empty() && !shows(path) && secondsSince(begin) < deadline());
        return path;
    }

    static json bounds(const Frame& frame) {
        return {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}};
    }

    // The listed window of a program.
    static json listed(Bridge& bridge, const Process& program) {
        const json list = bridge.ask({{"id", 1}, {"action", "list"}});
        for (const json& item : list["data"]["windows"])
            if (item["pid"] == program.pid()) return item;
        return {{"not listed in", list}};
    }

    static inline std::unique_ptr<TempFolder> folder;
    static inline std::unique_ptr<Process> compositor, foot, gtk, xterm;
    // `socket` is a full path, while `wayland` is a bare name that clients look up in
    // XDG_RUNTIME_DIR, which must be passed along with it.
    static inline std::string socket, wayland;

private:
    // The connection is made on the first call and keeps the path that `socket` holds then, so
    // nothing may call tree() or command() before the setup has set it. The first use is
    // create_output.
    static sway::Ipc& ipc() {
        static sway::Ipc connection(socket, deadline());
        return connection;
    }

    // A window may be in the tree before it has a size, so a width above zero is asked for too.
    // The three programs must have been started, since their pointers are followed unchecked.
    static bool mapped() {
        for (const Process* p : {foot.get(), gtk.get(), xterm.get()}) {
            const auto window = windowOf(*p);
            if (!window || !(window->frame.width > 0)) return false;
        }
        return true;
    }
};

TEST_F(Sway, HelloTellsSwayAndTheListHoldsNativeAndXWaylandWindowsWithTheFramesOfTheTree) {
    Bridge bridge(socket);
    const json hello = bridge.ask({{"id", 1}, {"action", "hello"}});
    EXPECT_EQ(hello["data"]["platform"], "sway");
    EXPECT_EQ(hello["data"]["trusted"], true);
    const auto windows = sway::windowsOf(tree());
    // The kind is the name axbridge gives the application: foot and xterm share one, though the
    // first is a Wayland client and the second comes through XWayland.
    for (const auto& [program, kind] : {std::pair{foot.get(), "terminal"}, std::pair{gtk.get(), "vscode"},
                                        std::pair{xterm.get(), "terminal"}}) {
        const auto window = windowOf(*program);
        ASSERT_TRUE(window);
        const json item = listed(bridge, *program);
        EXPECT_EQ(item["app"], kind) << item;
        EXPECT_EQ(item["bounds"], bounds(window->frame)) << item;
        EXPECT_EQ(item["title"], *window->title);
    }
    // Front to back: the tree's focus order.
    const json list = bridge.ask({{"id", 2}, {"action", "list"}});
    ASSERT_EQ(list["data"]["windows"].size(), 3u) << list;
    // `windows` was read before the list was asked for. The two orders can be compared because
    // nothing in between moves the focus.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(list["data"]["windows"][i]["pid"], windows[i].pid);
    const json displays = bridge.ask({{"id", 3}, {"action", "displays"}});
    // The configuration has no bar to reserve an edge, so the visible part equals the whole frame
    // on both outputs.
    EXPECT_EQ(displays["data"]["displays"],
              json::parse(R"([{"frame":{"x":0.0,"y":0.0,"width":1024.0,"height":768.0},"primary":true,
                               "visible":{"x":0.0,"y":0.0,"width":1024.0,"height":768.0}},
                              {"frame":{"x":1024.0,"y":0.0,"width":800.0,"height":600.0},"primary":false,
                               "visible":{"x":1024.0,"y":0.0,"width":800.0,"height":600.0}}])"));
    const json inspect = bridge.ask({{"id", 4}, {"action", "inspect"}, {"window", listed(bridge, *foot)["id"]}});
    // foot is the window inspected, but the front pid belongs to whichever window leads the focus
    // order.
    EXPECT_EQ(inspect["data"]["frontPid"], windows[0].pid) << inspect;
}

TEST_F(Sway, FitOfATiledAndAFloatingWindowPartlyOffTheSecondOutputAndEndOfInputPutsThemBack) {
    // xterm floating, foot tiled.
    ASSERT_TRUE(command("[pid=" + std::to_string(xterm->pid()) +
                        "] floating enable, resize set 500 300, move absolute position 300 200"));
    // Sway's reply to the command does not prove that xterm has taken its new size, so the frame
    // is awaited before it is recorded as the state to return to.
    ASSERT_TRUE(awaitTree([&] {
        const auto window = windowOf(*xterm);
        return window && window->floating && window->frame == Frame{300, 200, 500, 300};
    })) << "xterm did not float at 300, 200, 500 × 300:\n" << tree().dump(1);
    const auto footBefore = windowOf(*foot);
    const auto xtermBefore = windowOf(*xterm);
    ASSERT_TRUE(footBefore && !footBefore->floating);
    ASSERT_TRUE(xtermBefore && xtermBefore->floating);
    // Three pixels in from the corner lies past the window's border and within its title bar, here
    // at 303, 203. Any title colour will do, as the focus may be on another window.
    const auto xtermTitle = [&](const std::string& shot) {
        return isTitle(pixel(shot, xtermBefore->frame.x + 3, xtermBefore->frame.y + 3));
    };
    EXPECT_TRUE(xtermTitle(screenshotShowing("HEADLESS-1", "before-fit", xtermTitle)));

    const Frame footTo{1024 + 600, 100, 400, 300};  // 200 beyond the right edge of the second output
    // Lies wholly on the second output, from 100, 250 to 550, 530 in its own coordinates. foot
    // begins at 600 there, so the two do not overlap and the pixels looked at beside one are not
    // the other's.
    const Frame xtermTo{1024 + 100, 250, 450, 280};
    {
        Bridge bridge(socket);
        // The same axbridge moves both windows, so the end of its input has a tiled and a floating
        // one to put back.
        for (const auto& [program, to] : {std::pair{foot.get(), footTo}, std::pair{xterm.get(), xtermTo}}) {
            const json fit = bridge.ask({{"id", 5}, {"action", "fit"}, {"window", listed(bridge, *program)["id"]},
                                         {"bounds", bounds(to)}});
            ASSERT_EQ(fit["ok"], true) << fit;
            EXPECT_EQ(fit["data"]["bounds"], bounds(to)) << fit;
            // Read without awaitTree on purpose: when axbridge answers, the tree must already show
            // the new frame.
            const auto now = windowOf(*program);
            ASSERT_TRUE(now);
            EXPECT_TRUE(now->floating);
            EXPECT_EQ(now->frame, to);
            // On screen where the tree says: the title bar of the focused
            // window starts at the frame's corner, and nothing is below it.
            const std::string shot =
                screenshotShowing("HEADLESS-2", program == foot.get() ? "after-fit-foot" : "after-fit-xterm",
                                  [&, at = to](const std::string& s) {
                                      return pixel(s, at.x - 1024 + 3, at.y + 3) == focusedTitle;
                                  });
            ASSERT_FALSE(shot.empty());
            // For foot the three points are 603, 103 inside the title bar, 597, 103 left of the
            // frame and 603, 403 below it. Together they catch a window drawn too far left or a
            // title bar at the wrong place.
            EXPECT_EQ(pixel(shot, to.x - 1024 + 3, to.y + 3), focusedTitle);
            EXPECT_NE(pixel(shot, to.x - 1024 - 3, to.y + 3), focusedTitle);
            EXPECT_NE(pixel(shot, to.x - 1024 + 3, to.y + to.height + 3), focusedTitle);
        }
        // The end of input makes axbridge put its windows back. Waiting for the exit ensures that
        // this is over before the tree is read again.
        bridge.process().closeInput();
        EXPECT_EQ(bridge.process().waitAtMost(deadline()).status, 0);
    }
    EXPECT_TRUE(xtermTitle(screenshotShowing("HEADLESS-1", "after-end-of-input", xtermTitle)));
    const auto footAfter = windowOf(*foot);
    const auto xtermAfter = windowOf(*xterm);
    ASSERT_TRUE(footAfter && xtermAfter);
    // Tiled again on its output; sway puts it beside the focused window,
    // which need not be where it was in the layout.
    EXPECT_FALSE(footAfter->floating) << "foot was tiled and is tiled again";
    EXPECT_LT(footAfter->frame.x, 1024);
    // Windows tiled side by side share the height of the output, so the height must return even if
    // their order has changed.
    EXPECT_EQ(footAfter->frame.height, footBefore->frame.height);
    EXPECT_TRUE(xtermAfter->floating);
    // A floating window has a place of its own, so its whole frame must return exactly.
    EXPECT_EQ(xtermAfter->frame, xtermBefore->frame);
    ASSERT_TRUE(command("[pid=" + std::to_string(xterm->pid()) + "] floating disable"));
}

TEST_F(Sway, ARestoreTilesAWindowThatWasTiledAndFullScreenIsLeftOnRequest) {
    Bridge bridge(socket);
    const auto before = windowOf(*gtk);
    ASSERT_TRUE(before && !before->floating);
    const json id = listed(bridge, *gtk)["id"];
    const json fit = bridge.ask({{"id", 6}, {"action", "fit"}, {"window", id}, {"bounds", bounds({50, 60, 500, 400})}});
    ASSERT_EQ(fit["ok"], true) << fit;
    EXPECT_TRUE(windowOf(*gtk)->floating);
    // The bounds are those of the tiled window. Reaching them while still floating would not do:
    // the window must be back in the layout.
    const json restore = bridge.ask({{"id", 7}, {"action", "restore"}, {"window", id}, {"bounds", bounds(before->frame)}});
    ASSERT_EQ(restore["ok"], true) << restore;
    EXPECT_FALSE(windowOf(*gtk)->floating);
    EXPECT_LT(windowOf(*gtk)->frame.x, 1024);
    EXPECT_EQ(windowOf(*gtk)->frame.height, before->frame.height);

    ASSERT_TRUE(command("[pid=" + std::to_string(gtk->pid()) + "] fullscreen enable"));
    const json refused = bridge.ask({{"id", 8}, {"action", "fit"}, {"window", id}, {"bounds", bounds({0, 0, 300, 300})}});
    EXPECT_EQ(refused["ok"], false) << refused;
    // A refused fit must leave the window as it was, still in full screen.
    EXPECT_EQ(listed(bridge, *gtk)["fullscreen"], true);
    const json left = bridge.ask({{"id", 9}, {"action", "exit-fullscreen"}, {"window", id}});
    ASSERT_EQ(left["ok"], true) << left;
    EXPECT_EQ(left["data"]["fullscreen"], false);
    EXPECT_FALSE(windowOf(*gtk)->fullscreen);
}

TEST_F(Sway, ASwayThatStopsAnsweringCostsOneDeadlineAndEndOfInputStillEndsTheProcess) {
    Bridge bridge(socket);
    const json id = listed(bridge, *foot)["id"];
    // Gives axbridge a window to put back, so that its end has work to do with a sway that does
    // not answer.
    const json fit = bridge.ask({{"id", 10}, {"action", "fit"}, {"window", id}, {"bounds", bounds({100, 100, 400, 300})}});
    ASSERT_EQ(fit["ok"], true) << fit;
    // A stopped sway keeps its sockets open, so requests go out and no answer comes, unlike a sway
    // that has ended, where the connection would fail at once.
    compositor->signal(SIGSTOP);
    const json inspect = bridge.ask({{"id", 11}, {"action", "inspect"}, {"window", id}});
    // Only the id is checked: what matters is that an answer to this request comes within the
    // deadline, whatever it says.
    EXPECT_EQ(inspect["id"], 11) << inspect;
    // The restoration at the end meets the stalled sway too, once.
    bridge.process().closeInput();
    const auto exit = bridge.process().waitAtMost(deadline());
    // Continued before the result is checked, so that sway runs again for the commands below and
    // for the next test.
    compositor->signal(SIGCONT);
    EXPECT_EQ(exit.status, 0) << exit.errors;
    // Once sway answers again, a new axbridge puts the window back in the layout.
    Bridge next(socket);
    EXPECT_EQ(next.ask({{"id", 12}, {"action", "status"}})["data"]["trusted"], true);
    // Sway is told directly to tile foot, which holds whether or not the stalled restoration
    // reached it.
    ASSERT_TRUE(command("[pid=" + std::to_string(foot->pid()) + "] floating disable"));
}

TEST_F(Sway, LocateFindsTheButtonsOfTheGtkWindowWhereTheScreenShowsThem) {
    Bridge bridge(socket);
    const json id = listed(bridge, *gtk)["id"];
    const json found = bridge.ask({{"id", 13}, {"action", "locate"}, {"window", id}, {"roles", {"AXButton"}},
                                   {"needles", {"deploy now"}}});
    ASSERT_EQ(found["ok"], true) << found;
    EXPECT_EQ(found["data"]["tree"], "reachable") << found;
    ASSERT_EQ(found["data"]["candidates"].size(), 1u) << found;
    const json rect = found["data"]["candidates"][0]["rect"];
    const auto window = windowOf(*gtk);
    ASSERT_TRUE(window);
    // Inside the window's surface, placed by its rect and window_rect.
    EXPECT_GE(rect["x"].get<double>(), window->content.x) << rect;
    EXPECT_GE(rect["y"].get<double>(), window->content.y) << rect;
    EXPECT_LE(rect["x"].get<double>() + rect["width"].get<double>(), window->content.x + window->content.width);
    // The screen shows the button there: its label's dark text inside the rect.
    const auto darkest = [&](const std::string& shot) {
        // Cuts the button's rect out of the screenshot and prints its darkest intensity, from 0
        // for black to 1 for white. The rect can be used as it is because the first output starts
        // at 0, 0.
        const auto crop = start({"convert", shot, "-crop",
                                 std::to_string(rect["width"].get<int>()) + "x" +
                                     std::to_string(rect["height"].get<int>()) + "+" +
                                     std::to_string(rect["x"].get<int>()) + "+" + std::to_string(rect["y"].get<int>()),
                                 "-format", "%[fx:minima.intensity]\n", "info:-"});
        crop->closeInput();
        const auto line = crop->readLineWithin(deadline());
        crop->waitAtMost(deadline());
        // No output counts as white, that is as no text found, so the screenshot is taken again.
        return line ? std::stod(*line) : 1.0;
    };
    const std::string shot =
        screenshotShowing("HEADLESS-1", "locate", [&](const std::string& s) { return darkest(s) < 0.35; });
    ASSERT_FALSE(shot.empty());
    EXPECT_LT(darkest(shot), 0.35) << "no label text inside " << rect << " on " << shot;
}

}  // namespace
}  // namespace axb::test
