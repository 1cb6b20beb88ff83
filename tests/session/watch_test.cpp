// Watching on the simulated desktop: the event lines its scenario events
// raise, where they fall among the answers, and what they leave out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "session/watch_events.hpp"
#include "support/process.hpp"
#include "support/sim_fixture.hpp"

namespace axb::test {
namespace {

using nlohmann::json;

json request(int id, const char* action) { return {{"id", id}, {"action", action}}; }

// w1 and w2 of Terminal (pid 501, frontmost, w1 focused); "list" is line 1,
// "watch" line 2, then "status" lines up to line `lines`.
json desktop(const json& events) {
    json s = oneApp({{"w1", window(0, 25, 800, 600)}, {"w2", window(100, 100, 500, 400)}});
    s["elements"]["w1"]["attrs"]["AXTitle"] = "one";
    // w3 exists but is missing from the application's window list, so the opening listing gives it
    // no id; an event that puts it into AXWindows opens it.
    s["elements"]["w3"] = {{"attrs", window(5, 6, 300, 200)}};
    s["elements"]["w3"]["attrs"]["AXTitle"] = "three";
    s["elements"]["app"]["attrs"]["AXFocusedWindow"] = {{"element", "w1"}};
    // Application elements for later launch events: one with an empty window list, one with no
    // attributes at all.
    s["elements"]["other"] = {{"attrs", {{"AXWindows", {{"elements", json::array()}}}}}};
    s["elements"]["stranger"] = {{"attrs", json::object()}};
    s["frontmost"] = 501;
    s["events"] = events;
    return s;
}

// The extra requests take the ids from 3 on and the status lines continue after them: with one
// extra and `lines` 4, id 3 is the extra and id 4 a status. The ids inside `extra` must follow
// that count, as they are sent as given.
std::string session(int lines, const std::vector<json>& extra = {}) {
    // The listing comes first because it gives the windows the ids that events name.
    std::string input = request(1, "list").dump() + "\n" + request(2, "watch").dump() + "\n";
    for (const json& line : extra) input += line.dump() + "\n";
    for (int id = 3 + static_cast<int>(extra.size()); id <= lines; ++id) input += request(id, "status").dump() + "\n";
    return input;
}

struct Watched {
    std::vector<json> lines;  // every output line after the listing's
    std::string w1, w2;       // the listed ids
    std::vector<json> trace;
};

Watched watch(const json& events, int lines = 3, const std::vector<json>& extra = {}) {
    const SimRun run = runSim(desktop(events), session(lines, extra));
    EXPECT_EQ(run.exit.status, 0) << run.exit.errors;
    Watched watched;
    const json list = json::parse(run.lines.at(0));
    watched.w1 = list["data"]["windows"][0]["id"];
    watched.w2 = list["data"]["windows"][1]["id"];
    // Starting at 1 drops the listing, so lines[0] is the answer to watch.
    for (std::size_t i = 1; i < run.lines.size(); ++i) watched.lines.push_back(json::parse(run.lines[i]));
    watched.trace = run.trace;
    return watched;
}

json answer(int id, const json& data) { return {{"id", id}, {"ok", true}, {"data", data}}; }
const json watching = {{"watching", true}};
const json trusted = {{"trusted", true}};
json bounds(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

TEST(Watch, EachScenarioChangeGivesItsEventRightAfterTheAnswerThatAppliedIt) {
    // `after` counts answered lines: the three changes with 2 are written between the answers 2
    // and 3.
    const Watched w = watch(json::parse(R"([
        {"after": 2, "attrs": {"w1": {"AXPosition": {"point": [40, 50]}}}},
        {"after": 2, "attrs": {"w2": {"AXTitle": "renamed"}}},
        {"after": 2, "attrs": {"app": {"AXWindows": {"elements": ["w1", "w2", "w3"]}}}},
        {"after": 3, "close": "w2"},
        {"after": 3, "close": "w3"},
        {"after": 3, "launch": {"pid": 502, "bundle": "com.apple.Terminal", "element": "other"}},
        {"after": 3, "launch": {"pid": 503, "bundle": "com.example.unmanaged", "element": "stranger"}},
        {"after": 4, "quit": 502},
        {"after": 4, "quit": 503},
        {"after": 4, "trusted": true},
        {"after": 4, "trusted": false},
        {"after": 4, "frontmost": 501}
    ])"), 5);
    // Twelve changes give eight events. Silent are the closing of w3, the launch and the quit of
    // the unmanaged 503, and one of the two trust changes, which leave a single line with the
    // final state. The event that opens w3 carries no window id.
    const std::vector<json> expected{
        answer(2, watching),
        {{"event", "window-moved"}, {"window", w.w1}, {"bounds", bounds(40, 50, 800, 600)}},
        {{"event", "window-title"}, {"window", w.w2}, {"title", "renamed"}},
        {{"event", "window-opened"}, {"app", "terminal"}, {"pid", 501}, {"title", "three"}, {"bounds", bounds(5, 6, 300, 200)}},
        answer(3, trusted),
        // w3 was never listed: its closing tells the host nothing.
        {{"event", "window-closed"}, {"window", w.w2}},
        {{"event", "app-launched"}, {"app", "terminal"}, {"pid", 502}},
        answer(4, trusted),
        {{"event", "app-quit"}, {"app", "terminal"}, {"pid", 502}},
        {{"event", "trust"}, {"trusted", false}},
        {{"event", "focus"}, {"pid", 501}, {"window", w.w1}},
        answer(5, {{"trusted", false}}),
    };
    EXPECT_EQ(w.lines, expected);
}

TEST(Watch, TheTraceRecordsEachEventLineBetweenTheAnswersItFalls) {
    const Watched w = watch(json::array({{{"after", 2}, {"attrs", {{"w1", {{"AXTitle", "two"}}}}}},
                                         {{"after", 2}, {"frontmost", nullptr}}}));
    std::vector<json> seen;
    for (const json& record : w.trace)
        if (record["call"] == "line" || record["call"] == "event") seen.push_back(record);
    const std::vector<json> expected{
        {{"call", "line"}, {"n", 1}, {"t", 0.0}},
        {{"call", "line"}, {"n", 2}, {"t", 0.0}},
        {{"call", "event"}, {"event", "window-title"}, {"t", 0.0}},
        {{"call", "event"}, {"event", "focus"}, {"t", 0.0}},
        {{"call", "line"}, {"n", 3}, {"t", 0.0}},
    };
    EXPECT_EQ(seen, expected);
    // Index 2 follows the answer to watch and the title event. With no frontmost application both
    // pid and window are null.
    EXPECT_EQ(w.lines.at(2), json({{"event", "focus"}, {"pid", nullptr}, {"window", nullptr}}));
}

TEST(Watch, ChangesOfOneFrameWaitingToBeWrittenBecomeOneEventWithTheLatest) {
    json events = json::array();
    for (int i = 0; i < 100000; ++i)
        events.push_back({{"after", 2}, {"attrs", {{"w1", {{"AXPosition", {{"point", {i, 7}}}}}}}}});
    events.push_back({{"after", 2}, {"attrs", {{"w2", {{"AXSize", {{"size", {10, 20}}}}}}}}});
    events.push_back({{"after", 2}, {"attrs", {{"w1", {{"AXSize", {{"size", {30, 40}}}}}}}}});
    const Watched w = watch(events);
    // w1 comes after w2 although it moved first: a merged event takes the place of its latest
    // change. Its bounds join the last position, from i = 99999, with the size set separately
    // afterwards, 30 by 40.
    const std::vector<json> expected{
        answer(2, watching),
        {{"event", "window-moved"}, {"window", w.w2}, {"bounds", bounds(100, 100, 10, 20)}},
        {{"event", "window-moved"}, {"window", w.w1}, {"bounds", bounds(99999, 7, 30, 40)}},
        answer(3, trusted),
    };
    EXPECT_EQ(w.lines, expected);
}

TEST(Watch, NothingIsWrittenBeforeWatchAfterUnwatchOrForItsOwnFit) {
    const json move = {{"attrs", {{"w1", {{"AXPosition", {{"point", {1, 2}}}}}}}}};
    json before = move, after = move;
    before["after"] = 1;
    after["after"] = 4;
    // runSim writes the whole input before it reads an answer, so the fit cannot take its id from
    // the listing and uses firstListedId.
    const Watched w = watch(json::array({before, after}), 5,
                            {{{"id", 3}, {"action", "fit"}, {"window", firstListedId}, {"bounds", bounds(9, 9, 400, 300)}},
                             request(4, "unwatch")});
    ASSERT_EQ(w.lines.size(), 4u);
    for (const json& line : w.lines) EXPECT_TRUE(line.contains("id")) << line;
    EXPECT_EQ(w.lines[2], answer(4, {{"watching", false}}));
    for (const json& record : w.trace) EXPECT_NE(record["call"], "event") << record;
}

TEST(Watch, ASecondWatchAnswersAgainAndChangesNothing) {
    // The title changes after the second watch is answered; a second subscription would show as
    // the same event written twice.
    const Watched w = watch(json::array({{{"after", 3}, {"attrs", {{"w1", {{"AXTitle", "x"}}}}}}}), 4,
                            {request(3, "watch")});
    const std::vector<json> expected{answer(2, watching), answer(3, watching),
                                     {{"event", "window-title"}, {"window", w.w1}, {"title", "x"}}, answer(4, trusted)};
    EXPECT_EQ(w.lines, expected);
}

TEST(Watch, NeedsThePermission) {
    json s = desktop(json::array());
    s["trusted"] = false;
    // This calls runSim directly, since watch() expects a listing with two windows as the first
    // line.
    const SimRun run = runSim(s, request(1, "watch").dump() + "\n" + request(2, "unwatch").dump() + "\n");
    ASSERT_EQ(run.lines.size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(json::parse(run.lines[static_cast<std::size_t>(i)]),
                  json({{"id", i + 1}, {"ok", false}, {"error", "PERMISSION_REQUIRED"}}));
}

// An output nobody reads: the lines that wait stay one per window and kind,
// and past the bound the oldest go.
TEST(WatchEvents, AnOutputThatTakesNothingKeepsTheWaitingLinesBounded) {
    SimWorld world(desktop(json::array()));
    world.data(request(1, "list"));
    // The read end stays open to the end of the test: with it closed, a write would fail as a
    // broken pipe instead of finding a full one.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string block(65536, 'x');
    // Writes until the pipe has no room. This ends only because the descriptor is non-blocking;
    // otherwise the last write would wait forever for a reader.
    while (::write(ends[1], block.data(), block.size()) > 0) {
    }
    Output output(ends[1]);
    WatchEvents events;
    const Element w1 = world.firstWindow();
    // Each round adds a move and a focus change and tries to write them. The full pipe takes
    // nothing, so 200000 changes must shrink to the latest of each kind, 2 lines.
    for (int i = 0; i < 100000; ++i) {
        events.add(world.context(), {{.kind = DesktopChange::Kind::windowMoved, .window = w1, .pid = 501,
                                      .position = Value{Point{double(i), 0}}, .size = Value{Size{5, 5}}}});
        events.add(world.context(), {{.kind = DesktopChange::Kind::focus, .pid = 501}});
        events.write(world.context().port, output, ends[1]);
    }
    EXPECT_EQ(events.waiting(), 2u);
    // Launches are not merged, even for the same pid, or fewer would wait than the limit. Of the 2
    // + 2 * limit lines added, limit + 2 are dropped.
    for (std::size_t i = 0; i < 2 * WatchEvents::limit; ++i)
        events.add(world.context(), {{.kind = DesktopChange::Kind::appLaunched, .pid = 600, .identity = "com.apple.Terminal"}});
    EXPECT_EQ(events.waiting(), WatchEvents::limit);
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace axb::test
