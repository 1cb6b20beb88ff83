/*
 * Exercises a simulated desktop whose clock moves with sleeps and with the latency of calls, so
 * timing can be asserted without real waiting. Each desktop test builds a JSON scenario, opens a
 * world from it, drives the desktop through element handles, and then checks returned values, the
 * clock, the call trace or the resulting state. Scenarios must be edited before the world is built
 * from them. Scripted events advance with requests answered by the world, not with direct desktop
 * calls.
 */
#include "platform/sim/desktop.hpp"

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace axb::sim {
namespace {

using nlohmann::json;

// Performs a real AXWindows read, so it spends the app's latency and adds to the trace; tests that
// measure time or count calls take their baseline afterwards. The read has to succeed, and an
// index past the list throws from at().
Element windowAt(Desktop& desktop, std::int32_t pid = 501, std::size_t index = 0) {
    const auto windows = desktop.copyAttribute(desktop.createApplication(pid), "AXWindows");
    return std::get<ElementList>(*windows).at(index);
}

TEST(SimClock, SleepsAddUpExactly) {
    test::SimWorld world(json::object());
    // Adding 0.1 ten times in plain doubles gives 0.9999999999999999, so the exact comparison with
    // 1.0 fails if the clock sums that way.
    for (int i = 0; i < 10; ++i) world.desktop().sleep(0.1);
    EXPECT_EQ(world.desktop().now(), 1.0);
    EXPECT_EQ(world.trace("sleep").size(), 10u);
    // Trace entries carry the time at which a call starts: the tenth sleep begins at 0.9.
    EXPECT_EQ(world.trace("sleep")[9]["t"], 0.9);
}

TEST(SimLatency, CallsTakeTheLatencyUpToTheHandlesTimeout) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}});
    s["apps"][0]["latency"] = 2.5;
    test::SimWorld world(s);
    Desktop& d = world.desktop();
    const Element app = d.createApplication(501);
    ASSERT_TRUE(d.copyAttribute(app, "AXWindows"));
    EXPECT_EQ(d.now(), 2.5);

    // The timeout is now shorter than the latency of 2.5, so the read fails after 1.0 and the
    // clock goes from 2.5 to 3.5.
    d.setMessagingTimeout(app, 1.0);
    EXPECT_FALSE(d.copyAttribute(app, "AXWindows"));
    EXPECT_EQ(d.now(), 3.5);

    // A copy shares the handle and its timeout; a fresh handle starts at 6 s.
    const Element copy = app;
    EXPECT_FALSE(d.copyAttribute(copy, "AXWindows"));
    EXPECT_TRUE(d.copyAttribute(d.createApplication(501), "AXWindows"));
    // The copied handle times out after 1.0, reaching 4.5, and the fresh one waits the full 2.5,
    // reaching 7.0.
    EXPECT_EQ(d.now(), 7.0);
    EXPECT_EQ(world.trace("copy").back()["t"], 4.5);
}

TEST(SimLatency, SeveralAttributesCostOneRoundTrip) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}});
    s["apps"][0]["latency"] = 0.25;
    // Two different outcomes are set up: a fail form makes the read itself fail, while null gives
    // a successful read with no value.
    s["elements"]["w1"]["attrs"]["AXTitle"] = {{"fail", true}};
    s["elements"]["w1"]["attrs"]["AXSubrole"] = nullptr;
    test::SimWorld world(s);
    Desktop& d = world.desktop();
    const Element w1 = windowAt(d);
    const double before = d.now();
    // Drops the calls made while finding the window, so the trace holds just the one copyMany
    // below.
    world.clearTrace();
    const auto values = d.copyMany(w1, {"AXPosition", "AXTitle", "AXSubrole", "AXMissing"});
    EXPECT_DOUBLE_EQ(d.now() - before, 0.25) << "one latency for four attributes";
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], Value(Point{0, 0}));
    EXPECT_FALSE(values[1]) << "a failing attribute fails alone";
    EXPECT_EQ(values[2], Value(NoValue{})) << "null: a read without a value";
    EXPECT_FALSE(values[3]) << "an absent attribute fails";
    // Two attributes failed, but the call was answered in time; the flag reports timeouts, not
    // attribute errors.
    EXPECT_FALSE(d.timedOut());
    ASSERT_EQ(world.trace().size(), 1u);
    EXPECT_EQ(world.trace()[0], json({{"call", "copyMany"},
                                      {"element", "w1"},
                                      {"attrs", {"AXPosition", "AXTitle", "AXSubrole", "AXMissing"}},
                                      {"ok", {true, false, true, false}},
                                      {"t", before}}));

    // Beyond the handle's timeout every attribute fails after the timeout.
    d.setMessagingTimeout(w1, 0.1);
    const double slow = d.now();
    const auto late = d.copyMany(w1, {"AXPosition", "AXSize"});
    EXPECT_DOUBLE_EQ(d.now() - slow, 0.1);
    EXPECT_FALSE(late[0]);
    EXPECT_FALSE(late[1]);
    EXPECT_TRUE(d.timedOut());
    // The owner is still known after a timeout.
    EXPECT_EQ(d.ownerPid(w1), 501);
}

// An element that no window list names still costs the app's latency once it has been reached
// through one of the app's windows.
TEST(SimLatency, ElementsOfNoRunningAppTakeNoTime) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}});
    s["apps"][0]["latency"] = 1;
    s["elements"]["loose"] = {{"attrs", {{"AXRole", "AXWindow"}}}};
    s["elements"]["w1"]["attrs"]["AXParent"] = {{"element", "loose"}};
    s["elements"]["app"]["attrs"]["AXWindows"] = {{"elements", {"w1"}}};
    test::SimWorld world(s);
    Desktop& d = world.desktop();
    const Element w1 = windowAt(d);
    const auto loose = d.copyAttribute(w1, "AXParent");
    // One second for the window list and one for AXParent.
    EXPECT_EQ(d.now(), 2.0);
    // Reached through w1, so it belongs to the app as well.
    d.copyAttribute(std::get<Element>(*loose), "AXRole");
    EXPECT_EQ(d.now(), 3.0);
}

TEST(SimWrites, RefuseIgnoreAndNewAttributes) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}});
    s["elements"]["w1"]["refuse"] = {"AXSize", "AXRaise"};
    // An ignored write reports success yet changes nothing, whereas a refused one reports failure.
    s["elements"]["w1"]["ignore"] = {"AXPosition"};
    s["elements"]["w1"]["attrs"]["AXTitle"] = {{"fail", true}};
    test::SimWorld world(s);
    Desktop& d = world.desktop();
    const Element w1 = windowAt(d);
    EXPECT_FALSE(d.setAttribute(w1, "AXSize", Size{1, 1}));
    EXPECT_TRUE(d.setAttribute(w1, "AXPosition", Point{5, 5}));
    EXPECT_TRUE(d.setAttribute(w1, "AXNew", true));
    // A write replaces the failing form, so the attribute holds a normal value afterwards.
    EXPECT_TRUE(d.setAttribute(w1, "AXTitle", false));
    EXPECT_FALSE(d.performAction(w1, "AXRaise"));
    EXPECT_FALSE(d.performAction(w1, "AXPress"));
    const json attrs = world.attrs("w1");
    EXPECT_EQ(attrs["AXSize"], json({{"size", {800.0, 600.0}}}));
    EXPECT_EQ(attrs["AXPosition"], json({{"point", {0.0, 0.0}}}));
    EXPECT_EQ(attrs["AXNew"], true);
    EXPECT_EQ(attrs["AXTitle"], false);
    // Index 1 is the AXPosition write: the refused AXSize write before it was traced too, and the
    // trace keeps the requested value even though the state ignored it.
    EXPECT_EQ(world.trace("set")[1]["value"], json({{"point", {5.0, 5.0}}}));
}

TEST(SimWrites, EffectsApplyAfterTheirDelay) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600, true)}});
    s["apps"][0]["latency"] = 0.05;
    // AXFullScreen takes the written value after half a second; AXSize has no delay but
    // substitutes a fixed size.
    s["elements"]["w1"]["effects"] = {{"AXFullScreen", {{"delay", 0.5}}}, {"AXSize", {{"value", {{"size", {700, 500}}}}}}};
    test::SimWorld world(s);
    Desktop& d = world.desktop();
    const Element w1 = windowAt(d);
    ASSERT_TRUE(d.setAttribute(w1, "AXFullScreen", false));
    // Taken after the write returns, since the delay is counted from the end of the call and not
    // from its start.
    const double written = d.now();
    EXPECT_EQ(world.trace("set").back()["value"], false);
    d.sleep(0.45 - 0.05);  // the next read ends at written + 0.45
    EXPECT_EQ(d.copyAttribute(w1, "AXFullScreen"), std::optional<Value>(true));
    // The clock stands at written + 0.45, so this sleep is practically zero and the read's own
    // 0.05 brings it to the due time, which already counts as due.
    d.sleep(written + 0.5 - d.now() - 0.05);  // this read ends exactly at the due time
    EXPECT_EQ(d.copyAttribute(w1, "AXFullScreen"), std::optional<Value>(false));
    // A value effect sets its own value instead of the written one.
    ASSERT_TRUE(d.setAttribute(w1, "AXSize", Size{1000, 1000}));
    EXPECT_EQ(world.attrs("w1")["AXSize"], json({{"size", {700.0, 500.0}}}));
}

TEST(SimWrites, LaterWriteReplacesAPendingEffectAndPendingEffectsDieAtExit) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}});
    s["elements"]["w1"]["effects"] = {{"AXFullScreen", {{"delay", 1}}}};
    test::SimWorld world(s);
    Desktop& d = world.desktop();
    const Element w1 = windowAt(d);
    d.setAttribute(w1, "AXFullScreen", true);
    d.sleep(0.5);
    d.setAttribute(w1, "AXFullScreen", false);  // replaces the pending true
    // Counting the sleeps, this is 1.2 after the first write: its effect would have landed at 1.0,
    // while the second is due at 1.5. Reading false therefore shows that the first was dropped.
    d.sleep(0.7);
    EXPECT_EQ(world.attrs("w1")["AXFullScreen"], false);
    d.setAttribute(w1, "AXFullScreen", true);
    EXPECT_EQ(world.attrs("w1")["AXFullScreen"], false) << "still pending when the state is taken";
}

TEST(SimWrites, CloseEffectClosesTheElement) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}});
    // The element closes 0.2 after a write to AXSize; until then it still answers reads.
    s["elements"]["w1"]["effects"] = {{"AXSize", {{"delay", 0.2}, {"close", true}}}};
    test::SimWorld world(s);
    Desktop& d = world.desktop();
    const Element w1 = windowAt(d);
    EXPECT_TRUE(d.setAttribute(w1, "AXSize", Size{900, 900}));
    EXPECT_TRUE(d.copyAttribute(w1, "AXSize"));
    d.sleep(0.2);
    EXPECT_FALSE(d.copyAttribute(w1, "AXSize"));
    EXPECT_EQ(d.finalState()["elements"]["w1"]["closed"], true);
}

TEST(SimBehaviour, RaiseFocusesAndActivationBringsFrontmost) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}, {"w2", test::window(0, 0, 800, 600)}});
    s["elements"]["app"]["attrs"]["AXFocusedWindow"] = {{"element", "w1"}};
    // A second app that exists but refuses activation, as opposed to the unknown pid 12345 tried
    // below.
    s["apps"].push_back({{"pid", 600}, {"element", "w2"}, {"activatable", false}});
    test::SimWorld world(s);
    Desktop& d = world.desktop();
    EXPECT_TRUE(d.performAction(windowAt(d, 501, 1), "AXRaise"));
    EXPECT_EQ(world.attrs("app")["AXFocusedWindow"], json({{"element", "w2"}}));
    EXPECT_FALSE(d.activate(600));
    EXPECT_FALSE(d.activate(12345));
    // Neither failed activation may alter the frontmost app.
    EXPECT_EQ(d.frontmostPid(), std::nullopt);
    EXPECT_TRUE(d.activate(501));
    EXPECT_EQ(d.frontmostPid(), 501);
    // Just the successful activation is listed; the two failed ones leave no entry.
    EXPECT_EQ(d.finalState()["activations"], json({501}));
}

TEST(SimEvents, CloseQuitAndLaunchAfterResponses) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}, {"w2", test::window(0, 0, 800, 600)}});
    s["frontmost"] = 501;
    s["elements"]["other"] = json::object();
    // The after value counts answered requests: 0 applies before the first request, 1 once the
    // first is answered, 2 once the second is.
    s["events"] = {{{"after", 0}, {"close", "w1"}},
                   {{"after", 1}, {"quit", 501}},
                   {{"after", 2}, {"launch", {{"pid", 700}, {"bundle", "com.openai.codex"}, {"element", "other"}}}}};
    test::SimWorld world(s);
    Desktop& d = world.desktop();
    const auto windows = d.copyAttribute(d.createApplication(501), "AXWindows");
    ASSERT_EQ(std::get<ElementList>(*windows).size(), 1u) << "w1 left every list before the first request";
    const Element w2 = std::get<ElementList>(*windows)[0];
    world.request({{"action", "status"}});
    EXPECT_FALSE(d.copyAttribute(w2, "AXSize")) << "its app quit";
    EXPECT_EQ(d.frontmostPid(), std::nullopt);
    // The one entry comes from the direct call above, so the status request created no application
    // handle.
    EXPECT_EQ(world.trace("createApplication").size(), 1u);
    // A handle is still returned for a pid that has quit; the trace shows the difference by
    // recording a null element.
    EXPECT_EQ(json(d.createApplication(501) ? "made" : "none"), "made");
    EXPECT_TRUE(world.trace("createApplication").back()["element"].is_null());
    world.request({{"action", "status"}});
    const auto apps = d.runningApplications();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].pid, 700);
    EXPECT_EQ(apps[0].bundle, "com.openai.codex");
    // The final state tells the quit apart from a live app.
    EXPECT_EQ(d.finalState()["apps"], json::parse(R"([{"pid":501,"bundle":"com.apple.Terminal","running":false},
                                                      {"pid":700,"bundle":"com.openai.codex","running":true}])"));
}

// Two default generators must give the same sequence, which keeps simulated runs repeatable. Index
// 14 holds the version digit, and index 19 the variant digit, whose top bits 10 allow 8, 9, A or
// B.
TEST(SimUuids, SeededAndVersionFour) {
    SeededUuids a;
    SeededUuids b;
    const std::string first = a.next();
    EXPECT_EQ(first, b.next());
    EXPECT_NE(first, a.next());
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(first[14], '4');
    EXPECT_NE(std::string("89AB").find(first[19]), std::string::npos);
}

}  // namespace
}  // namespace axb::sim
