/*
 * Checks restoreAtShutdown, which goes through the saved originals, puts fitted windows back and
 * then switches off the accessibility trees that fitting switched on. The fixture starts a
 * simulated desktop, lists it once to learn the window ids and fits windows to create the records.
 * A test then calls the restoration directly and looks at the attributes or at the recorded calls.
 * Events are timed by the number of requests made so far, so an added or removed request in a test
 * moves the moment at which a window fails, closes or quits.
 */
#include "actions/shutdown.hpp"

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;


// Far from where the windows start, so a window still at -1440,25 after the restoration was not
// put back.
const json target = {{"x", -1440}, {"y", 25}, {"width", 1000}, {"height", 700}};
json point(double x, double y) { return {{"point", {x, y}}}; }
json size(double w, double h) { return {{"size", {w, h}}}; }

class Shutdown : public ::testing::Test {
protected:
    // The listing made here is request 1 for the scripted events.
    void start(const json& scenario) {
        world = std::make_unique<test::SimWorld>(scenario);
        list();
    }
    // Ids exist only after a listing, and they belong to the current world.
    void list() {
        world->data({{"action", "list"}});
        w1 = world->listedId(1);
        w2 = world->listedId(2);
    }
    // Takes the extra keys by value and completes the copy. The target is used unless the caller
    // brings its own bounds. The reply is dropped, so a fit that fails shows up only in the checks
    // that follow.
    void fit(const std::string& id, json extra = json::object()) {
        extra["action"] = "fit";
        extra["window"] = id;
        if (!extra.contains("bounds")) extra["bounds"] = target;
        world->request(extra);
    }
    // w1 fitted (its first bounds, 10,20 800x600, saved under w1's id), then
    // missed by one listing and found by the next under a new id: that id.
    std::string fittedThenListedUnderANewId() {
        json s = test::guidedTwoWindows();
        // Request 1 is the listing and request 2 the fit. Then the size of w1 cannot be read, so
        // request 3 misses the window. After that the size is back, at the fitted 1000x700, and
        // request 4 lists the window under a new id.
        s["events"] = {{{"after", 2}, {"attrs", {{"w1", {{"AXSize", {{"fail", true}}}}}}}},
                       {{"after", 3}, {"attrs", {{"w1", {{"AXSize", size(1000, 700)}}}}}}};
        start(s);
        fit(w1);
        world->data({{"action", "list"}});
        world->data({{"action", "list"}});
        return world->listedId(1);
    }

    std::unique_ptr<test::SimWorld> world;
    std::string w1, w2;
};

TEST_F(Shutdown, AnApplicationThatHangsCostsTheRestorationOneTimeout) {
    json s = test::oneApp({{"w1", test::window(0, 25, 800, 600)},
                           {"w2", test::window(10, 35, 800, 600)},
                           {"w3", test::window(20, 45, 800, 600)}});
    // After the listing and the three fits the application stops answering.
    s["events"] = {{{"after", 4}, {"latency", {{"pid", 501}, {"value", 7}}}}};
    start(s);
    const std::string w3 = world->listedId(3);
    for (const std::string& id : {w1, w2, w3}) fit(id);
    // From here on the trace holds the restoration alone.
    world->clearTrace();
    const double start = world->desktop().now();
    // The restoration runs inside the port's shutdown scope, and the expected single wait is
    // measured there. The application answers in 7 s, beyond the 6 s timeout: one wait costs 6 s,
    // while one wait for each of the three windows would already cost 18 s.
    world->context().port.shutdownScope([&] { restoreAtShutdown(world->context()); });
    EXPECT_EQ(world->desktop().now() - start, 6.0) << "one messaging timeout, then nothing waits";
    // Keeps the records that read, write or perform, the ones that can wait on the application,
    // and leaves other kinds of record out of the count.
    std::vector<json> accessibility;
    for (const json& record : world->trace())
        if (record["call"] == "copy" || record["call"] == "copyMany" || record["call"] == "set" ||
            record["call"] == "perform")
            accessibility.push_back(record);
    ASSERT_EQ(accessibility.size(), 1u) << "the first call times out; none after it on that app is made";
    EXPECT_EQ(accessibility[0]["ok"], false);
    // As when every call waited out its own timeout: nothing was put back.
    EXPECT_EQ(world->attrs("w1")["AXPosition"], point(-1440, 25));
    EXPECT_EQ(world->attrs("w3")["AXPosition"], point(-1440, 25));
}

// Without a saved record or an enabled tree the restoration makes no call at all.
TEST_F(Shutdown, NothingFittedOnlyReleases) {
    start(test::guidedTwoWindows());
    world->clearTrace();
    restoreAtShutdown(world->context());
    EXPECT_TRUE(world->trace().empty());
}

TEST_F(Shutdown, FittedWindowsGoBackToTheirFirstBoundsAndTreesOff) {
    start(test::guidedTwoWindows());
    fit(w1);
    // A second fit must not replace the record of the first. If it did, w1 would go back to the
    // target and not to 10,20.
    fit(w1, {{"bounds", {{"x", 0}, {"y", 0}, {"width", 300}, {"height", 300}}}});
    fit(w2);
    restoreAtShutdown(world->context());
    EXPECT_EQ(world->attrs("w1")["AXPosition"], point(10, 20));
    EXPECT_EQ(world->attrs("w1")["AXSize"], size(800, 600));
    EXPECT_EQ(world->attrs("w2")["AXPosition"], point(30, 40));
    EXPECT_EQ(world->attrs("app")["AXManualAccessibility"], false);
    EXPECT_TRUE(world->state().enabledTrees.empty());
}

// A restore on request removes the record, so shutdown has nothing left to undo and leaves the
// window where the client put it.
TEST_F(Shutdown, RestoredWindowIsNotTouched) {
    start(test::guidedTwoWindows());
    fit(w1);
    world->request({{"action", "restore"}, {"window", w1}, {"bounds", target}});
    world->clearTrace();
    restoreAtShutdown(world->context());
    // Some records carry no element, so a default is needed where operator[] would not do.
    for (const json& r : world->trace()) EXPECT_NE(r.value("element", ""), "w1");
}

TEST_F(Shutdown, WindowInFullScreenKeepsItsBounds) {
    start(test::guidedTwoWindows());
    fit(w1);
    const Element w = world->state().windows.at(w1).element;
    // Written straight to the desktop, as if the user had switched to full screen after the fit.
    // The trace is cleared afterwards so that this write does not count against the restoration.
    world->desktop().setAttribute(w, "AXFullScreen", true);
    world->clearTrace();
    restoreAtShutdown(world->context());
    EXPECT_EQ(world->attrs("w1")["AXPosition"], point(-1440, 25));
    EXPECT_EQ(world->attrs("w1")["AXFullScreen"], true);
    for (const json& r : world->trace("set")) EXPECT_NE(r["element"], "w1");
}

TEST_F(Shutdown, FlaggedWindowGetsItsBoundsThenFullScreen) {
    start(test::guidedTwoWindows());
    fit(w1, {{"fullscreen", true}});
    world->clearTrace();
    restoreAtShutdown(world->context());
    std::vector<std::string> writes;
    for (const json& r : world->trace("set")) writes.push_back(r["attr"]);
    // The size is written before and after the position, and full screen follows once the bounds
    // are in place. The tree is switched off last, when the windows are done.
    const std::vector<std::string> expected{"AXSize", "AXPosition", "AXSize", "AXFullScreen", "AXManualAccessibility"};
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(world->attrs("w1")["AXFullScreen"], true);
    EXPECT_EQ(world->attrs("w1")["AXPosition"], point(10, 20));
}

TEST_F(Shutdown, RefusedFirstBoundsAreNotWrittenAndTheWalkGoesOn) {
    json s = test::guidedTwoWindows();
    s["elements"]["w1"]["attrs"]["AXSize"] = size(80, 600);  // too narrow to be set back
    start(s);
    fit(w1);
    fit(w2);
    restoreAtShutdown(world->context());
    // The first width of 80 is refused, so w1 keeps its fitted size. The refusal must not end the
    // walk, or w2 would stay fitted as well.
    EXPECT_EQ(world->attrs("w1")["AXSize"], size(1000, 700));
    EXPECT_EQ(world->attrs("w2")["AXSize"], size(500, 400));
}

TEST_F(Shutdown, WindowDroppedByAListingIsStillRestored) {
    json s = test::guidedTwoWindows();
    // The position fails after the fit, so request 3 misses w1, and it is readable again for the
    // restoration, which is not a request. The window comes back at 0,0, so finding it at 10,20
    // shows that it was written.
    s["events"] = {{{"after", 2}, {"attrs", {{"w1", {{"AXPosition", {{"fail", true}}}}}}}},
                   {{"after", 3}, {"attrs", {{"w1", {{"AXPosition", point(0, 0)}}}}}}};
    start(s);
    fit(w1);
    world->data({{"action", "list"}});  // misses w1
    // The registry entry is gone but the saved record is not, so the restoration cannot depend on
    // looking the id up.
    EXPECT_FALSE(world->state().windows.contains(w1));
    restoreAtShutdown(world->context());
    EXPECT_EQ(world->attrs("w1")["AXPosition"], point(10, 20));
}

TEST_F(Shutdown, WindowFittedAgainUnderANewIdGetsItsFirstBounds) {
    const std::string second = fittedThenListedUnderANewId();
    ASSERT_NE(second, w1);
    fit(second, {{"bounds", {{"x", 0}, {"y", 0}, {"width", 300}, {"height", 300}}}});  // saves the fitted bounds
    // One window now has two records: 10,20 800x600 under the old id, and the fitted target under
    // the new one. The window has to end at the bounds of the older record.
    ASSERT_EQ(world->state().originals.size(), 2u);
    restoreAtShutdown(world->context());
    EXPECT_EQ(world->attrs("w1")["AXPosition"], point(10, 20));
    EXPECT_EQ(world->attrs("w1")["AXSize"], size(800, 600));
}

TEST_F(Shutdown, RestoreUnderANewIdIsNotUndoneByTheOldRecord) {
    const std::string second = fittedThenListedUnderANewId();
    ASSERT_NE(second, w1);
    const json put = {{"x", 50}, {"y", 60}, {"width", 640}, {"height", 480}};
    ASSERT_TRUE(world->request({{"action", "restore"}, {"window", second}, {"bounds", put}})["ok"]);
    // The restore came under the new id, yet the record under the old id has to go as well. If it
    // stayed, shutdown would write 10,20 over the 50,60 the client asked for.
    EXPECT_TRUE(world->state().originals.empty());
    restoreAtShutdown(world->context());
    EXPECT_EQ(world->attrs("w1")["AXPosition"], point(50, 60));
    EXPECT_EQ(world->attrs("w1")["AXSize"], size(640, 480));
}

TEST_F(Shutdown, ClosedWindowAndQuitAppAreAbsorbed) {
    json s = test::guidedTwoWindows();
    s["elements"]["term"] = {{"attrs", {{"AXWindows", {{"elements", {"t1"}}}}}}};
    s["elements"]["t1"] = {{"attrs", test::window(0, 25, 700, 500)}};
    s["apps"].push_back({{"pid", 502}, {"bundle", "com.apple.Terminal"}, {"element", "term"}});
    // Requests 1 to 4 are the listing and the three fits, so w1 closes and application 502 quits
    // just before the restoration. Their records remain and lead nowhere, and w2 must still be put
    // back.
    s["events"] = {{{"after", 4}, {"close", "w1"}}, {{"after", 4}, {"quit", 502}}};
    start(s);
    const std::string t1 = world->listedId(3);
    fit(w1, {{"fullscreen", true}});
    fit(t1);
    fit(w2);
    restoreAtShutdown(world->context());
    EXPECT_EQ(world->attrs("w2")["AXPosition"], point(30, 40));
}

}  // namespace
}  // namespace axb
