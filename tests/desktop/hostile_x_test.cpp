// The real axbridge on an X desktop that works against it: an X client of the
// test's own that reuses a window id, grabs the server, a window manager that
// dies, displays that are no X server. Each test starts its own Xvfb (a
// display number it picks among the free ones) and openbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <xcb/xcb.h>

#include "desktop/desktop_waits.hpp"
#include "support/process.hpp"

namespace axb::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::unique_ptr<Process> start(const std::vector<std::string>& argv) {
    ProcessOptions options;
    options.errorsToFile = true;
    return std::make_unique<Process>(argv, options);
}

// Waits for the process's exit, at most `seconds`, and lets it go: a Process
// once waited for holds no pid, and a signal to it would go to every process.
Process::Exit finish(std::unique_ptr<Process>& process, double seconds) {
    Process::Exit exit;
    if (process && process->pid() > 0) exit = process->waitAtMost(seconds);
    process.reset();
    return exit;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// An X client of the test's own, with which the test does what a hostile
// client would.
class Client {
public:
    Client() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    }
    ~Client() { xcb_disconnect(c_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return xcb_connection_has_error(c_) == 0; }
    // The first window id the server lets this client make.
    xcb_window_t firstId() const { return xcb_get_setup(c_)->resource_id_base; }

    // A top-level window with this title, WM_CLASS class and _NET_WM_PID,
    // mapped; its id the one given (one of this client's) or a new one.
    xcb_window_t window(const std::string& title, const std::string& wmClass, std::uint32_t pid, Geometry at,
                        xcb_window_t id = XCB_WINDOW_NONE) {
        const xcb_window_t window = id != XCB_WINDOW_NONE ? id : xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, static_cast<std::int16_t>(at.x),
                          static_cast<std::int16_t>(at.y), static_cast<std::uint16_t>(at.width),
                          static_cast<std::uint16_t>(at.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        setText(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
        setText(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), title);
        const std::string classes = wmClass + '\0' + wmClass + '\0';
        setText(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, classes);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c_, window);
        xcb_flush(c_);
        return window;
    }

    // Its title in WM_NAME alone, of this type, as these bytes.
    void nameOnly(xcb_window_t window, const std::string& type, const std::string& bytes) {
        xcb_delete_property(c_, window, atom("_NET_WM_NAME"));
        setText(window, XCB_ATOM_WM_NAME, atom(type), bytes);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    // Writes the root's client lists as a window manager would.
    void clientList(const std::vector<std::uint32_t>& windows) {
        for (const char* list : {"_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"})
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom(list), XCB_ATOM_WINDOW, 32,
                                static_cast<std::uint32_t>(windows.size()), windows.data());
        xcb_flush(c_);
    }

    void grab() {
        xcb_grab_server(c_);
        xcb_flush(c_);
    }
    void ungrab() {
        xcb_ungrab_server(c_);
        xcb_flush(c_);
    }

    // The client area of a window in root coordinates.
    Geometry geometry(xcb_window_t window) {
        auto* at = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr);
        auto* size = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        Geometry out{-1, -1, -1, -1};
        if (at && size) out = {at->dst_x, at->dst_y, size->width, size->height};
        std::free(at);
        std::free(size);
        return out;
    }

    // The frame as the X server holds it, as "bounds": the client area with
    // the _NET_FRAME_EXTENTS it has (none once no window manager framed it).
    json frame(xcb_window_t window) {
        const Geometry c = geometry(window);
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
        std::uint32_t e[4] = {0, 0, 0, 0};
        if (reply && xcb_get_property_value_length(reply) == 16)
            std::memcpy(e, xcb_get_property_value(reply), sizeof e);
        std::free(reply);
        return {{"x", c.x - static_cast<double>(e[0])},
                {"y", c.y - static_cast<double>(e[2])},
                {"width", c.width + static_cast<double>(e[0] + e[1])},
                {"height", c.height + static_cast<double>(e[2] + e[3])}};
    }

    // Waits until the window manager's client list is as `done` wants it;
    // empty when it came to be, else what did not happen.
    std::string awaitClients(const std::function<bool(const std::vector<std::uint32_t>&)>& done,
                             const std::string& what) {
        const auto end = Clock::now() + std::chrono::duration<double>(deadline());
        const xcb_atom_t list = atom("_NET_CLIENT_LIST");
        for (;;) {
            auto* reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, list, XCB_ATOM_WINDOW, 0, 1u << 20),
                                                 nullptr);
            std::vector<std::uint32_t> clients;
            if (reply && reply->format == 32) {
                const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
                clients.assign(first, first + xcb_get_property_value_length(reply) / 4);
            }
            std::free(reply);
            if (done(clients)) return "";
            bool queued = false;
            while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c_)) {
                std::free(event);
                queued = true;
            }
            if (queued) continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd socket{xcb_get_file_descriptor(c_), POLLIN, 0};
            if (left <= 0 || ::poll(&socket, 1, static_cast<int>(left)) <= 0)
                return "the window manager's client list never came to hold " + what + " (waited " +
                       std::to_string(deadline()) + " s)";
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) std::free(event);
        }
    }

private:
    xcb_atom_t atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t out = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return out;
    }
    void setText(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, const std::string& value) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, name, type, 8, static_cast<std::uint32_t>(value.size()),
                            value.data());
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

bool holds(const std::vector<std::uint32_t>& clients, xcb_window_t window) {
    return std::find(clients.begin(), clients.end(), window) != clients.end();
}

class HostileX : public ::testing::Test {
protected:
    void SetUp() override {
        server = start({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
        const auto number = awaitLine(*server, deadline());
        ASSERT_TRUE(number) << "Xvfb gave no display number\n" << report(*server);
        display = ":" + *number;
        ::setenv("DISPLAY", display.c_str(), 1);
        manager = start({"openbox"});
        const std::string up = awaitManaged(0, {{"", manager.get()}}, deadline());
        ASSERT_TRUE(up.empty()) << up;
        // Windows mapped while openbox still starts may never be managed:
        // it is up once it manages a first one.
        bystander = start({"xterm", "-T", "bystander", "-geometry", "40x10+1500+800"});
        const std::string managed =
            awaitManaged(1, {{"", manager.get()}, {"bystander", bystander.get()}}, deadline());
        ASSERT_TRUE(managed.empty()) << managed;
        client = std::make_unique<Client>();
        ASSERT_TRUE(client->connected());
    }

    void TearDown() override {
        client.reset();
        for (auto* process : {&bridge, &bystander, &manager, &server}) {
            if (*process && (*process)->pid() > 0) (*process)->signal(SIGTERM);
            finish(*process, 5);
        }
        ::unsetenv("DISPLAY");
    }

    // A window of the test's client that the window manager manages.
    xcb_window_t managedWindow(Client& owner, const std::string& title, const std::string& wmClass,
                               std::uint32_t pid, Geometry at, xcb_window_t wanted = XCB_WINDOW_NONE) {
        const xcb_window_t window = owner.window(title, wmClass, pid, at, wanted);
        const std::string managed =
            client->awaitClients([&](const auto& clients) { return holds(clients, window); }, title);
        EXPECT_TRUE(managed.empty()) << managed;
        return window;
    }

    json call(json request) {
        request["id"] = ++id;
        if (!bridge->write(request.dump() + "\n")) return json();
        const auto line = bridge->readLineWithin(deadline());
        if (!line) ADD_FAILURE() << "no answer to " << request << "\n" << report(*bridge);
        return line ? json::parse(*line) : json();
    }

    json listed(const std::string& title) {
        lastList = call({{"action", "list"}});
        for (const json& item : lastList["data"]["windows"])
            if (item["title"] == title) return item;
        return json();
    }

    json fit(const json& item, double x, double y, double width, double height) {
        return call({{"action", "fit"},
                     {"window", item["id"]},
                     {"bounds", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}}});
    }

    // Ends the bridge's input and waits for its exit; empty when it exited
    // with status 0, else what it wrote on standard error.
    std::string endOfInput() {
        bridge->closeInput();
        const auto exit = finish(bridge, deadline());
        return exit.status == 0 ? "" : "axbridge did not end cleanly at end of input: " + exit.errors;
    }

    std::unique_ptr<Process> server, manager, bystander, bridge;
    std::unique_ptr<Client> client;
    std::string display;
    json lastList;
    std::int64_t id = 0;
};

// A terminal's client quits after its fit; the next client to connect gets
// the same window id for a window of another application.
TEST_F(HostileX, AWindowIdReusedByAnotherApplicationIsNeitherTheFittedWindowNorRestoredToItsBounds) {
    auto terminal = std::make_unique<Client>();
    const xcb_window_t reused = terminal->firstId();
    managedWindow(*terminal, "terminal-first", "XTerm", 4001, {100, 100, 400, 300}, reused);
    bridge = start({AXBRIDGE});
    const json item = listed("terminal-first");
    ASSERT_FALSE(item.is_null()) << "the terminal is not listed: " << lastList;
    ASSERT_EQ(fit(item, 700, 400, 500, 350)["ok"], true);
    terminal.reset();
    const std::string gone =
        client->awaitClients([&](const auto& clients) { return !holds(clients, reused); }, "no more the terminal");
    ASSERT_TRUE(gone.empty()) << gone;
    // The server gives a new client the lowest free slot, which the
    // terminal's client left; clients that take others meanwhile stay.
    std::vector<std::unique_ptr<Client>> others;
    auto browser = std::make_unique<Client>();
    while (browser->firstId() != reused && others.size() < 64) {
        others.push_back(std::move(browser));
        browser = std::make_unique<Client>();
    }
    ASSERT_EQ(browser->firstId(), reused) << "no new client got the terminal's window id";
    const Geometry at{300, 200, 640, 480};
    managedWindow(*browser, "browser-second", "Browser", 4002, at, reused);
    const Geometry before = client->geometry(reused);

    const json list = call({{"action", "list"}});
    for (const json& w : list["data"]["windows"]) {
        EXPECT_NE(w["title"], "browser-second") << "another application's window is listed as the terminal: " << w;
        EXPECT_NE(w["id"], item["id"]) << w;
    }
    const std::string ended = endOfInput();
    ASSERT_TRUE(ended.empty()) << ended;
    EXPECT_EQ(client->geometry(reused), before) << "the restoration wrote to another application's window";
}

// Another client grabs the server while a request of axbridge's waits on
// it: the wait ends after one messaging timeout, or at once on a stop signal,
// and the session ends as at end of input while the grab still holds.
TEST_F(HostileX, AServerGrabDoesNotKeepTheSessionFromEndingAtEndOfInputOrAStopSignal) {
    managedWindow(*client, "grabbed-terminal", "XTerm", 4003, {100, 100, 400, 300});
    for (const bool stopSignal : {false, true}) {
        SCOPED_TRACE(stopSignal ? "SIGTERM" : "end of input");
        bridge = start({AXBRIDGE});
        const json item = listed("grabbed-terminal");
        ASSERT_FALSE(item.is_null()) << "the terminal is not listed: " << lastList;
        ASSERT_EQ(fit(item, 700, 400, 500, 350)["ok"], true);
        client->grab();
        ASSERT_TRUE(bridge->write(R"({"id":100,"action":"list"})" "\n"));
        if (stopSignal) bridge->signal(SIGTERM);
        bridge->closeInput();
        const auto exit = finish(bridge, deadline());
        client->ungrab();
        EXPECT_EQ(exit.status, 0) << "axbridge did not end while the server was grabbed (waited " << deadline()
                                  << " s)\n"
                                  << exit.errors;
    }
}

// The stalled request is answered; once the grab ends, the next requests and
// the restoration reach the server again.
TEST_F(HostileX, AfterAServerGrabEndsTheSessionGoesOnAndPutsTheWindowBack) {
    const xcb_window_t window = managedWindow(*client, "grabbed-then-freed", "XTerm", 4004, {100, 100, 400, 300});
    const Geometry before = client->geometry(window);
    bridge = start({AXBRIDGE});
    const json item = listed("grabbed-then-freed");
    ASSERT_FALSE(item.is_null()) << "the terminal is not listed: " << lastList;
    ASSERT_EQ(fit(item, 700, 400, 500, 350)["ok"], true);
    client->grab();
    const json stalled = call({{"action", "list"}});
    client->ungrab();
    EXPECT_FALSE(stalled.is_null()) << "no answer to a request during the grab";
    EXPECT_FALSE(listed("grabbed-then-freed").is_null()) << "after the grab the window is not listed";
    const std::string ended = endOfInput();
    ASSERT_TRUE(ended.empty()) << ended;
    EXPECT_EQ(client->geometry(window), before) << "the window is not back where it was";
}

// One process with windows of two applications: each window is the
// application its own WM_CLASS names, whichever the process mapped first.
TEST_F(HostileX, EachWindowIsTheApplicationItsOwnClassNames) {
    managedWindow(*client, "terminal-then", "XTerm", 4010, {100, 100, 400, 300});
    managedWindow(*client, "browser-after", "Browser", 4010, {200, 150, 400, 300});
    managedWindow(*client, "browser-then", "Browser", 4011, {300, 200, 400, 300});
    managedWindow(*client, "terminal-after", "XTerm", 4011, {400, 250, 400, 300});
    bridge = start({AXBRIDGE});
    for (const std::string title : {"terminal-then", "terminal-after"}) {
        const json item = listed(title);
        EXPECT_FALSE(item.is_null()) << title << " is not listed: " << lastList;
        if (!item.is_null()) {
            EXPECT_EQ(item["app"], "terminal") << item;
        }
    }
    for (const std::string title : {"browser-after", "browser-then"})
        EXPECT_TRUE(listed(title).is_null()) << title << " is listed: " << lastList;
}

// WM_NAME without _NET_WM_NAME: STRING is ISO 8859-1, UTF8_STRING is UTF-8.
TEST_F(HostileX, AWmNameIsReadInTheEncodingItsTypeNames) {
    const xcb_window_t window = managedWindow(*client, "plain-name", "XTerm", 4012, {100, 100, 400, 300});
    bridge = start({AXBRIDGE});
    for (const auto& [type, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"STRING", "caf\xe9 \xa3\xff"}, {"UTF8_STRING", "caf\xc3\xa9 \xc2\xa3\xc3\xbf"}}) {
        SCOPED_TRACE(type);
        client->nameOnly(window, type, bytes);
        EXPECT_FALSE(listed("caf\u00e9 \u00a3\u00ff").is_null()) << lastList;
    }
}

// A window manager's client lists that name one window 5000 times among
// 60 000 ids of no window: the window is one item, the others still listed.
TEST_F(HostileX, AClientListWithDuplicatesAndBogusIdsListsEachWindowOnce) {
    const xcb_window_t window = managedWindow(*client, "listed-often", "XTerm", 4013, {100, 100, 400, 300});
    bridge = start({AXBRIDGE});
    ASSERT_FALSE(listed("bystander").is_null()) << lastList;
    // Ids of a client slot nobody has.
    std::vector<std::uint32_t> hostile;
    for (std::uint32_t i = 0; i < 60000; ++i) {
        hostile.push_back(0x1f000000u + i);
        if (i % 12 == 0) hostile.push_back(window);
    }
    client->awaitClients(
        [&](const auto& clients) {
            hostile.insert(hostile.end(), clients.begin(), clients.end());
            return true;
        },
        "the window manager's own");
    client->clientList(hostile);
    const std::string written = client->awaitClients(
        [&](const auto& clients) { return clients.size() == hostile.size(); }, "the hostile list");
    ASSERT_TRUE(written.empty()) << written;
    const json list = call({{"action", "list"}})["data"]["windows"];
    const auto count = [&](const std::string& title) {
        return std::count_if(list.begin(), list.end(), [&](const json& item) { return item["title"] == title; });
    };
    EXPECT_EQ(count("listed-often"), 1) << list;
    EXPECT_EQ(count("bystander"), 1) << list;
}

// A _NET_WM_PID beyond any pid: the X server tells the client's process.
TEST_F(HostileX, AWmPidBeyondThePidRangeIsTheProcessTheServerKnows) {
    for (const std::uint32_t pid : {0xFFFFFFFFu, 0x80000000u}) {
        const std::string title = "pid-" + std::to_string(pid);
        managedWindow(*client, title, "XTerm", pid, {100, 100, 400, 300});
    }
    bridge = start({AXBRIDGE});
    for (const std::uint32_t pid : {0xFFFFFFFFu, 0x80000000u}) {
        const json item = listed("pid-" + std::to_string(pid));
        ASSERT_FALSE(item.is_null()) << "a window whose _NET_WM_PID is " << pid << " is not listed: " << lastList;
        EXPECT_EQ(item["pid"], ::getpid()) << item;
    }
}

// The window manager goes away after a fit: by a kill (it leaves its
// _NET_SUPPORTED and frame extents behind) or a clean exit (it gives the
// windows back to the root). Nothing is trusted any more, and the
// restoration writes the window's geometry itself.
class WindowManagerGone : public HostileX {
protected:
    void windowManagerEnds(int signal) {
        const xcb_window_t window = managedWindow(*client, "orphaned-terminal", "XTerm", 4005, {100, 100, 400, 300});
        bridge = start({AXBRIDGE});
        const json item = listed("orphaned-terminal");
        ASSERT_FALSE(item.is_null()) << "the terminal is not listed: " << lastList;
        ASSERT_EQ(fit(item, 700, 400, 500, 350)["ok"], true);
        manager->signal(signal);
        finish(manager, deadline());
        const json hello = call({{"action", "hello"}})["data"];
        EXPECT_EQ(hello["trusted"], false) << hello;
        EXPECT_EQ(hello["reason"], "no-window-manager") << hello;
        const std::string ended = endOfInput();
    ASSERT_TRUE(ended.empty()) << ended;
        EXPECT_EQ(client->frame(window), item["bounds"]) << "the window is not back at its bounds before the fit";
    }
};

TEST_F(WindowManagerGone, AKilledWindowManagerIsNoneAndTheRestorationPutsTheWindowBack) {
    windowManagerEnds(SIGKILL);
}

TEST_F(WindowManagerGone, AWindowManagerThatExitedIsNoneAndTheRestorationPutsTheWindowBack) {
    windowManagerEnds(SIGTERM);
}

// Displays that cannot be used are no display: a screen number the server
// lacks (the requests and --snapshot alike).
TEST_F(HostileX, AScreenTheServerLacksIsNoDisplay) {
    for (const std::string screen : {".-1", ".1"}) {
        SCOPED_TRACE("DISPLAY=" + display + screen);
        ::setenv("DISPLAY", (display + screen).c_str(), 1);
        bridge = start({AXBRIDGE});
        const json hello = call({{"action", "hello"}})["data"];
        EXPECT_EQ(hello["trusted"], false) << hello;
        EXPECT_EQ(hello["reason"], "no-display") << hello;
        EXPECT_EQ(call({{"action", "status"}})["data"]["trusted"], false);
        const std::string ended = endOfInput();
        EXPECT_TRUE(ended.empty()) << ended;
        auto snapshot = start({AXBRIDGE, "--snapshot"});
        snapshot->closeInput();
        std::string out;
        while (const auto line = snapshot->readLineWithin(deadline())) out += *line;
        const auto exit = finish(snapshot, deadline());
        EXPECT_EQ(exit.status, 0) << exit.errors;
        EXPECT_NE(out.find(R"("trusted":false)"), std::string::npos) << out;
    }
    ::setenv("DISPLAY", display.c_str(), 1);
}

// A display socket where something else answers: a setup that claims more
// screens than it holds, or nothing at all.
TEST(NoXServer, ADisplayThatIsNoXServerIsNoDisplayAndNothingWaitsOnIt) {
    for (const std::string mode : {"screens", "silent"}) {
        SCOPED_TRACE(mode);
        auto fake = start({"python3", FAKE_X_SERVER, mode});
        const auto number = awaitLine(*fake, deadline());
        ASSERT_TRUE(number) << "the fake X server gave no display number\n" << report(*fake);
        ::setenv("DISPLAY", (":" + *number).c_str(), 1);
        auto bridge = start({AXBRIDGE});
        bridge->write(R"({"id":1,"action":"hello"})" "\n");
        const auto line = bridge->readLineWithin(deadline());
        ASSERT_TRUE(line) << "no answer to hello (waited " << deadline() << " s)\n" << report(*bridge);
        const json hello = json::parse(*line)["data"];
        EXPECT_EQ(hello["trusted"], false) << hello;
        EXPECT_EQ(hello["reason"], "no-display") << hello;
        bridge->closeInput();
        EXPECT_EQ(finish(bridge, deadline()).status, 0);
        fake->signal(SIGTERM);
        finish(fake, deadline());
        ::unsetenv("DISPLAY");
    }
}

}  // namespace
}  // namespace axb::test
