// Watching on a real X desktop (a private Xvfb, openbox, xterm windows): each
// change that a user or another program makes is seen as its event line, and
// axbridge's own fit as none.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/desktop_waits.hpp"
#include "support/process.hpp"

namespace axb::test {
namespace {

using nlohmann::json;

std::unique_ptr<Process> start(const std::vector<std::string>& argv) {
    ProcessOptions options;
    options.errorsToFile = true;
    return std::make_unique<Process>(argv, options);
}

// Runs a command of the desktop (wmctrl, xdotool) to its end.
int run(const std::vector<std::string>& argv) {
    const auto process = start(argv);
    process->closeInput();
    while (process->readLineWithin(deadline())) {
    }
    return process->waitAtMost(deadline()).status;
}

class Watch : public ::testing::Test {
protected:
    void SetUp() override {
        server = start({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        const auto number = awaitLine(*server, deadline());
        ASSERT_TRUE(number) << "Xvfb gave no display number (waited at most " << deadline() << " s)\n" << report(*server);
        ::setenv("DISPLAY", (":" + *number).c_str(), 1);
        windowManager = start({"openbox"});
        const std::string managerUp = awaitManaged(0, {{"", windowManager.get()}}, deadline());
        ASSERT_TRUE(managerUp.empty()) << managerUp;
        one = start({"xterm", "-class", "XTerm", "-T", "watch-one", "-geometry", "80x24+100+100"});
        const std::string up = awaitManaged(1, {{"", windowManager.get()}, {"watch-one", one.get()}}, deadline());
        ASSERT_TRUE(up.empty()) << up;
        bridge = start({AXBRIDGE});
    }

    void TearDown() override {
        if (bridge) {
            bridge->closeInput();
            EXPECT_EQ(bridge->waitAtMost(deadline()).status, 0) << report(*bridge);
        }
        bridge.reset();
        two.reset();
        one.reset();
        for (auto* process : {&windowManager, &server}) {
            if (!*process) continue;
            (*process)->signal(SIGTERM);
            (*process)->waitAtMost(5);
            process->reset();
        }
        ::unsetenv("DISPLAY");
    }

    // The answer to a request; the event lines before it are kept.
    json call(json request) {
        request["id"] = ++id;
        EXPECT_TRUE(bridge->write(request.dump() + "\n"));
        for (;;) {
            const auto line = bridge->readLineWithin(deadline());
            if (!line) {
                ADD_FAILURE() << "no answer to " << request << " within " << deadline() << " s\n" << report(*bridge);
                return json();
            }
            json read = json::parse(*line);
            if (!read.contains("event")) return read;
            events.push_back(std::move(read));
        }
    }

    // The first event of the kind that holds `want` (its keys equal), among
    // those kept or the next ones written; null when none came in time.
    json await(const std::string& kind, const json& want = json::object()) {
        const auto matches = [&](const json& event) {
            if (event["event"] != kind) return false;
            for (const auto& [key, value] : want.items())
                if (event[key] != value) return false;
            return true;
        };
        for (;;) {
            for (auto it = events.begin(); it != events.end(); ++it) {
                if (!matches(*it)) continue;
                json found = *it;
                events.erase(events.begin(), it + 1);
                return found;
            }
            const auto line = bridge->readLineWithin(deadline());
            if (!line) {
                ADD_FAILURE() << "no \"" << kind << "\" event with " << want << " within " << deadline()
                              << " s; seen: " << json(events) << "\n" << report(*bridge);
                return json();
            }
            events.push_back(json::parse(*line));
        }
    }

    // The listed window of that title, listing again until the window
    // manager has it with its title (or the deadline passes).
    json listed(const std::string& title) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline());
        json list;
        do {
            list = call({{"action", "list"}});
            for (const json& item : list["data"]["windows"])
                if (item["title"] == title) return item;
        } while (std::chrono::steady_clock::now() < end);
        ADD_FAILURE() << "\"" << title << "\" is not listed within " << deadline() << " s: " << list;
        return json();
    }

    std::unique_ptr<Process> server, windowManager, one, two, bridge;
    std::vector<json> events;
    std::int64_t id = 0;
};

TEST_F(Watch, EachChangeOfTheDesktopIsSeenAsItsEvent) {
    const json first = listed("watch-one");
    ASSERT_TRUE(first.is_object());
    const std::string firstId = first["id"];
    ASSERT_EQ(call({{"action", "watch"}})["data"], json({{"watching", true}}));

    two = start({"xterm", "-class", "XTerm", "-T", "watch-two", "-geometry", "60x20+900+300"});
    // Its application first, then its window.
    EXPECT_EQ(await("app-launched", {{"pid", two->pid()}})["app"], "terminal");
    const json opened = await("window-opened", {{"title", "watch-two"}});
    EXPECT_EQ(opened["app"], "terminal") << opened;
    EXPECT_EQ(opened["pid"], two->pid()) << opened;
    const std::string secondId = listed("watch-two")["id"];

    ASSERT_EQ(run({"wmctrl", "-r", "watch-one", "-e", "0,300,200,-1,-1"}), 0);
    const json moved = await("window-moved", {{"window", firstId}});
    EXPECT_EQ(moved["bounds"], call({{"action", "inspect"}, {"window", firstId}})["data"]["bounds"]) << moved;

    ASSERT_EQ(run({"wmctrl", "-r", "watch-one", "-N", "renamed-one"}), 0);
    EXPECT_EQ(await("window-title", {{"window", firstId}})["title"], "renamed-one");

    // The new window took the focus; the first takes it back.
    ASSERT_EQ(run({"wmctrl", "-a", "renamed-one"}), 0);
    EXPECT_EQ(await("focus", {{"window", firstId}})["pid"], one->pid());

    two->signal(SIGTERM);
    await("window-closed", {{"window", secondId}});
    EXPECT_EQ(await("app-quit", {{"pid", two->pid()}})["app"], "terminal");
    two->waitAtMost(deadline());
}

TEST_F(Watch, ItsOwnFitRaisesNoMoveAndAnUnwatchEndsThem) {
    const std::string firstId = listed("watch-one")["id"];
    ASSERT_EQ(call({{"action", "watch"}})["data"], json({{"watching", true}}));
    const json fitted = call({{"action", "fit"},
                              {"window", firstId},
                              {"bounds", {{"x", 400}, {"y", 300}, {"width", 500}, {"height", 400}}}});
    ASSERT_TRUE(fitted["ok"]) << fitted;
    // The next move seen is the one wmctrl makes, not one of the fit's.
    ASSERT_EQ(run({"wmctrl", "-r", "watch-one", "-e", "0,20,30,-1,-1"}), 0);
    const json moved = await("window-moved", {{"window", firstId}});
    EXPECT_NE(moved["bounds"], fitted["data"]["bounds"]) << moved;
    EXPECT_EQ(moved["bounds"], call({{"action", "inspect"}, {"window", firstId}})["data"]["bounds"]);

    ASSERT_EQ(call({{"action", "unwatch"}})["data"], json({{"watching", false}}));
    events.clear();
    ASSERT_EQ(run({"wmctrl", "-r", "watch-one", "-N", "unwatched"}), 0);
    // The title has changed by the time wmctrl exits; a listing after it
    // shows it, and no event came before that answer.
    EXPECT_EQ(listed("unwatched")["title"], "unwatched");
    EXPECT_TRUE(events.empty()) << json(events);
}

}  // namespace
}  // namespace axb::test
