// The real axbridge under each window manager of the matrix: every test
// starts its own Xvfb (a display number it picks among the free ones), the
// window manager and an xterm, so that the tests run side by side. The table
// says what each window manager allows; the answer always reports the frame
// the X server holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include "desktop/desktop_waits.hpp"
#include "support/process.hpp"

namespace axb::test {
namespace {

using nlohmann::json;

// What a window manager does with a fit: puts the frame where asked (up to
// the client's resize increments), or clamps it into the screen (its policy,
// which a single write meets too).
enum class Fit { exact, clamped };

// The rows below fill this aggregate by position, so the order of the fields is part of the table
// and a field put in the middle shifts every longer row. A row that stops early keeps the
// defaults: openbox gives three values and so counts as exact, with desktops, minimizing,
// maximizing, a strut at 50 and activation. To reach strutLeft with its 0, the fluxbox row has to
// spell out the four fields before it, though they equal the defaults.
struct Manager {
    std::string name;
    std::vector<std::string> command;  // "CONFIG" stands for a configuration file the test writes
    std::string config;
    Fit offScreen = Fit::exact;  // a frame partly off the screen, a negative x
    bool desktops = true;        // has virtual desktops to put a window on
    bool minimizes = true;
    bool maximizes = true;
    // Where "visible" begins once a window reserves 50 px at the left edge:
    // 0 where the window manager's work area leaves such a strut out.
    double strutLeft = 50;
    // Whether it activates a window on a pager's request (herbstluftwm's
    // focus stealing prevention refuses every such request).
    bool activates = true;
};

// i3 and herbstluftwm tile: their windows float here, which is where they take moves.
const std::vector<Manager> managers{
    {"openbox", {"openbox"}, ""},
    {"xfwm4", {"xfwm4", "--compositor=off"}, ""},
    {"fluxbox", {"fluxbox"}, "", Fit::exact, true, true, true, 0},
    {"icewm", {"icewm"}, "", Fit::clamped},
    {"metacity", {"metacity"}, "", Fit::clamped},
    {"i3", {"i3", "-c", "CONFIG"}, "# i3 config file (v4)\nfont pango:monospace 8\nfor_window [class=\".*\"] floating enable\n",
     Fit::exact, false, false, false},
    {"herbstluftwm", {"herbstluftwm", "-c", "CONFIG"}, "#!/bin/sh\nherbstclient rule floating=on\n", Fit::exact, false,
     true, false, 50, false},
};

// GoogleTest finds this by argument-dependent lookup when it prints a test's parameter; without it
// a failing test would show the raw bytes of the struct instead of the window manager's name.
void PrintTo(const Manager& manager, std::ostream* out) { *out << manager.name; }

// Root coordinates with the decorations included. Doubles, so that bounds() writes the same kind
// of number the tests read from the answers, and whole pixels still compare exactly.
struct Frame {
    double x = 0, y = 0, width = 0, height = 0;
};

// Whether the X server shows the window (mapped, and its ancestors too).
bool shown(std::uint32_t window) {
    // Connecting with a null name takes the display from DISPLAY, which SetUp points at this
    // test's own server. The helpers below open a short connection of their own in the same way,
    // so they depend on that variable and not on the bridge.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    // A mapped window inside an unmapped frame has the state UNVIEWABLE, so a window manager that
    // hides just its frame still makes this false. A window that is gone gives no reply and counts
    // as not shown.
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    xcb_disconnect(c);
    return viewable;
}

// A property of 32-bit values of the window (or of the root), as the X server holds it.
std::vector<std::uint32_t> cardinals(std::uint32_t window, const char* name) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // No window has the id 0, which leaves it free to mean the root here: cardinals(0,
    // "_NET_WORKAREA") reads the property the window manager keeps on the root.
    if (window == 0) window = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                       nullptr);
    // The length is counted in 32-bit units, so at most 1024 values come back and a longer
    // property is cut there. Any type is accepted, because the callers read lists of atoms and of
    // windows as well as cardinals.
    auto* reply = atom ? xcb_get_property_reply(
                             c, xcb_get_property(c, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr)
                       : nullptr;
    std::vector<std::uint32_t> out;
    // An absent property comes back with format 0, so it yields an empty vector, the same as a
    // failed request. Callers that must tell "not set" from "set" compare the size or the whole
    // value.
    if (reply && reply->format == 32) {
        const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The length is in bytes: the twelve values of a strut are 48 bytes, and 48 / 4 gives 12.
        // The values lie inside the reply, so they are copied out before it is freed.
        out.assign(first, first + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    std::free(atom);
    xcb_disconnect(c);
    return out;
}

// Whether the window's _NET_WM_STATE holds every one of the states.
bool inState(std::uint32_t window, std::initializer_list<const char*> names) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // Atoms belong to the server and not to a connection, so the numbers collected here still hold
    // on the connection that cardinals() opens for itself after this one is closed.
    std::vector<std::uint32_t> wanted;
    for (const char* name : names) {
        auto* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        // A name that could not be turned into an atom goes in as 0, which is no atom's number.
        // The search then fails for it and the answer is false, rather than the name being
        // silently dropped from the condition.
        wanted.push_back(atom ? atom->atom : 0);
        std::free(atom);
    }
    xcb_disconnect(c);
    const auto state = cardinals(window, "_NET_WM_STATE");
    // Other states on the window do not matter, nor does their order: a focused, maximized window
    // still passes for the two maximized states.
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](std::uint32_t a) { return std::find(state.begin(), state.end(), a) != state.end(); });
}

// Both directions are required, since a window manager can hold a window at full height or full
// width alone.
bool maximized(std::uint32_t window) {
    return inState(window, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
}

// Of the client windows, the one whose frame the X server stacks highest.
std::uint32_t stackedHighest(const std::vector<std::uint32_t>& clients) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Climbs from a client to the ancestor that is a direct child of the root, because that is the
    // level at which the server stacks windows. With a reparenting window manager this is the
    // frame; a client that was not reparented is returned itself.
    const auto topLevel = [&](xcb_window_t window) {
        for (;;) {
            auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
            const xcb_window_t parent = tree ? tree->parent : root;
            std::free(tree);
            // The root's own parent is None, so a climb that starts at the root ends too. A failed
            // query counts as having reached the root and gives the window found so far.
            if (parent == root || parent == XCB_WINDOW_NONE) return window;
            window = parent;
        }
    };
    std::uint32_t highest = 0;
    if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        // The root's children, bottom first.
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const std::vector<xcb_window_t> stack(children, children + xcb_query_tree_children_length(tree));
        // Starts below the lowest index, so that a client at the very bottom, index 0, can still
        // win. With no clients, or none found in the stack, the result stays 0.
        std::ptrdiff_t top = -1;
        for (const std::uint32_t client : clients) {
            const auto at = std::find(stack.begin(), stack.end(), topLevel(client)) - stack.begin();
            // A window missing from the stack makes find return the end, whose index equals the
            // size, and the first test drops it. Otherwise the larger index wins, as the children
            // come bottom first: of clients at 1 and 3 in a stack of five, the one at 3 is kept.
            if (at < static_cast<std::ptrdiff_t>(stack.size()) && at > top) {
                top = at;
                highest = client;
            }
        }
        std::free(tree);
    }
    xcb_disconnect(c);
    return highest;
}

// The frame of a client window as the X server holds it: the client with its
// _NET_FRAME_EXTENTS, or, without them, the child of the root that holds it.
Frame serverFrame(std::uint32_t window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Stays as it is when the window cannot be read. No window has a width of -1, so a failed
    // reading shows up in a comparison instead of passing for a frame at the origin.
    Frame out{-1, -1, -1, -1};
    // The geometry of a client gives its position relative to its parent, which may be a frame.
    // Translating its corner (0, 0) to the root gives the position on the screen, and the geometry
    // is used for the size alone.
    auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    auto* size = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const char* name = "_NET_FRAME_EXTENTS";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                       nullptr);
    auto* extents = atom ? xcb_get_property_reply(
                               c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr)
                         : nullptr;
    if (at && size) {
        // Sixteen bytes are the four values left, right, top and bottom. A property that is absent
        // or of another length leads to the branch that measures the outer window.
        if (extents && xcb_get_property_value_length(extents) == 16) {
            const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(extents));
            // A client of 790 by 570 at (205, 175) with extents 5, 5, 25, 5 gives x = 205 - 5 =
            // 200, y = 175 - 25 = 150, width 790 + 10 = 800 and height 570 + 30 = 600. The casts
            // come before the arithmetic because the extents are unsigned: a client at x = -195
            // would otherwise wrap around instead of giving -200.
            out = {static_cast<double>(at->dst_x) - e[0], static_cast<double>(at->dst_y) - e[2],
                   static_cast<double>(size->width) + e[0] + e[1], static_cast<double>(size->height) + e[2] + e[3]};
        } else {
            xcb_window_t top = window;
            for (;;) {
                auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr);
                const xcb_window_t parent = tree ? tree->parent : root;
                std::free(tree);
                if (parent == root) break;
                top = parent;
            }
            auto* outer = xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr);
            // A child of the root has its position relative to the root already, measured at the
            // outer edge of its border. The size leaves the border out, so it is added twice: 484
            // wide with a border of 1 makes 486.
            if (outer)
                out = {static_cast<double>(outer->x), static_cast<double>(outer->y),
                       static_cast<double>(outer->width + 2 * outer->border_width),
                       static_cast<double>(outer->height + 2 * outer->border_width)};
            std::free(outer);
        }
    }
    // Each of these may be null, which free accepts, so the one loop serves the failed and the
    // successful readings alike.
    for (void* p : std::initializer_list<void*>{at, size, atom, extents}) std::free(p);
    xcb_disconnect(c);
    return out;
}

// The keys are those of the "bounds" objects in the bridge's answers, which lets a test compare a
// whole frame in one step. The JSON library compares numbers by value, so 200 and 200.0 are equal.
json bounds(const Frame& f) { return {{"x", f.x}, {"y", f.y}, {"width", f.width}, {"height", f.height}}; }

std::unique_ptr<Process> start(const std::vector<std::string>& argv) {
    ProcessOptions options;
    options.errorsToFile = true;
    return std::make_unique<Process>(argv, options);
}

// Runs a tool to its end (wmctrl, xdotool) and gives its status.
int run(const std::vector<std::string>& argv) {
    // The output is read to its end before the wait, so that a tool with much to say cannot block
    // on a full pipe. Each read and the final wait take a fresh deadline, so the whole may last
    // longer than one deadline.
    const auto tool = start(argv);
    tool->closeInput();
    while (tool->readLineWithin(deadline())) {
    }
    return tool->waitAtMost(deadline()).status;
}

// Each test gets a desktop of its own, built in SetUp in the order the parts need one another:
// server, window manager, managed xterm, bridge. The tests then act through call() and check
// against what the helpers above read straight from the X server.
class WindowManager : public ::testing::TestWithParam<Manager> {
protected:
    void SetUp() override {
        // With -displayfd 1 the server writes the number it picked on its standard output, which
        // is the line awaited next. The screen size is repeated in the tests: 1920 in the
        // maximized and strut checks, 1079 as the strut's last row.
        server = start({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
        const auto number = awaitLine(*server, deadline());
        // A failed ASSERT returns from SetUp at once; the test body is skipped but TearDown still
        // runs. This is why TearDown checks each pointer before it uses it.
        ASSERT_TRUE(number) << "Xvfb gave no display number\n" << report(*server);
        ::setenv("DISPLAY", (":" + *number).c_str(), 1);
        // A copy, because the parameter is const and shared by the tests of this window manager,
        // while the path that replaces "CONFIG" is new for each of them.
        std::vector<std::string> command = GetParam().command;
        for (std::string& word : command) {
            if (word != "CONFIG") continue;
            word = config.path();
            // The stream is a temporary, closed at the end of this statement, so the file is
            // complete before the window manager starts. The execute permission set next is for
            // herbstluftwm, whose configuration is a shell script that it runs.
            std::ofstream(word) << GetParam().config;
            ::chmod(word.c_str(), 0700);
        }
        manager = start(command);
        // Waits with no window asked for, so it is about the window manager alone. The result is
        // empty on success and otherwise a text that says what went wrong, which the assertion
        // prints. The xterm is started after it, so that it is mapped under a running window
        // manager.
        const std::string up = awaitManaged(0, {{"", manager.get()}}, deadline());
        ASSERT_TRUE(up.empty()) << up;
        term = start({"xterm", "-T", "matrix-one", "-geometry", "80x24+100+100"});
        const std::string mapped = awaitTitled("matrix-one", 1, {"matrix-one", term.get()}, deadline());
        ASSERT_TRUE(mapped.empty()) << mapped;
        bridge = start({AXBRIDGE});
        // One listing is enough, as the xterm is already managed when the bridge starts. The item
        // keeps the frame before any fit, which the tests of restoration compare with.
        window = listed();
        ASSERT_FALSE(window.is_null());
        // The X id, for the helpers that ask the server directly. Requests to the bridge take
        // window["id"] instead; the two are not interchangeable.
        client = clientWindow("matrix-one");
    }

    void TearDown() override {
        // The bridge goes first and by the end of its input, while the server and the window
        // manager still run, since that is when it puts fitted windows back.
        if (bridge) {
            bridge->closeInput();
            bridge->waitAtMost(deadline());
        }
        // The clients end before the server they are connected to. SIGTERM lets each clean up, and
        // the wait of at most 5 seconds keeps a stubborn one from holding up the run.
        for (auto* process : {&term, &manager, &server}) {
            if (!*process) continue;
            (*process)->signal(SIGTERM);
            (*process)->waitAtMost(5);
            process->reset();
        }
        ::unsetenv("DISPLAY");
    }

    json call(json request) {
        // The request is taken by value so that the id can be added to it. Requests go out one at
        // a time and the next line read is taken as the answer; the id in it is not compared.
        request["id"] = ++id;
        if (!bridge->write(request.dump() + "\n")) return json();
        const auto line = bridge->readLineWithin(deadline());
        // A failure that does not stop the test, because the fatal macros cannot be used in a
        // function that returns a value. The caller gets a null JSON value and fails in its own
        // checks.
        if (!line) ADD_FAILURE() << "no answer to " << request << "\n" << report(*bridge);
        return line ? json::parse(*line) : json();
    }

    // The xterm's item in the list (the window manager manages it already).
    json listed() {
        const json list = call({{"action", "list"}});
        for (const json& w : list["data"]["windows"])
            if (w["title"] == "matrix-one") return w;
        ADD_FAILURE() << "matrix-one is not listed: " << list;
        return json();
    }

    // A client window, as xdotool finds it by its title.
    static std::uint32_t clientWindow(const std::string& title) {
        // The name is a regular expression for xdotool, and the anchors keep longer titles that
        // merely contain this one from matching. The first id printed is taken, and 0 stands for
        // no match.
        const auto search = start({"xdotool", "search", "--name", "^" + title + "$"});
        search->closeInput();
        const auto line = search->readLineWithin(deadline());
        search->waitAtMost(deadline());
        return line ? static_cast<std::uint32_t>(std::stoul(*line)) : 0;
    }

    json fit(double x, double y, double width, double height) {
        return call({{"action", "fit"},
                     {"window", window["id"]},
                     {"bounds", {{"x", x}, {"y", y}, {"width", width}, {"height", height}}}});
    }

    // The answer is the frame the X server holds; where the window manager
    // puts frames where asked, it is the one asked, up to xterm's cells.
    void expectFitted(const json& answer, double x, double y, double width, double height, Fit fit) {
        // A fatal failure here leaves this helper and not the test that called it: the lines after
        // the call still run.
        ASSERT_EQ(answer["ok"], true) << answer;
        const json& b = answer["data"]["bounds"];
        // Placed before the return for clamped frames, so that even where the window manager
        // chooses another place, the answer has to tell the truth about it.
        EXPECT_EQ(b, bounds(serverFrame(client))) << "the answer is the frame the X server holds";
        if (fit == Fit::clamped) return;
        EXPECT_EQ(b["x"], x) << b;
        EXPECT_EQ(b["y"], y) << b;
        // xterm takes sizes in whole cells of 6 by 13 pixels and rounds down. For 800 by 600
        // asked, a width above 794 and up to 800 passes, and a height above 587 and up to 600.
        EXPECT_LE(b["width"].get<double>(), width) << b;
        EXPECT_GT(b["width"].get<double>(), width - 6) << b;
        EXPECT_LE(b["height"].get<double>(), height) << b;
        EXPECT_GT(b["height"].get<double>(), height - 13) << b;
    }

    TempFile config;
    std::unique_ptr<Process> server, manager, term, bridge;
    json window;
    std::uint32_t client = 0;
    std::int64_t id = 0;
};

TEST_P(WindowManager, ListGivesTheFrameTheServerHolds) {
    EXPECT_EQ(window["bounds"], bounds(serverFrame(client)));
}

TEST_P(WindowManager, FitPutsTheFrameWhereAsked) {
    expectFitted(fit(200, 150, 800, 600), 200, 150, 800, 600, Fit::exact);
}

// The frame asked ends at 1500 + 800 = 2300 and 800 + 600 = 1400, so it passes the 1920 by 1080
// screen by 380 on the right and 320 at the bottom.
TEST_P(WindowManager, FitOfAFramePartlyOffTheScreen) {
    expectFitted(fit(1500, 800, 800, 600), 1500, 800, 800, 600, GetParam().offScreen);
}

TEST_P(WindowManager, FitToANegativeX) {
    expectFitted(fit(-200, 300, 600, 400), -200, 300, 600, 400, GetParam().offScreen);
}

TEST_P(WindowManager, FitOfAMaximizedWindowAndItsRestorationMaximizesItAgain) {
    if (!GetParam().maximizes) GTEST_SKIP() << GetParam().name << " does not maximize floating windows";
    ASSERT_EQ(run({"wmctrl", "-i", "-r", std::to_string(client), "-b", "add,maximized_vert,maximized_horz"}), 0);
    // Maximized across the screen (some window managers put the side
    // decorations beyond it).
    const std::string wide = awaitWindow(
        client, [&] { return maximized(client) && serverFrame(client).width >= 1920; },
        "the window manager maximizing the xterm", deadline());
    ASSERT_TRUE(wide.empty()) << wide;
    const json wideFrame = call({{"action", "inspect"}, {"window", window["id"]}})["data"]["bounds"];
    ASSERT_EQ(wideFrame, bounds(serverFrame(client)));
    expectFitted(fit(200, 150, 800, 600), 200, 150, 800, 600, Fit::exact);
    // The request carries the id and the wide frame and no word of the window having been
    // maximized, yet the last check wants both states back, not just a frame of the same size.
    const json restored = call({{"action", "restore"}, {"window", window["id"]}, {"bounds", wideFrame}});
    ASSERT_EQ(restored["ok"], true) << restored;
    EXPECT_EQ(restored["data"]["bounds"], wideFrame);
    EXPECT_EQ(restored["data"]["bounds"], bounds(serverFrame(client)));
    EXPECT_TRUE(maximized(client)) << "the restoration maximizes the window again";
}

TEST_P(WindowManager, FitOfAMinimizedWindowAnswersWhereItEnds) {
    if (!GetParam().minimizes) GTEST_SKIP() << GetParam().name << " does not minimize";
    // With --sync, xdotool returns once the window is minimized, so the fit cannot overtake it.
    ASSERT_EQ(run({"xdotool", "windowminimize", "--sync", std::to_string(client)}), 0);
    const json answer = fit(200, 150, 800, 600);
    // The frame lies wholly inside the screen, so the exact check applies to the window managers
    // that clamp as well.
    expectFitted(answer, 200, 150, 800, 600, Fit::exact);
    EXPECT_EQ(answer["data"]["visible"], true);
    EXPECT_TRUE(shown(client));
}

TEST_P(WindowManager, FitOfAWindowOnAnotherDesktopBringsItHere) {
    if (!GetParam().desktops) GTEST_SKIP() << GetParam().name << " has a single desktop here";
    // Desktops are numbered from 0, so this is the second one. The wait that follows looks at what
    // the server shows and not at a property, because the test is about the window coming back
    // into view.
    ASSERT_EQ(run({"wmctrl", "-i", "-r", std::to_string(client), "-t", "1"}), 0);
    const std::string away = awaitWindow(
        client, [&] { return !shown(client); }, "the xterm leaving the current desktop", deadline());
    ASSERT_TRUE(away.empty()) << away;
    const json answer = fit(200, 150, 800, 600);
    expectFitted(answer, 200, 150, 800, 600, Fit::exact);
    EXPECT_EQ(answer["data"]["visible"], true) << answer;
    EXPECT_TRUE(shown(client)) << "the window is on the current desktop";
}

TEST_P(WindowManager, ExitFullScreenLeavesItAndAnswersTheFrameTheServerHolds) {
    ASSERT_EQ(run({"wmctrl", "-i", "-r", std::to_string(client), "-b", "add,fullscreen"}), 0);
    const std::string full = awaitWindow(
        client, [&] { return inState(client, {"_NET_WM_STATE_FULLSCREEN"}); },
        "the window manager putting the xterm in full screen", deadline());
    ASSERT_TRUE(full.empty()) << full;
    // There is no skip for window managers that do not maximize: full screen is expected of every
    // row of the table. The state is then checked twice, in the answer and on the server.
    const json answer = call({{"action", "exit-fullscreen"}, {"window", window["id"]}});
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["data"]["fullscreen"], false) << answer;
    EXPECT_FALSE(inState(client, {"_NET_WM_STATE_FULLSCREEN"}));
    EXPECT_EQ(answer["data"]["bounds"], bounds(serverFrame(client))) << answer;
}

TEST_P(WindowManager, EndOfInputPutsTheFrameBackEveryRound) {
    // The frame of the first listing serves for all rounds. Comparing with it, and not with the
    // round before, keeps small shifts from adding up unnoticed.
    const json before = window["bounds"];
    for (int round = 0; round < 4; ++round) {
        // The first round uses the bridge and the item from SetUp. That bridge has ended by the
        // second round, so the later ones start another and take the id from its own list.
        if (round > 0) {
            bridge = start({AXBRIDGE});
            window = listed();
        }
        EXPECT_EQ(window["bounds"], before) << "round " << round;
        expectFitted(fit(200, 150, 800, 600), 200, 150, 800, 600, Fit::exact);
        bridge->closeInput();
        // The exit is awaited before the frame is read, since the window is put back between the
        // end of the input and the exit.
        EXPECT_EQ(bridge->waitAtMost(deadline()).status, 0);
        EXPECT_EQ(bounds(serverFrame(client)), before) << "round " << round;
    }
    bridge.reset();
}

TEST_P(WindowManager, AWindowWithoutResizeIncrementsTakesTheExactFrameAsked) {
    const auto gtk = start({GTK_PYTHON, GTK_WINDOW, "--title", "matrix-gtk", "--geometry", "700x500+900+300"});
    // "ready" tells that the window is mapped, not that the window manager has taken it on, hence
    // the second wait by title.
    ASSERT_EQ(awaitLine(*gtk, deadline()), "ready") << report(*gtk);
    const std::string managed = awaitTitled("matrix-gtk", 1, {"matrix-gtk", gtk.get()}, deadline());
    ASSERT_TRUE(managed.empty()) << managed;
    const json list = call({{"action", "list"}});
    json plain;
    for (const json& w : list["data"]["windows"])
        if (w["title"] == "matrix-gtk") plain = w;
    ASSERT_FALSE(plain.is_null()) << list;
    const json answer = call({{"action", "fit"},
                              {"window", plain["id"]},
                              {"bounds", {{"x", 300}, {"y", 200}, {"width", 600}, {"height", 400}}}});
    ASSERT_EQ(answer["ok"], true) << answer;
    // Equality on all four values, which the xterm tests cannot ask for because of its cells. Here
    // a rounding or an error of one pixel in the decorations shows.
    EXPECT_EQ(answer["data"]["bounds"], json({{"x", 300.0}, {"y", 200.0}, {"width", 600.0}, {"height", 400.0}}));
    EXPECT_EQ(answer["data"]["bounds"], bounds(serverFrame(clientWindow("matrix-gtk"))));
}

TEST_P(WindowManager, AFrameBeyondWhatXHoldsIsRefusedAndNothingMoves) {
    // X holds window positions in signed 16-bit numbers, from -32768 to 32767. Both 99999.5 and
    // -40000 fall outside, and a value cut to 16 bits would land the window somewhere else instead
    // of failing.
    const json before = bounds(serverFrame(client));
    EXPECT_EQ(fit(99999.5, 100, 800, 600)["error"], "WINDOW_RESIZE_FAILED");
    EXPECT_EQ(fit(-40000, 100, 800, 600)["error"], "WINDOW_RESIZE_FAILED");
    EXPECT_EQ(bounds(serverFrame(client)), before);
}

TEST_P(WindowManager, DisplaysLeaveOutWhatADocksStrutReserves) {
    // 50 px along the whole left edge.
    ASSERT_EQ(run({"xprop", "-id", std::to_string(client), "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set",
                   "_NET_WM_STRUT_PARTIAL", "50,0,0,0,0,1079,0,0,0,0,0,0"}),
              0);
    const double left = GetParam().strutLeft;
    // The window manager's work area, where it keeps one, takes the strut in.
    const std::string taken = awaitWindow(
        client,
        [&] {
            const auto area = cardinals(0, "_NET_WORKAREA");
            // Twelve values tell that the property has arrived. The work area is then compared
            // where there is one, its first value being the x of the first desktop; a window
            // manager without the property passes on the strut alone.
            return cardinals(client, "_NET_WM_STRUT_PARTIAL").size() == 12 && (area.empty() || area[0] == left);
        },
        "the strut in the window manager's work area", deadline());
    ASSERT_TRUE(taken.empty()) << taken;
    const json displays = call({{"action", "displays"}})["data"]["displays"];
    ASSERT_EQ(displays.size(), 1u) << displays;
    EXPECT_EQ(displays[0]["visible"]["x"], left) << displays;
    // The width shrinks by what the left edge gives up: 1920 - 50 = 1870, or the full 1920 where
    // the row sets the strut to 0.
    EXPECT_EQ(displays[0]["visible"]["width"].get<double>(), 1920 - left) << displays;
}

// One xfce4-terminal process with two windows of the same title, side by side.
class TwoWindows : public WindowManager {
protected:
    void SetUp() override {
        WindowManager::SetUp();
        // A fatal failure in the base returns from the base's SetUp only, so without this check
        // the terminal would be started on a desktop that did not come up.
        if (HasFatalFailure()) return;
        // The options before --window belong to the first window and those after it to the second.
        // The columns 2 and 962 put one in each half of the 1920 wide screen. With
        // --disable-server the process started here owns both windows, so its pid identifies them.
        terminal = start({"xfce4-terminal", "--disable-server", "--geometry", "70x20+2+400", "-T", "twin", "--window",
                          "--geometry", "70x20+962+400", "-T", "twin"});
        // The terminal may set its titles once its windows are mapped.
        const std::string up = awaitTitled("twin", 2, {"twin", terminal.get()}, deadline());
        ASSERT_TRUE(up.empty()) << up;
        ASSERT_EQ(twins().size(), 2u) << json(twins());
        // The terminal registers on the accessibility bus in its own time;
        // ended before, it would leave the registry starting up alone.
        const auto registered = start({GTK_PYTHON, AWAIT_ACCESSIBLE, std::to_string(terminal->pid())});
        ASSERT_EQ(awaitLine(*registered, deadline()), "ready") << report(*registered);
    }
    void TearDown() override {
        // The terminal ends before the base ends the server it is connected to.
        terminal.reset();
        WindowManager::TearDown();
    }
    // Asks the bridge anew at each call, as the order and the numbers change with the stacking.
    std::vector<json> twins() {
        std::vector<json> out;
        const json list = call({{"action", "list"}});
        for (const json& w : list["data"]["windows"])
            if (w["title"] == "twin") out.push_back(w);
        return out;
    }
    // The terminal's managed client windows.
    std::vector<std::uint32_t> terminalWindows() const {
        std::vector<std::uint32_t> out;
        const std::vector<std::uint32_t> pid{static_cast<std::uint32_t>(terminal->pid())};
        // Goes through the windows the window manager lists and keeps those whose _NET_WM_PID is
        // exactly the terminal's. Helper windows of the process that are not managed stay out, so
        // the count is that of its real windows.
        for (const std::uint32_t w : cardinals(0, "_NET_CLIENT_LIST"))
            if (cardinals(w, "_NET_WM_PID") == pid) out.push_back(w);
        return out;
    }
    std::unique_ptr<Process> terminal;
};

TEST_P(TwoWindows, TheFrontWindowOfAProcessIsNumberOne) {
    const std::vector<std::uint32_t> clients = terminalWindows();
    ASSERT_EQ(clients.size(), 2u);
    for (const json& w : twins()) {
        const json focused = call({{"action", "focus"}, {"window", w["id"]}});
        ASSERT_EQ(focused["ok"], true) << focused;
        // Listed again after the focus, since the numbers in w date from before it. Raising the
        // two in turn means that at least one step has to change which window is number 1.
        const auto listed = twins();
        const auto first = std::find_if(listed.begin(), listed.end(), [](const json& t) { return t["number"] == 1; });
        ASSERT_NE(first, listed.end()) << json(listed);
        EXPECT_EQ((*first)["bounds"], bounds(serverFrame(stackedHighest(clients))))
            << "number 1 is the window the X server stacks in front: " << json(listed);
        // Where activation is refused the stacking may stay as it was, so the test then asks just
        // that number 1 agrees with the server and that "visible" says whether the window asked is
        // the front one.
        if (GetParam().activates) {
            EXPECT_EQ((*first)["id"], w["id"]) << "the window just raised is the front one";
        }
        EXPECT_EQ(focused["data"]["visible"], (*first)["id"] == w["id"]) << focused;
    }
}

TEST_P(TwoWindows, LocateSearchesTheWindowAskedNotTheOtherOfTheSameTitle) {
    for (const json& w : twins()) {
        const json answer =
            call({{"action", "locate"}, {"window", w["id"]}, {"roles", {"AXMenu"}}, {"needles", {"file"}}});
        ASSERT_FALSE(answer["data"]["candidates"].empty()) << answer;
        const json& rect = answer["data"]["candidates"][0]["rect"];
        const json& b = w["bounds"];
        // Both windows have the same menus, so a label cannot tell which was searched. They stand
        // side by side, and the horizontal position of the match can.
        EXPECT_GE(rect["x"].get<double>(), b["x"].get<double>()) << rect << " in " << b;
        EXPECT_LE(rect["x"].get<double>() + rect["width"].get<double>(),
                  b["x"].get<double>() + b["width"].get<double>())
            << rect << " in " << b;
    }
}

TEST_P(TwoWindows, AWindowOfAProcessWhoseFramesAreAllOthersIsSearchedAlone) {
    // The xterm claims the terminal's process: neither of its frames is the xterm's.
    ASSERT_EQ(run({"xprop", "-id", std::to_string(client), "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID",
                   std::to_string(terminal->pid())}),
              0);
    const auto pid = static_cast<std::uint32_t>(terminal->pid());
    const std::string claimed = awaitWindow(
        client, [&] { return cardinals(client, "_NET_WM_PID") == std::vector<std::uint32_t>{pid}; },
        "the xterm's _NET_WM_PID naming the terminal", deadline());
    ASSERT_TRUE(claimed.empty()) << claimed;
    // A new bridge, started once the property has changed, so that nothing it knows about the
    // xterm dates from before.
    bridge = start({AXBRIDGE});
    window = listed();
    ASSERT_EQ(window["pid"], terminal->pid()) << window;
    const json answer =
        call({{"action", "locate"}, {"window", window["id"]}, {"roles", {"AXMenu"}}, {"needles", {"file"}}});
    // One node is the window itself. The terminal does have a "file" menu, as the test above
    // relies on, so an empty result shows that its windows were not searched in the xterm's place.
    EXPECT_EQ(answer["data"]["nodes"], 1) << answer;
    EXPECT_TRUE(answer["data"]["candidates"].empty()) << answer;
}

// Tiled windows stay where the window manager puts them: a fit there is
// refused, and so answered.
class Refusing : public WindowManager {};

TEST_P(Refusing, AFitTheWindowManagerDoesNotApplyFailsAndNothingMoves) {
    const json before = bounds(serverFrame(client));
    // The same frame succeeds in the tests with floating windows; the configurations used here
    // have no floating rule, and that is the difference under test.
    const json answer = fit(200, 150, 800, 600);
    EXPECT_EQ(answer["error"], "WINDOW_RESIZE_FAILED") << answer;
    EXPECT_EQ(bounds(serverFrame(client)), before);
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, Refusing,
    ::testing::Values(Manager{"i3tiled", {"i3", "-c", "CONFIG"}, "# i3 config file (v4)\nfont pango:monospace 8\n"},
                      Manager{"herbstluftwmtiled", {"herbstluftwm", "-c", "CONFIG"}, "#!/bin/sh\n"}),
    [](const auto& c) { return c.param.name; });

// Window managers without the EWMH requests the backend needs: awesome
// announces no _NET_MOVERESIZE_WINDOW, twm no EWMH at all.
class Untrusted : public ::testing::TestWithParam<std::string> {};

TEST_P(Untrusted, NothingIsTrustedAndTheReasonSaysWhy) {
    // Built by hand and not on the WindowManager fixture, whose SetUp waits for windows managed in
    // the EWMH way and asserts that they are. Here the wait is for the xterm to be framed.
    const auto server =
        start({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    const auto number = awaitLine(*server, deadline());
    ASSERT_TRUE(number) << "Xvfb gave no display number\n" << report(*server);
    ::setenv("DISPLAY", (":" + *number).c_str(), 1);
    const auto manager = start({GetParam()});
    const auto term = start({"xterm", "-T", "untrusted-one", "-geometry", "80x24+100+100"});
    const std::string framed =
        awaitFramed("untrusted-one", {{"", manager.get()}, {"untrusted-one", term.get()}}, deadline());
    EXPECT_TRUE(framed.empty()) << framed;
    const auto bridge = start({AXBRIDGE});
    bridge->write(R"({"id":1,"action":"hello"})" "\n");
    // No answer turns into an empty object, so that parsing does not throw and the comparisons
    // report the failure.
    const json hello = json::parse(bridge->readLineWithin(deadline()).value_or("{}"));
    EXPECT_EQ(hello["data"]["trusted"], false) << hello;
    EXPECT_EQ(hello["data"]["reason"], "no-window-manager") << hello;
    bridge->write(R"({"id":2,"action":"list"})" "\n");
    const json list = json::parse(bridge->readLineWithin(deadline()).value_or("{}"));
    EXPECT_EQ(list["data"]["trusted"], false) << list;
    bridge->closeInput();
    EXPECT_EQ(bridge->waitAtMost(deadline()).status, 0);
    // Clients before the server, as in the fixture's TearDown.
    for (Process* process : {term.get(), manager.get(), server.get()}) {
        process->signal(SIGTERM);
        process->waitAtMost(5);
    }
    ::unsetenv("DISPLAY");
}

INSTANTIATE_TEST_SUITE_P(Matrix, Untrusted, ::testing::Values("awesome", "twm"),
                         [](const auto& c) { return c.param; });

// A derived fixture is a suite of its own to GoogleTest: it inherits the parameter type but not
// the instantiation, so the table is handed over once for each.
INSTANTIATE_TEST_SUITE_P(Matrix, TwoWindows, ::testing::ValuesIn(managers),
                         [](const auto& c) { return c.param.name; });

INSTANTIATE_TEST_SUITE_P(Matrix, WindowManager, ::testing::ValuesIn(managers),
                         [](const auto& c) { return c.param.name; });

}  // namespace
}  // namespace axb::test
