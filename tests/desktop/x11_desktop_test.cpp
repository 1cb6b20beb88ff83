// The real axbridge against a real X server (a private Xvfb), a real window
// manager (openbox) and real applications (xterm windows under the
// identities of the application table, and one that is not in it).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include <poll.h>

#include <nlohmann/json.hpp>
#include <xcb/xcb.h>

#include "desktop/desktop_waits.hpp"
#include "support/process.hpp"
#include "support/x11_frame.hpp"

namespace axb::test {
namespace {

using nlohmann::json;

// A program of the desktop, its standard error kept for the report when it
// does not come up.
std::unique_ptr<Process> start(const std::vector<std::string>& argv) {
    ProcessOptions options;
    options.errorsToFile = true;
    return std::make_unique<Process>(argv, options);
}

// Everything a command printed on standard output, and its status.
std::pair<int, std::string> capture(const std::vector<std::string>& argv) {
    // Lines come without their newline, which is put back so that the text can be searched as the
    // tool printed it. Reading goes on to the end of the output before the status is asked for, so
    // a full pipe cannot stall the tool.
    const auto process = start(argv);
    process->closeInput();
    std::string out;
    while (const auto line = process->readLineWithin(deadline())) out += *line + "\n";
    return {process->waitAtMost(deadline()).status, out};
}

// The frame of a client window as xwininfo tells it.
Frame xwininfoFrame(const std::string& title) {
    // Two tools are needed: xwininfo tells where the client is and xprop how wide its decorations
    // are. Neither goes through the bridge, so the result can check its answers. Both find the
    // window by title, so titles must be unique on the display.
    const std::string info = capture({"xwininfo", "-name", title}).second;
    return frameFromXwininfo(info, capture({"xprop", "-name", title, "_NET_FRAME_EXTENTS"}).second);
}

// The display number a server started with -displayfd 1 writes once it
// accepts clients.
std::string awaitDisplay(Process& server) {
    // An empty string stands for no number in time; the callers assert on it before they touch
    // DISPLAY.
    const auto number = awaitLine(server, deadline());
    return number ? ":" + *number : "";
}

// A private X desktop for the whole suite: Xvfb on a display number it picks
// itself among the free ones, openbox, and the windows.
class Desktop : public ::testing::Test {
public:
    // Runs once for the suite and not for each test, so the tests share these windows and have to
    // leave them usable. Accessible inherits it and, being a suite of its own, gets a fresh
    // desktop. A TEST_F(Desktop, ...) written after the Accessible tests still belongs to the
    // Desktop suite.
    static void SetUpTestSuite() {
        // The width of 2560 comes back in the tests of full screen and of the displays, so
        // changing the screen means changing those as well.
        server = start({"Xvfb", "-displayfd", "1", "-screen", "0", "2560x1080x24", "-nolisten", "tcp"});
        display = awaitDisplay(*server);
        ASSERT_FALSE(display.empty()) << "Xvfb gave no display number (waited at most " << deadline() << " s)\n"
                                      << report(*server);
        ::setenv("DISPLAY", display.c_str(), 1);
        windowManager = start({"openbox"});
        // Windows mapped while the window manager is still starting may never
        // be managed: they come once it is up.
        const std::string managerUp = awaitManaged(0, {{"", windowManager.get()}}, deadline());
        ASSERT_TRUE(managerUp.empty()) << managerUp;
        // Three managed identities and one the table does not hold.
        for (const auto& [identity, title, place] : std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"XTerm", "term-one", "80x24+100+100"},
                 {"Code", "code-one", "80x24+700+120"},
                 {"Cursor", "cursor-one", "80x24+1300+140"},
                 {"Notes", "notes-one", "80x24+100+600"}}) {
            // The map owns the process under its window title. Tests use it to find the pid, to
            // signal the application and, by erasing the entry, to end it.
            windows[title] = start({"xterm", "-class", identity, "-T", title, "-geometry", place});
        }
        // A GTK terminal: WM_CLASS "Xfce4-terminal", in this test's own D-Bus session.
        windows["xfce-one"] =
            start({"xfce4-terminal", "--disable-server", "-T", "xfce-one", "--geometry", "80x24+1300+600"});
        // The project's GTK test windows ("Code"): one plain, one that tests change and hang.
        startGtkWindow("gtk-one", "700x500+1850+80");
        // The ASSERT inside startGtkWindow returns from that function alone, so its failure has to
        // be looked up here before going on.
        if (HasFatalFailure()) return;
        startGtkWindow("gtk-two", "700x450+1850+590");
        if (HasFatalFailure()) return;
        // The processes are lent to the wait along with their titles, the window manager under an
        // empty one. The map keeps owning them.
        std::vector<Program> programs{{"", windowManager.get()}};
        for (const auto& [title, process] : windows) programs.push_back({title, process.get()});
        // Waits until as many windows are managed as the map holds: four xterms, the terminal and
        // two GTK windows make seven. "Notes" counts here, since the window manager manages it
        // even though the bridge does not list it.
        const std::string windowsUp = awaitManaged(windows.size(), programs, deadline());
        ASSERT_TRUE(windowsUp.empty()) << windowsUp;
    }

    // Starts a GTK test window, with `labels` labels beside its controls, and
    // waits until it is mapped.
    static void startGtkWindow(const std::string& title, const std::string& place, int labels = 0) {
        windows[title] = start({GTK_PYTHON, GTK_WINDOW, "--title", title, "--geometry", place, "--big",
                                std::to_string(labels)});
        // The program prints "ready" once its window is mapped. A process that ends early or stays
        // silent gives no such line, and its own report then explains the failure.
        const auto line = awaitLine(*windows[title], deadline());
        ASSERT_EQ(line, "ready") << "the window \"" << title << "\" said nothing of being mapped (waited at most "
                                 << deadline() << " s)\n"
                                 << report(*windows[title]);
    }

    static void TearDownTestSuite() {
        // The applications go before the window manager and the server they depend on. Emptying
        // the statics also lets the next suite that uses this fixture start from nothing.
        windows.clear();
        // Asked to end, so that each cleans up (the server its socket and lock).
        for (auto* process : {&windowManager, &server}) {
            // A pointer is empty when the start-up stopped before it, or when a test has already
            // ended the server itself.
            if (!*process) continue;
            (*process)->signal(SIGTERM);
            (*process)->waitAtMost(5);
            process->reset();
        }
        ::unsetenv("DISPLAY");
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(server) << "no private X server";
        // The desktop is shared but the bridge is not: each test starts with one that has fitted
        // nothing and keeps no state from an earlier test. Tests that need other options replace
        // it.
        bridge = start({AXBRIDGE});
        ASSERT_EQ(call({{"action", "status"}})["data"]["trusted"], true);
    }

    // Tries until the condition holds, for at most 30 seconds.
    template <class Condition>
    static bool until(Condition done) {
        // The time is looked at between tries, so a slow condition can run somewhat past the 30
        // seconds. There is no pause in the loop; the conditions used here ask the bridge, and
        // that round trip sets the pace.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline)
            if (done()) return true;
        return false;
    }

    // Writes one line and reads one line, so it suits a single open request. A test that must act
    // while a request is running writes to the bridge directly.
    json call(json request) {
        request["id"] = ++id;
        if (!bridge->write(request.dump() + "\n")) return json();
        const auto line = bridge->readLineWithin(deadline());
        if (!line) ADD_FAILURE() << "no answer to " << request << " within " << deadline() << " s\n" << report(*bridge);
        return line ? json::parse(*line) : json();
    }

    // Lists until every window named is listed (the applications map them in their own time).
    json listWith(const std::vector<std::string>& titles) {
        json list;
        // The result of the wait is ignored on purpose of the checks that follow: when the time
        // runs out the last list is still returned, and the caller's assertions show what was
        // missing from it.
        until([&] {
            list = call({{"action", "list"}});
            std::size_t found = 0;
            for (const json& item : list["data"]["windows"])
                for (const auto& title : titles) found += item["title"] == title;
            // The count goes up by one for each listed window that bears one of the titles, so it
            // matches when each title is listed once. Other windows in the list do not disturb it.
            return found == titles.size();
        });
        return list;
    }

    // A title that is not listed gives a null value, which the tests also use to show that a
    // window is gone.
    static json item(const json& list, const std::string& title) {
        for (const json& w : list["data"]["windows"])
            if (w["title"] == title) return w;
        return json();
    }

    // Static, because SetUpTestSuite fills these before a test object exists and they outlive each
    // of them. The bridge and the id below are ordinary members and start anew with every test.
    static inline std::unique_ptr<Process> server;
    static inline std::unique_ptr<Process> windowManager;
    static inline std::map<std::string, std::unique_ptr<Process>> windows;
    static inline std::string display;
    std::unique_ptr<Process> bridge;
    std::int64_t id = 0;
};

TEST_F(Desktop, TrustedWithAnEwmhWindowManagerAndSaysX11) {
    const json hello = call({{"action", "hello"}});
    EXPECT_EQ(hello["data"]["platform"], "x11");
    EXPECT_EQ(hello["data"]["trusted"], true);
    // A reason belongs to the untrusted case alone: the tests without a display and without a
    // window manager expect one.
    EXPECT_FALSE(hello["data"].contains("reason")) << hello;
}

// A display of its own with no window manager, then openbox on it.
TEST_F(Desktop, ADisplayWithoutAWindowManagerSaysSoUntilOneStarts) {
    const auto bare = start({"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    const std::string other = awaitDisplay(*bare);
    ASSERT_FALSE(other.empty()) << "Xvfb gave no display number (waited at most " << deadline() << " s)\n"
                                << report(*bare);
    ::setenv("DISPLAY", other.c_str(), 1);
    const auto alone = start({AXBRIDGE});
    // Asks the same running bridge twice. The second answer has to change without a restart, so
    // the bridge cannot rely on what it found when it started.
    const auto hello = [&] {
        alone->write(R"({"id":1,"action":"hello"})" "\n");
        return json::parse(alone->readLineWithin(deadline()).value_or("{}"))["data"];
    };
    const json without = hello();
    EXPECT_EQ(without["trusted"], false) << without;
    EXPECT_EQ(without["reason"], "no-window-manager") << without;
    // Started while DISPLAY still names the bare server, which is how openbox and the wait after
    // it reach that one. DISPLAY is put back before the assertion, so that a failure there does
    // not leave the later tests on the wrong server.
    const auto manager = start({"openbox"});
    const std::string managerUp = awaitManaged(0, {{"", manager.get()}}, deadline());
    ::setenv("DISPLAY", display.c_str(), 1);
    ASSERT_TRUE(managerUp.empty()) << managerUp;
    const json with = hello();
    EXPECT_EQ(with["trusted"], true) << with;
    EXPECT_FALSE(with.contains("reason")) << with;
    // The bridge ends first, then its window manager, then the server both were connected to.
    alone->closeInput();
    EXPECT_EQ(alone->waitAtMost(deadline()).status, 0);
    manager->signal(SIGTERM);
    manager->waitAtMost(5);
    bare->signal(SIGTERM);
    bare->waitAtMost(5);
}

TEST_F(Desktop, ListFindsExactlyTheManagedWindowsWithTheirFramesAndTitles) {
    const json list = listWith({"term-one", "code-one", "cursor-one", "xfce-one", "gtk-one", "gtk-two"});
    std::map<std::string, std::string> apps;
    for (const json& w : list["data"]["windows"]) apps[w["title"]] = w["app"];
    // The whole map is compared, so a window too many fails as surely as one missing. That is how
    // the absence of "notes-one" is tested.
    EXPECT_EQ(apps, (std::map<std::string, std::string>{{"term-one", "terminal"},
                                                        {"code-one", "vscode"},
                                                        {"cursor-one", "cursor"},
                                                        {"xfce-one", "terminal"},
                                                        {"gtk-one", "vscode"},
                                                        {"gtk-two", "vscode"}}))
        << "notes-one is no managed application";
    for (const std::string title : {"term-one", "code-one", "cursor-one", "xfce-one", "gtk-one"}) {
        const json w = item(list, title);
        const Frame frame = xwininfoFrame(title);
        // The frame comes from the X tools and the pid below from the process started here, so
        // both are checked against something other than the bridge.
        EXPECT_EQ(w["bounds"], json({{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}}))
            << title;
        EXPECT_EQ(w["pid"], windows[title]->pid()) << title;
        EXPECT_EQ(w["fullscreen"], false);
        EXPECT_EQ(w["minimized"], false);
    }
}

TEST_F(Desktop, FitPutsTheFrameExactlyWhereAskedUpToTheResizeIncrements) {
    const json w = item(listWith({"code-one"}), "code-one");
    const json fit = call({{"action", "fit"},
                           {"window", w["id"]},
                           {"bounds", {{"x", 320}, {"y", 210}, {"width", 640}, {"height", 420}}}});
    ASSERT_EQ(fit["ok"], true) << fit;
    const json& bounds = fit["data"]["bounds"];
    // The position has to be exact; the increments concern the size alone.
    EXPECT_EQ(bounds["x"], 320.0);
    EXPECT_EQ(bounds["y"], 210.0);
    // xterm's increments are 6 by 13 points: the size is the nearest below.
    EXPECT_LE(bounds["width"].get<double>(), 640);
    // Asked for 640 by 420, a width above 634 and a height above 407 pass. A difference of a whole
    // cell or more means the frame was not fitted as closely as the cells allow.
    EXPECT_GT(bounds["width"].get<double>(), 640 - 6);
    EXPECT_LE(bounds["height"].get<double>(), 420);
    EXPECT_GT(bounds["height"].get<double>(), 420 - 13);
    const Frame frame = xwininfoFrame("code-one");
    // Agreement with xwininfo is needed besides the ranges above, which a made-up answer could
    // also meet.
    EXPECT_EQ(bounds, json({{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}}));
    EXPECT_EQ(fit["data"]["visible"], true) << "raised: the active window";
    EXPECT_EQ(fit["data"]["frontPid"], windows["code-one"]->pid());
}

TEST_F(Desktop, FitOfAWindowWithoutResizeIncrementsIsExactlyTheFrameAsked) {
    const json w = item(listWith({"gtk-one"}), "gtk-one");
    const json fit = call({{"action", "fit"},
                           {"window", w["id"]},
                           {"bounds", {{"x", 300}, {"y", 200}, {"width", 600}, {"height", 400}}}});
    ASSERT_EQ(fit["ok"], true) << fit;
    // Without increments there is no rounding to allow for, so the four values must be those
    // asked, decorations included.
    EXPECT_EQ(fit["data"]["bounds"], json({{"x", 300.0}, {"y", 200.0}, {"width", 600.0}, {"height", 400.0}}));
    const Frame frame = xwininfoFrame("gtk-one");
    EXPECT_EQ(fit["data"]["bounds"],
              json({{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}}));
}

TEST_F(Desktop, RestoreIntoFullScreenThenExitFullScreen) {
    const json w = item(listWith({"cursor-one"}), "cursor-one");
    // The frame and the full-screen flag travel together. While the window is in full screen the
    // answer gives the width of the screen, 2560, and not the 486 asked for.
    const json restored = call({{"action", "restore"},
                                {"window", w["id"]},
                                {"bounds", {{"x", 1300}, {"y", 140}, {"width", 486}, {"height", 341}}},
                                {"fullscreen", true}});
    ASSERT_EQ(restored["ok"], true) << restored;
    EXPECT_EQ(restored["data"]["fullscreen"], true);
    EXPECT_EQ(restored["data"]["bounds"]["width"], 2560.0);
    const json exited = call({{"action", "exit-fullscreen"}, {"window", w["id"]}});
    ASSERT_EQ(exited["ok"], true) << exited;
    EXPECT_EQ(exited["data"]["fullscreen"], false);
    // Asked again in a request of its own, so that the state is confirmed after the answer to the
    // exit and not just in it.
    EXPECT_EQ(call({{"action", "inspect"}, {"window", w["id"]}})["data"]["fullscreen"], false);
}

TEST_F(Desktop, DisplaysGiveTheScreenAndItsWorkArea) {
    const json displays = call({{"action", "displays"}})["data"]["displays"];
    ASSERT_EQ(displays.size(), 1u);
    // The frame is the whole screen, whatever the work area leaves of it.
    EXPECT_EQ(displays[0]["frame"], json({{"x", 0.0}, {"y", 0.0}, {"width", 2560.0}, {"height", 1080.0}}));
    EXPECT_EQ(displays[0]["primary"], true);
}

// Two displays side by side: a nested Xephyr with two Xinerama heads (Xvfb
// alone gives no usable second monitor), with a window manager of its own.
TEST_F(Desktop, DisplaysOfTwoHeadsSideBySidePrimaryFirst) {
    // The nested server runs as a client of the suite's own display and takes a number by the same
    // -displayfd route. It needs the outer DISPLAY when it starts, so the variable is switched
    // only afterwards.
    const auto nested = start({"Xephyr", "-displayfd", "1", "-screen", "1280x1000", "-screen", "1280x800", "+xinerama",
                               "-nolisten", "tcp"});
    const std::string inner = awaitDisplay(*nested);
    ASSERT_FALSE(inner.empty()) << "Xephyr gave no display number (waited at most " << deadline() << " s)\n"
                                << report(*nested);
    ::setenv("DISPLAY", inner.c_str(), 1);
    {
        // The block ends the window manager and the bridge before the nested server is told to
        // stop. Both have to be started while DISPLAY names the inner server; it is put back
        // straight after, ahead of the first assertion.
        const auto manager = start({"openbox"});
        const std::string managerUp = awaitManaged(0, {{"", manager.get()}}, deadline());
        const auto nestedBridge = start({AXBRIDGE});
        ::setenv("DISPLAY", display.c_str(), 1);
        ASSERT_TRUE(managerUp.empty()) << managerUp;
        ASSERT_TRUE(nestedBridge->write(R"({"id":1,"action":"displays"})" "\n"));
        const json displays =
            json::parse(nestedBridge->readLineWithin(deadline()).value_or("{}"))["data"]["displays"];
        nestedBridge->closeInput();
        EXPECT_EQ(nestedBridge->waitAtMost(deadline()).status, 0);
        ASSERT_EQ(displays.size(), 2u) << displays;
        // The visible part equals the frame, as nothing on the nested screen reserves an edge.
        EXPECT_EQ(displays[0], json({{"frame", {{"x", 0.0}, {"y", 0.0}, {"width", 1280.0}, {"height", 1000.0}}},
                                     {"visible", {{"x", 0.0}, {"y", 0.0}, {"width", 1280.0}, {"height", 1000.0}}},
                                     {"primary", true}}));
        // The second head begins where the first ends, at x = 1280, and keeps its own height of
        // 800 instead of the 1000 of its neighbour.
        EXPECT_EQ(displays[1]["frame"], json({{"x", 1280.0}, {"y", 0.0}, {"width", 1280.0}, {"height", 800.0}}));
        EXPECT_EQ(displays[1]["primary"], false);
        manager->signal(SIGTERM);
        manager->waitAtMost(5);
    }
    ::setenv("DISPLAY", display.c_str(), 1);
    nested->signal(SIGTERM);
    nested->waitAtMost(5);
}

TEST_F(Desktop, EndOfInputPutsEveryFittedWindowBack) {
    const json list = listWith({"term-one", "code-one"});
    // Recorded with the X tools before the first fit, so the comparison at the end does not depend
    // on what the bridge remembers.
    const Frame term = xwininfoFrame("term-one");
    const Frame code = xwininfoFrame("code-one");
    for (const auto& [title, x] : {std::pair<std::string, int>{"term-one", 900}, {"code-one", 1500}}) {
        const json fit = call({{"action", "fit"},
                               {"window", item(list, title)["id"]},
                               {"bounds", {{"x", x}, {"y", 500}, {"width", 500}, {"height", 300}}}});
        ASSERT_EQ(fit["ok"], true) << fit;
    }
    bridge->closeInput();
    // The frames are read after the exit, by which time the windows have been put back. Reading
    // them right after closing the input could still find the fitted ones.
    EXPECT_EQ(bridge->waitAtMost(deadline()).status, 0);
    for (const auto& [title, before] : {std::pair<std::string, Frame>{"term-one", term}, {"code-one", code}}) {
        const Frame after = xwininfoFrame(title);
        EXPECT_EQ(after.x, before.x) << title;
        EXPECT_EQ(after.y, before.y) << title;
        EXPECT_EQ(after.width, before.width) << title;
        EXPECT_EQ(after.height, before.height) << title;
    }
}

TEST_F(Desktop, StopSignalPutsTheWindowsBackToo) {
    const json list = listWith({"term-one"});
    const Frame before = xwininfoFrame("term-one");
    ASSERT_EQ(call({{"action", "fit"},
                    {"window", item(list, "term-one")["id"]},
                    {"bounds", {{"x", 1000}, {"y", 600}, {"width", 400}, {"height", 250}}}})["ok"],
              true);
    // A status of 0 shows that the bridge handled the signal and ended in order; a process that
    // the signal had killed would not have exited with a status of its own.
    bridge->signal(SIGTERM);
    EXPECT_EQ(bridge->waitAtMost(10).status, 0);
    const Frame after = xwininfoFrame("term-one");
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
}

// The screen as it is now, in the build folder's desktop-screens/, for people
// to look at: its path, or "" when import failed.
std::string screenshot(const std::string& name) {
    // Does nothing when the folder is there already, so tests can call this in any order. A second
    // picture of the same name replaces the first.
    std::filesystem::create_directories(AXBRIDGE_SCREENS);
    const std::string path = std::string(AXBRIDGE_SCREENS) + "/" + name + ".png";
    return capture({AXBRIDGE_IMPORT, "-window", "root", path}).first == 0 ? path : "";
}

TEST_F(Desktop, AfterAKillTheNextAxbridgePutsTheXtermBackFromTheJournal) {
    const TempFolder folder;
    const std::string journal = folder / "journal";
    // The bridge from SetUp keeps no journal. It is ended and awaited before its successor starts,
    // so that a single bridge works on the desktop.
    bridge->closeInput();
    bridge->waitAtMost(deadline());
    bridge = start({AXBRIDGE, "--journal", journal});
    const json list = listWith({"term-one"});
    const Frame before = xwininfoFrame("term-one");
    ASSERT_EQ(call({{"action", "fit"},
                    {"window", item(list, "term-one")["id"]},
                    {"bounds", {{"x", 1100}, {"y", 520}, {"width", 640}, {"height", 400}}}})["ok"],
              true);
    // SIGKILL cannot be caught, so the bridge has no chance to put anything back. The status of -1
    // is how the wait reports such an end.
    bridge->signal(SIGKILL);
    EXPECT_EQ(bridge->waitAtMost(deadline()).status, -1);
    const Frame killed = xwininfoFrame("term-one");
    // Without this check the test could pass with nothing to recover: the window has to be still
    // at the fitted place when the second bridge starts.
    EXPECT_EQ(killed.x, 1100) << "nothing put it back at the kill";
    EXPECT_EQ(killed.y, 520);
    const std::string shotKilled = screenshot("journal-after-kill");

    bridge = start({AXBRIDGE, "--journal", journal});
    // The recovery comes before the first request is read.
    ASSERT_EQ(call({{"action", "status"}})["ok"], true);
    const Frame after = xwininfoFrame("term-one");
    // The window was moved by a process that no longer exists, so the journal is where the new
    // bridge can learn the old frame from.
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    // The message names the window's number, application, pid and title, and the expected text is
    // built from the running process. The search stops before the coordinates, which the frame
    // checks above cover.
    EXPECT_NE(bridge->errors().find(R"(window 1 of XTerm (pid )" + std::to_string(windows["term-one"]->pid()) +
                                    R"(, "term-one"): put back at)"),
              std::string::npos)
        << bridge->errors();
    // The folder is new for this test, so an empty one means that neither the journal nor a side
    // file is left to be replayed by a later start.
    EXPECT_TRUE(folder.names().empty()) << "the journal is gone once recovered";
    const std::string shotBack = screenshot("journal-recovered");
    EXPECT_FALSE(shotKilled.empty() || shotBack.empty()) << "no screenshots";
}

TEST_F(Desktop, WithoutADisplayNothingIsTrustedAndNothingHangs) {
    // DISPLAY is taken away just while the bridge starts, since a process copies its environment
    // at that moment. The rest of the test, and the tests after it, keep the suite's display.
    const std::string saved = display;
    ::unsetenv("DISPLAY");
    const auto alone = start({AXBRIDGE});
    ::setenv("DISPLAY", saved.c_str(), 1);
    // Four requests go out together and the input is closed at once. Each has to be answered all
    // the same, in the order sent, and the reads below count on that order.
    ASSERT_TRUE(alone->write(R"({"id":1,"action":"hello"})" "\n" R"({"id":2,"action":"list"})" "\n"
                            R"({"id":3,"action":"inspect","window":"X"})" "\n" R"({"id":4,"action":"displays"})" "\n"));
    alone->closeInput();
    const json hello = json::parse(alone->readLineWithin(deadline()).value_or("{}"))["data"];
    EXPECT_EQ(hello["trusted"], false);
    EXPECT_EQ(hello["reason"], "no-display") << hello;
    EXPECT_EQ(json::parse(alone->readLineWithin(deadline()).value_or("{}"))["data"],
              json({{"trusted", false}, {"windows", json::array()}}));
    // A window id cannot mean anything without a display, and the error is about the missing
    // permission and not about an unknown window.
    EXPECT_EQ(json::parse(alone->readLineWithin(deadline()).value_or("{}"))["error"], "PERMISSION_REQUIRED");
    EXPECT_EQ(json::parse(alone->readLineWithin(deadline()).value_or("{}"))["data"]["displays"], json::array());
    const auto exit = alone->waitAtMost(deadline());
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.errors, "");
}

TEST_F(Desktop, TheServerGoingAwayMidSessionFailsLaterCallsAndEveryLineIsAnswered) {
    const json w = item(listWith({"term-one"}), "term-one");
    // This ends the server of the suite, not a private one. Emptying the pointer afterwards makes
    // TearDownTestSuite pass over it instead of signalling a process that has ended.
    server->signal(SIGTERM);
    server->waitAtMost(5);
    server.reset();
    // The same answer as for a bridge started without a display: losing the server leads to the
    // untrusted state, not to an exit.
    EXPECT_EQ(call({{"action", "list"}})["data"], json({{"trusted", false}, {"windows", json::array()}}));
    // The id was valid a moment ago, yet the error is again the missing permission, since there is
    // no server left to ask about the window.
    EXPECT_EQ(call({{"action", "inspect"}, {"window", w["id"]}})["error"], "PERMISSION_REQUIRED");
    EXPECT_EQ(call({{"action", "status"}})["data"]["trusted"], false);
    bridge->closeInput();
    const auto exit = bridge->waitAtMost(deadline());
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.errors, "") << "X errors never reach standard error";
}

TEST_F(Desktop, ASnapshotReplaysInTheSimulatorWithTheSameListAndSearch) {
    const auto snap = start({AXBRIDGE, "--snapshot"});
    snap->closeInput();
    // The lines are joined without their newlines. A JSON string cannot hold a raw newline, so the
    // breaks stand between tokens and nothing is lost.
    std::string scenario;
    while (const auto line = snap->readLineWithin(deadline())) scenario += *line;
    ASSERT_EQ(snap->waitAtMost(deadline()).status, 0) << report(*snap);
    const TempFile file(scenario);
    const auto replay = start({AXBRIDGE_SIM, file.path()});
    std::int64_t replayId = 0;
    // The simulator is a second process with its own count of ids. A missing answer becomes an
    // empty object, which then differs from the real one in the comparison.
    const auto ask = [&](json request) {
        request["id"] = ++replayId;
        replay->write(request.dump() + "\n");
        return json::parse(replay->readLineWithin(deadline()).value_or("{}"));
    };
    // Ids differ (the real desktop's are random); everything else agrees.
    const auto withoutIds = [](json list) {
        // Works on a copy, as the ids are still needed below to address each window on its own
        // side.
        for (json& w : list["data"]["windows"]) w.erase("id");
        return list["data"];
    };
    const json real = call({{"action", "list"}});
    const json replayed = ask({{"action", "list"}});
    EXPECT_EQ(withoutIds(replayed), withoutIds(real)) << "the snapshot's applications: " << json::parse(scenario)["apps"];
    // Has to stop the test when it fails, because the loop uses one index for both lists.
    ASSERT_EQ(real["data"]["windows"].size(), replayed["data"]["windows"].size());
    for (std::size_t i = 0; i < real["data"]["windows"].size(); ++i) {
        const json query = {{"action", "locate"}, {"roles", {"AXButton"}}, {"needles", {"send"}}};
        json a = query, b = query;
        a["window"] = real["data"]["windows"][i]["id"];
        // The query is the same and only the id differs, each side being asked under the id that
        // it gave out. Windows are paired by their place in the list, which the comparison above
        // has shown to agree.
        b["window"] = replayed["data"]["windows"][i]["id"];
        EXPECT_EQ(call(a)["data"], ask(b)["data"]);
    }
    replay->closeInput();
    EXPECT_EQ(replay->waitAtMost(deadline()).status, 0);
}

// What a search of a window answered, and how long it took.
struct Search {
    json answer;
    double seconds = 0;
};

// Inherits the desktop, the bridge per test and call(), and adds what a search needs: a timed
// request, the candidates in a form that can be compared, and changes inside the GTK windows.
class Accessible : public Desktop {
protected:
    Search locateIn(const std::string& title, const json& roles, const json& needles, const json& exclude = json::array()) {
        const json w = item(listWith({title}), title);
        // The clock starts after the window has been found in the list, so the seconds measure the
        // search and its answer and not the wait for the window.
        const auto start = std::chrono::steady_clock::now();
        json answer = call({{"action", "locate"}, {"window", w["id"]}, {"roles", roles}, {"needles", needles},
                            {"exclude", exclude}});
        return {answer, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    }

    // The candidates as (role, needle, kind), in the order of the walk.
    static std::vector<std::tuple<std::string, int, std::string>> found(const json& answer) {
        std::vector<std::tuple<std::string, int, std::string>> out;
        // The needle is the index into the list that was sent: with "run tests", "open project",
        // "deploy", a 1 stands for "open project". The order of the candidates is kept, so the
        // expected lists test that as well.
        for (const json& c : answer["data"]["candidates"]) out.emplace_back(c["role"], c["needle"], c["kind"]);
        return out;
    }

    static bool inside(const json& rect, const json& bounds) {
        // Shared edges count as inside: an element that starts at the window's own corner or ends
        // at its far edge passes.
        return rect["x"] >= bounds["x"] && rect["y"] >= bounds["y"] &&
               rect["x"].get<double>() + rect["width"].get<double>() <=
                   bounds["x"].get<double>() + bounds["width"].get<double>() &&
               rect["y"].get<double>() + rect["height"].get<double>() <=
                   bounds["y"].get<double>() + bounds["height"].get<double>();
    }

    // Sends a change to a GTK test window and waits until GTK has made it.
    static void change(const std::string& title, const std::string& command) {
        ASSERT_TRUE(windows[title]->write(command + "\n"));
        // "done" tells that the program has made the change. The bridge may hear of it later, so a
        // test that searches afterwards has to allow for a delay.
        ASSERT_EQ(windows[title]->readLineWithin(deadline()), "done") << report(*windows[title]);
    }
};

TEST_F(Accessible, LocateFindsMenuItemsAndButtonsByTheirLabelsInsideTheWindow) {
    const Search search = locateIn("gtk-one", {"AXButton", "AXMenuItem"}, {"run tests", "open project", "deploy"});
    ASSERT_TRUE(search.answer["ok"]) << search.answer;
    // The menu item comes first although its needle is the second one: the order is that of the
    // walk through the window and not of the needles. "deploy" is found as a prefix, so that
    // button's label goes on after the word.
    EXPECT_EQ(found(search.answer), (std::vector<std::tuple<std::string, int, std::string>>{
                                        {"AXMenuItem", 1, "exact"}, {"AXButton", 0, "exact"}, {"AXButton", 2, "prefix"}}))
        << search.answer;
    const json bounds = item(listWith({"gtk-one"}), "gtk-one")["bounds"];
    for (const json& c : search.answer["data"]["candidates"]) EXPECT_TRUE(inside(c["rect"], bounds)) << c << bounds;
    EXPECT_EQ(search.answer["data"]["complete"], true);
    EXPECT_EQ(search.answer["data"]["tree"], "reachable");
}

TEST_F(Accessible, LocateReportsTheTextFieldsAndTheTextAreaAsEditablesInsideTheWindow) {
    // The needle matches nothing, which shows that the editable fields are reported whatever the
    // search was for.
    const Search search = locateIn("gtk-one", {"AXButton"}, {"nothing of the kind"});
    const json bounds = item(listWith({"gtk-one"}), "gtk-one")["bounds"];
    const json editables = search.answer["data"]["editables"];
    // The entry, the password field and the text area, in the order of the walk.
    ASSERT_EQ(editables.size(), 3u) << search.answer;
    for (const json& e : editables) EXPECT_TRUE(inside(e, bounds)) << e << bounds;
    EXPECT_EQ(editables[0]["y"], editables[1]["y"]) << "the two fields share a row";
    EXPECT_GT(editables[2]["height"], editables[0]["height"]) << "the area is taller than a field";
    EXPECT_TRUE(search.answer["data"]["candidates"].empty());
}

TEST_F(Accessible, LocateHonoursExclusionAndHiddenElementsAndSeesChangesMadeSinceTheLastSearch) {
    const json roles = {"AXButton"};
    // By index: 0 secret, 1 disabled, 2 cancel, 3 ship, 4 deploy. The first search should find 4
    // and 1, because the secret button is hidden and cancel is excluded. After the two changes it
    // should find 3 where 4 was, then 0, then 1.
    const json needles = {"secret", "disabled", "cancel", "ship", "deploy"};
    const Search before = locateIn("gtk-two", roles, needles, {"cancel"});
    EXPECT_EQ(found(before.answer), (std::vector<std::tuple<std::string, int, std::string>>{
                                        {"AXButton", 4, "prefix"}, {"AXButton", 1, "prefix"}}))
        << "hidden and excluded buttons are left out; a disabled one is found: " << before.answer;
    change("gtk-two", "show-secret");
    change("gtk-two", "relabel");
    // GTK announces the changes on the bus in its own time: soon, not at once.
    const std::vector<std::tuple<std::string, int, std::string>> expected{
        {"AXButton", 3, "prefix"}, {"AXButton", 0, "prefix"}, {"AXButton", 1, "prefix"}};
    Search after;
    // The whole search is repeated until the expected list appears. A single search right after
    // the changes could still see the old labels, and the last answer is kept for the message.
    EXPECT_TRUE(until([&] {
        after = locateIn("gtk-two", roles, needles, {"cancel"});
        return found(after.answer) == expected;
    })) << after.answer;
}

TEST_F(Accessible, LocateOnATreeBeyondTheVisitLimitStopsThereWithinTheBudget) {
    // With 8000 labels the tree is larger than the 6000 nodes asserted below as the limit, and the
    // label searched for is the last one, so it can be reached only by going past the limit.
    startGtkWindow("gtk-big", "500x400+600+650", 8000);
    // The first contact with an application loads its whole tree into the
    // cache; on a loaded machine that alone can outlast the call timeout.
    // Whatever stops it, a tree beyond the limit is never searched whole.
    const Search first = locateIn("gtk-big", {"AXStaticText"}, {"item 7999"});
    EXPECT_EQ(first.answer["data"]["complete"], false) << first.answer["data"]["nodes"];
    // The second search is the one that is measured, after the first has paid for loading the
    // tree.
    const Search search = locateIn("gtk-big", {"AXStaticText"}, {"item 7999"});
    ASSERT_TRUE(search.answer["ok"]) << search.answer;
    EXPECT_EQ(search.answer["data"]["complete"], false) << search.answer["data"]["nodes"];
    EXPECT_LE(search.answer["data"]["nodes"], 6000);
    EXPECT_TRUE(search.answer["data"]["candidates"].empty()) << "the last label lies beyond the limit";
    // The budget, one element's reads and the answer's way back: not a hang.
    EXPECT_LT(search.seconds, 2.0);
}

TEST_F(Accessible, LocateInAGtkTerminalFindsItsMenusAndLeavesItsHiddenToolbarOut) {
    const Search search = locateIn("xfce-one", {"AXMenu", "AXButton"}, {"file", "help", "copy"});
    // Three needles are sent and two are found. "copy" has index 2 and would show up as a button
    // if the hidden toolbar were searched.
    EXPECT_EQ(found(search.answer), (std::vector<std::tuple<std::string, int, std::string>>{
                                        {"AXMenu", 0, "exact"}, {"AXMenu", 1, "exact"}}))
        << search.answer;
}

TEST_F(Accessible, LocateOnAHungApplicationAnswersWithinTheBudgetAndOneTimeout) {
    // Stopped before the first search of it, then again once its tree is in
    // the cache from a search.
    for (const char* when : {"at first contact", "after a search"}) {
        // A stopped process keeps its window on the X server, so the list still finds it. What no
        // longer comes is an answer about its accessible tree.
        windows["gtk-two"]->signal(SIGSTOP);
        const Search hung = locateIn("gtk-two", {"AXButton"}, {"run tests"});
        // Continued before the assertions, so that a failure does not leave the shared window
        // stopped for the tests after this one.
        windows["gtk-two"]->signal(SIGCONT);
        ASSERT_TRUE(hung.answer["ok"]) << when << ": " << hung.answer;
        // The window itself counts as a node even when nothing below it could be read, and an
        // incomplete search is still an answer with "ok".
        EXPECT_GE(hung.answer["data"]["nodes"], 1) << when;
        EXPECT_TRUE(hung.answer["data"]["candidates"].empty()) << when;
        EXPECT_EQ(hung.answer["data"]["complete"], false) << when << ": " << hung.answer;
        // Before its tree is in the cache, not even the window's children come.
        if (std::string(when) == "at first contact") {
            EXPECT_EQ(hung.answer["data"]["tree"], "unreachable");
        }
        // The sum is 2.1 seconds: 0.6 of budget, 1.0 for the one call that may be waiting when the
        // budget runs out, and 0.5 to spare. Waiting out several calls in a row would exceed it.
        EXPECT_LT(hung.seconds, 0.6 + 1.0 + 0.5) << when << ": the budget, one call timeout and some room";
        // Once it answers again, so does the search.
        const Search again = locateIn("gtk-two", {"AXButton"}, {"run tests"});
        const std::vector<std::tuple<std::string, int, std::string>> runTests{{"AXButton", 0, "exact"}};
        // Shows that the hang is not remembered: the application is searched in full as soon as it
        // responds. In the first round this also fills the cache that the second round starts
        // from.
        EXPECT_EQ(found(again.answer), runTests) << when << ": " << again.answer;
        EXPECT_EQ(again.answer["data"]["complete"], true) << when << ": " << again.answer;
    }
}

TEST_F(Accessible, LocateWithoutAnAccessibleTreeAnswersWithTheWindowAlone) {
    // An application that does not speak AT-SPI.
    const Search xterm = locateIn("term-one", {"AXButton"}, {"run tests"});
    // "complete" is true because nothing was cut short: one node, the window, is all there is to
    // search. "unreachable" is what tells this apart from a tree without a match.
    EXPECT_EQ(xterm.answer["data"], json({{"nodes", 1}, {"candidates", json::array()}, {"editables", json::array()},
                                          {"complete", true}, {"tree", "unreachable"}}));
    // No accessibility bus at all.
    ::setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    // The false address is in the environment just while this bridge starts, so other programs are
    // not affected. The GTK window does have a tree, so the answer can come out empty for want of
    // a bus alone.
    bridge = start({AXBRIDGE});
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    const Search alone = locateIn("gtk-one", {"AXButton"}, {"run tests"});
    EXPECT_EQ(alone.answer["data"], xterm.answer["data"]);
    bridge->closeInput();
    EXPECT_EQ(bridge->waitAtMost(deadline()).status, 0);
}

TEST_F(Accessible, LocateOnAnApplicationThatQuitsDuringTheSearchAnswers) {
    startGtkWindow("gtk-big", "500x400+600+650", 8000);
    const json w = item(listWith({"gtk-big"}), "gtk-big");
    // Written by hand because call() would wait for the answer, and the application has to be
    // killed while the request is open. The id is still taken from the shared counter, so the call
    // at the end gets a new one.
    ASSERT_TRUE(bridge->write(json({{"id", ++id}, {"action", "locate"}, {"window", w["id"]}, {"roles", {"AXButton"}},
                                    {"needles", {"run tests"}}})
                                  .dump() +
                              "\n"));
    windows.erase("gtk-big");  // SIGKILL by its pid, while the search runs or before it
    const auto line = bridge->readLineWithin(deadline());
    ASSERT_TRUE(line);
    const json answer = json::parse(*line);
    // Whether the kill comes before or during the search is left to chance, so the check asks for
    // what holds in both cases: a good answer that counts at least the window.
    EXPECT_EQ(answer["ok"], true) << answer;
    EXPECT_GE(answer["data"]["nodes"], 1);
    EXPECT_EQ(call({{"action", "status"}})["ok"], true) << "the session goes on";
}

// The colour on screen at a point, 0xRRGGBB, as the X server composes it.
std::uint32_t pixelAt(std::int16_t x, std::int16_t y) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // A colour has 24 bits, so this value cannot be one. It stays when the connection or the image
    // fails and makes a comparison with a real colour fail.
    std::uint32_t colour = 0xFFFFFFFF;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, 1, 1, 0xFFFFFFFF), nullptr);
        // A pixel takes four bytes here, lowest first: blue, green, red and one unused. Pure red
        // arrives as 00 00 FF and is put together as 0xFF0000. Fewer bytes would be another format
        // and are not read.
        if (image && xcb_get_image_data_length(image) >= 4) {
            const std::uint8_t* bytes = xcb_get_image_data(image);
            colour = static_cast<std::uint32_t>(bytes[2] << 16 | bytes[1] << 8 | bytes[0]);
        }
        std::free(image);
    }
    xcb_disconnect(c);
    return colour;
}

// The window ids that a property of the root window holds, in order.
std::vector<std::string> rootWindows(const std::string& property) {
    const std::string out = capture({"xprop", "-root", property}).second;
    std::vector<std::string> ids;
    // Picks the hexadecimal ids out of the text that xprop prints around them. A property that is
    // not set yields no id and so an empty list.
    const std::regex id(R"(0x[0-9a-f]+)");
    for (std::sregex_iterator it(out.begin(), out.end(), id), end; it != end; ++it) ids.push_back(it->str());
    return ids;
}

// The X id of the window with this title, as xprop and xwininfo write it.
std::string windowId(const std::string& title) {
    std::smatch m;
    const std::string out = capture({"xwininfo", "-name", title}).second;
    // The ids are compared as text with those from rootWindows, which works because both are
    // written in lower-case hexadecimal with the 0x in front.
    return std::regex_search(out, m, std::regex(R"(Window id: (0x[0-9a-f]+))")) ? std::string(m[1]) : "";
}

TEST_F(Desktop, FocusBringsAWindowBehindAnotherToTheFrontWithoutMovingIt) {
    // Blue behind, red in front, overlapping around (880, 700).
    windows["focus-back"] = start({"xterm", "-class", "XTerm", "-T", "focus-back", "-bg", "#0000ff", "-geometry",
                                   "60x20+640+500", "-e", "sleep", "3600"});
    // The first window has to be managed before the second is started. Started together, either
    // could end up in front, and the test needs the red one there.
    const std::string backUp = awaitManaged(windows.size(), {{"focus-back", windows["focus-back"].get()}}, deadline());
    ASSERT_TRUE(backUp.empty()) << backUp;
    windows["focus-front"] = start({"xterm", "-class", "XTerm", "-T", "focus-front", "-bg", "#ff0000", "-geometry",
                                    "60x20+760+580", "-e", "sleep", "3600"});
    const std::string frontUp =
        awaitManaged(windows.size(), {{"focus-front", windows["focus-front"].get()}}, deadline());
    ASSERT_TRUE(frontUp.empty()) << frontUp;
    const json list = listWith({"focus-back", "focus-front"});
    const json back = item(list, "focus-back");
    ASSERT_FALSE(back.is_null()) << list;
    const Frame before = xwininfoFrame("focus-back");
    const std::string first = screenshot("focus-before");
    // Makes sure of the starting position: if the blue window were in front already, the focus
    // would have nothing to prove. With cells of 6 by 13 the text areas are about 360 by 260, so
    // both cover the point.
    ASSERT_EQ(pixelAt(880, 700), 0xFF0000u) << "the red window is not in front of the blue one: " << first;

    const json focused = call({{"action", "focus"}, {"window", back["id"]}});
    ASSERT_EQ(focused["ok"], true) << focused;
    EXPECT_EQ(focused["data"]["bounds"],
              json({{"x", before.x}, {"y", before.y}, {"width", before.width}, {"height", before.height}}));
    EXPECT_EQ(focused["data"]["visible"], true);
    EXPECT_EQ(focused["data"]["frontPid"], windows["focus-back"]->pid());
    // The answer came once the window manager had made it the active window.
    const std::string backId = windowId("focus-back");
    // Read right after the answer and without a wait, so an answer given too early would show
    // here.
    EXPECT_EQ(rootWindows("_NET_ACTIVE_WINDOW"), std::vector<std::string>{backId});
    const auto stacking = rootWindows("_NET_CLIENT_LIST_STACKING");  // bottom first
    const auto place = [&](const std::string& window) { return std::find(stacking.begin(), stacking.end(), window); };
    // The list runs from the bottom up, so the later position is the higher window. The next check
    // asks for the last place, above every other managed window and not just above the red one.
    EXPECT_GT(place(backId), place(windowId("focus-front"))) << "the blue window is above the red one";
    EXPECT_EQ(place(backId) + 1, stacking.end()) << "on top of them all";
    const std::string shot = screenshot("focus-after");
    EXPECT_FALSE(shot.empty()) << "no screenshot";
    EXPECT_EQ(pixelAt(880, 700), 0x0000FFu) << "the blue window is in front now: " << shot;
    const Frame after = xwininfoFrame("focus-back");
    // Focusing changes the stacking and nothing else; the frame is taken again from the X tools
    // for this.
    EXPECT_EQ(json({after.x, after.y, after.width, after.height}),
              json({before.x, before.y, before.width, before.height}))
        << "focus moves nothing";
    // Both windows are removed from the shared map, whose size the waits use as the number of
    // managed windows to expect.
    windows.erase("focus-back");
    windows.erase("focus-front");
}

// Asks the window manager, as a pager does, to put the window on another
// desktop, and waits until the window's _NET_WM_DESKTOP says so. Empty when
// it does, else what did not happen.
std::string moveToDesktop(const std::string& id, std::uint32_t desktop) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return "cannot connect to the X server";
    }
    // Base 16 accepts the 0x that xwininfo writes in front of the id.
    const xcb_window_t window = static_cast<xcb_window_t>(std::stoul(id, nullptr, 16));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    constexpr std::string_view name = "_NET_WM_DESKTOP";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t wmDesktop = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(atom);
    // Selected before the request, so that the change cannot pass unseen.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // An event mask belongs to the client that sets it, so selecting property changes here takes
    // nothing away from the window manager's own selection on that window.
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    // Starts zeroed, so the data fields that are not set below go out as 0.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = wmDesktop;
    message.data.data32[0] = desktop;
    message.data.data32[1] = 2;  // from a pager
    // The message is about the window but is sent to the root: with these two masks it reaches the
    // window manager, which holds the redirection there, and it is for the window manager to act
    // on it.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline());
    // The failure text is prepared first and cleared on success, so both ways out of the loop lead
    // to the same clean-up and return.
    std::string outcome = "the window is not on desktop " + std::to_string(desktop) + " after " +
                          std::to_string(deadline()) + " s";
    for (;;) {
        // The property is read before waiting, so a window that is there already needs no event.
        // The value is compared afresh after each wake-up, because a property event may be about
        // some other property.
        xcb_get_property_reply_t* now =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmDesktop, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool there = now && xcb_get_property_value_length(now) == 4 &&
                           *static_cast<const std::uint32_t*>(xcb_get_property_value(now)) == desktop;
        std::free(now);
        if (there) {
            outcome.clear();
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd watched{xcb_get_file_descriptor(c), POLLIN, 0};
        // An event read in with the reply waits in the queue, not on the socket.
        xcb_generic_event_t* event = xcb_poll_for_queued_event(c);
        // An event in the queue skips the wait, since the socket might stay silent although there
        // is news. Otherwise poll sleeps for the time that is left; running out of time or an
        // error in poll leaves the loop with the failure text still in place.
        if (!event && (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0)) break;
        // The event was just a reason to look again. The remaining ones are drained too, so that a
        // burst of changes costs one new reading and not one for each.
        std::free(event);
        while ((event = xcb_poll_for_event(c))) std::free(event);
    }
    xcb_disconnect(c);
    return outcome;
}

TEST_F(Desktop, FocusBringsAWindowFromAnotherDesktopToTheCurrentOne) {
    windows["focus-away"] = start({"xterm", "-class", "XTerm", "-T", "focus-away", "-geometry", "40x10+700+560",
                                   "-e", "sleep", "3600"});
    const std::string up = awaitManaged(windows.size(), {{"focus-away", windows["focus-away"].get()}}, deadline());
    ASSERT_TRUE(up.empty()) << up;
    const json away = item(listWith({"focus-away"}), "focus-away");
    const std::string awayId = windowId("focus-away");
    // Desktop 1 is the second, as they are numbered from 0. The move has been confirmed on the
    // window's own property by the time this returns.
    const std::string moved = moveToDesktop(awayId, 1);
    ASSERT_TRUE(moved.empty()) << moved;
    // A desktop number as xprop prints it.
    const auto desktopOf = [](const std::vector<std::string>& argv) {
        const std::string out = capture(argv).second;
        std::smatch m;
        // Takes the number after the equals sign; -1 stands for output without one and cannot be
        // mistaken for a desktop that the test uses.
        return std::regex_search(out, m, std::regex(R"(= (\d+))")) ? std::stol(m[1]) : -1L;
    };
    const long current = desktopOf({"xprop", "-root", "_NET_CURRENT_DESKTOP"});
    // If desktop 1 were the current one, the window would not be away at all and the checks below
    // would hold without any effort.
    ASSERT_NE(current, 1L);
    const json focused = call({{"action", "focus"}, {"window", away["id"]}});
    ASSERT_EQ(focused["ok"], true) << focused;
    EXPECT_EQ(focused["data"]["visible"], true);
    // There are two ways to show the window, switching to its desktop or fetching it. This check
    // and the next one together accept the second alone.
    EXPECT_EQ(desktopOf({"xprop", "-root", "_NET_CURRENT_DESKTOP"}), current) << "no switch of desktops";
    EXPECT_EQ(desktopOf({"xprop", "-id", awayId, "_NET_WM_DESKTOP"}), current) << "the window came to the current one";
    EXPECT_EQ(rootWindows("_NET_ACTIVE_WINDOW"), std::vector<std::string>{awayId});
    windows.erase("focus-away");
}

TEST_F(Desktop, AppsFileManagesAnIdentityTheTableLacksAndAFaultyOneIsRefused) {
    const TempFile apps(R"({"identities": {"Notes": "terminal"}})");
    // The file is named on the command line, so a new bridge is needed to take it in.
    bridge = start({AXBRIDGE, "--apps", apps.path()});
    const json list = listWith({"notes-one"});
    EXPECT_EQ(item(list, "notes-one")["app"], "terminal") << list;
    const json rows = call({{"action", "hello"}})["data"]["apps"];
    // The added row is searched for among the others, so the check does not depend on how many
    // identities the built-in table has.
    EXPECT_NE(std::find(rows.begin(), rows.end(), json({{"identity", "Notes"}, {"kind", "terminal"}})), rows.end())
        << rows;
    const TempFile faulty(R"({"identities": {"Notes": "notes"}})");
    const auto refused = start({AXBRIDGE, "--apps", faulty.path()});
    // No request is sent and the input is not closed: the bridge has to give up on the faulty file
    // by itself, with status 2.
    const auto exit = refused->waitAtMost(deadline());
    EXPECT_EQ(exit.status, 2);
    // The full text is compared, with the file, the place in it and the kinds allowed. Adding a
    // kind to the table means updating this list.
    EXPECT_EQ(refused->errors(), "axbridge: " + faulty.path() +
                                     R"(: identities."Notes": "notes" is not a kind; the kinds are claude-code, codex, )"
                                     "cursor, ghostty, iterm, quendrix, terminal, vscode, warp\n");
}

// Runs last in the suite: it ends one of the windows' applications.
TEST_F(Desktop, ZKilledApplicationsWindowIsGoneAndTheSessionGoesOn) {
    const json list = listWith({"term-one", "cursor-one"});
    const json w = item(list, "cursor-one");
    windows.erase("cursor-one");  // SIGKILL by its pid, and waited for
    // The server drops the window once it sees the connection closed.
    json inspect;
    for (int i = 0; i < 2000 && inspect["error"] != "WINDOW_NOT_FOUND"; ++i)
        inspect = call({{"action", "inspect"}, {"window", w["id"]}});
    // The loop before this ends at the first answer with this error or after 2000 tries, so a
    // window that stays listed fails here instead of holding up the test. Before the first answer
    // the value is null, which differs from the error, so at least one request is made.
    EXPECT_EQ(inspect["error"], "WINDOW_NOT_FOUND") << inspect;
    const json after = call({{"action", "list"}});
    EXPECT_TRUE(item(after, "cursor-one").is_null());
    // The xterm shares the desktop and the bridge with the application that was killed; finding it
    // listed shows that the loss stayed with the one window.
    EXPECT_FALSE(item(after, "term-one").is_null());
    bridge->closeInput();
    EXPECT_EQ(bridge->waitAtMost(deadline()).status, 0);
}

}  // namespace
}  // namespace axb::test
