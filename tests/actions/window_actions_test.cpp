/*
 * Drives the fit, focus, restore and exit-fullscreen actions through a simulated desktop and
 * checks the answer, the window attributes, the saved state and the recorded calls. A fit switches
 * on the accessibility tree of a guided application, saves the window's first bounds, moves the
 * window, then raises and activates it. A restore moves the window, forgets its record and
 * releases the trees, while focus does just the raising and activating. The saved originals and
 * the enabled trees are shared between actions, so many tests send several requests in a row.
 * Waiting is measured on the simulated clock, which lets the tests state exact times.
 */
#include "actions/window_actions.hpp"

#include <gtest/gtest.h>

#include "actions/shutdown.hpp"
#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

// Codex (501, guided) with w1 and w2; Terminal (502) with t1.
json desk() {
    json s = test::guidedTwoWindows();
    s["elements"]["term"] = {{"attrs", {{"AXWindows", {{"elements", {"t1"}}}}}}};
    s["elements"]["t1"] = {{"attrs", test::window(0, 25, 700, 500)}};
    s["apps"].push_back({{"pid", 502}, {"bundle", "com.apple.Terminal"}, {"element", "term"}});
    return s;
}

const json target = {{"x", -1440}, {"y", 25}, {"width", 1000}, {"height", 700}};

json point(double x, double y) { return {{"point", {x, y}}}; }

class WindowActions : public ::testing::Test {
protected:
    // Can be called again within a test: it replaces the world and reads the ids anew, since ids
    // of the earlier world mean nothing in the new one. The listing has to come first, because
    // actions name windows by the ids it gives out.
    void start(const json& scenario) {
        world = std::make_unique<test::SimWorld>(scenario);
        world->data({{"action", "list"}});
        w1 = world->listedId(1);
        w2 = world->listedId(2);
        t1 = world->listedId(3);
    }
    // Returns the whole envelope, failures included, so a test can look at the error as well as
    // the data.
    json act(const std::string& action, const std::string& id, json extra = json::object()) {
        extra["action"] = action;
        extra["window"] = id;
        return world->request(extra);
    }
    // Folds success and failure into one string, so a table can hold either, and a failed
    // comparison prints the error code.
    std::string code(const json& envelope) {
        return envelope["ok"] == true ? "ok" : envelope["error"].get<std::string>();
    }
    std::unique_ptr<test::SimWorld> world;
    std::string w1, w2, t1;
};

TEST_F(WindowActions, FitSavesFirstBoundsMovesRaisesActivatesAndReports) {
    start(desk());
    const json answer = act("fit", w2, {{"bounds", target}});
    ASSERT_EQ(code(answer), "ok");
    EXPECT_EQ(answer["data"]["bounds"], json({{"x", -1440.0}, {"y", 25.0}, {"width", 1000.0}, {"height", 700.0}}));
    EXPECT_EQ(answer["data"]["visible"], true) << "raised: now its app's focused window";
    EXPECT_EQ(answer["data"]["frontPid"], 501) << "activated";
    // The raise is what changes the focused window. The answer's "visible" depends on it, so this
    // looks at the cause behind the flag checked above.
    EXPECT_EQ(world->attrs("app")["AXFocusedWindow"], json({{"element", "w2"}}));
    ASSERT_EQ(world->state().originals.size(), 1u);
    // 500 is the width w2 had before the fit, not the 1000 it was moved to.
    EXPECT_EQ(world->state().originals[0].original.bounds.width, 500);
    EXPECT_EQ(world->attrs("app")["AXManualAccessibility"], true);
    // The entry for the process holds false although the attribute is now true, so it must not be
    // read as the current state of the tree.
    EXPECT_EQ(world->state().enabledTrees.at(501), false);
}

TEST_F(WindowActions, SecondFitKeepsTheFirstRecord) {
    start(desk());
    act("fit", w1, {{"bounds", target}, {"fullscreen", true}});
    // This fit has other bounds and no flag. The record must keep both values of the first fit: x
    // 10 and full screen true.
    act("fit", w1, {{"bounds", {{"x", 0}, {"y", 0}, {"width", 300}, {"height", 300}}}});
    ASSERT_EQ(world->state().originals.size(), 1u);
    EXPECT_EQ(world->state().originals[0].original.bounds.x, 10);
    EXPECT_TRUE(world->state().originals[0].original.fullscreen);
}

struct FitCase {
    const char* name;
    json extra;        // request keys besides action and window
    bool fullScreen;   // the window starts in full screen
    std::string code;
    bool saved;        // an originals record exists afterwards
    // Compared only when a record is expected, so its value has no effect in the row without one.
    bool savedFlag;
    bool moved;
    AXB_CASE_NAME(FitCase)
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class Fit : public WindowActions, public ::testing::WithParamInterface<FitCase> {};

TEST_P(Fit, ChecksInOrderAndKeepsWhatItChanged) {
    const auto& c = GetParam();
    json s = desk();
    s["elements"]["w1"]["attrs"]["AXFullScreen"] = c.fullScreen;
    start(s);
    EXPECT_EQ(code(act("fit", w1, c.extra)), c.code);
    // Shows the order of the checks. A window in full screen is turned away before anything is
    // saved, while missing or refused bounds are noticed after the record is made, so that record
    // stays although the window has not moved.
    EXPECT_EQ(world->state().originals.size(), c.saved ? 1u : 0u);
    if (c.saved) {
        EXPECT_EQ(world->state().originals[0].original.fullscreen, c.savedFlag);
    }
    EXPECT_EQ(world->attrs("w1")["AXPosition"] != point(10, 20), c.moved);
    // The tree was switched on before any check.
    EXPECT_EQ(world->attrs("app")["AXManualAccessibility"], true);
}

// The shape is right, so these bounds are read without complaint and refused only when they are to
// be set, because of the width of 99.
const json tooSmall = {{"x", 0}, {"y", 0}, {"width", 99}, {"height", 700}};

// The full-screen flag is taken as set for true and for the number 1. The string "true" and the
// number 2 leave it unset, and the fit still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fit,
    ::testing::Values(FitCase{"plain", {{"bounds", target}}, false, "ok", true, false, true},
                      FitCase{"fullscreen_true", {{"bounds", target}, {"fullscreen", true}}, false, "ok", true, true, true},
                      FitCase{"fullscreen_one", {{"bounds", target}, {"fullscreen", 1}}, false, "ok", true, true, true},
                      FitCase{"fullscreen_string", {{"bounds", target}, {"fullscreen", "true"}}, false, "ok", true, false,
                              true},
                      FitCase{"fullscreen_two", {{"bounds", target}, {"fullscreen", 2}}, false, "ok", true, false, true},
                      FitCase{"in_full_screen", {{"bounds", target}}, true, "EXIT_FULLSCREEN", false, false, false},
                      FitCase{"no_bounds", json::object(), false, "WINDOW_RESIZE_FAILED", true, false, false},
                      FitCase{"bounds_not_object", {{"bounds", json::array({0, 0, 800, 600})}}, false,
                              "WINDOW_RESIZE_FAILED", true, false, false},
                      FitCase{"bounds_beyond_limits", {{"bounds", tooSmall}}, false, "WINDOW_RESIZE_FAILED", true, false,
                              false}),
    [](const auto& c) { return std::string(c.param.name); });

// Terminal is not guided, so a fit there neither reads nor writes the tree attribute, and it
// leaves no entry that a later restore would have to release.
TEST_F(WindowActions, FitOfAnUnguidedWindowLeavesTreesAlone) {
    start(desk());
    world->clearTrace();
    ASSERT_EQ(code(act("fit", t1, {{"bounds", target}})), "ok");
    // Some records carry no attribute name, hence the default.
    for (const json& r : world->trace()) EXPECT_NE(r.value("attr", ""), "AXManualAccessibility");
    EXPECT_TRUE(world->state().enabledTrees.empty());
}

TEST_F(WindowActions, FitWhoseWindowRefusesTheSizeFailsButHasMoved) {
    json s = desk();
    // A refused write fails, in contrast to an ignored one, which is accepted and changes nothing.
    s["elements"]["w1"]["refuse"] = {"AXSize"};
    start(s);
    EXPECT_EQ(code(act("fit", w1, {{"bounds", target}})), "WINDOW_RESIZE_FAILED");
    // The position was written although the size was refused, and it is not rolled back. The
    // record kept by the failed fit is what still allows the window to be put back later.
    EXPECT_EQ(world->attrs("w1")["AXPosition"], point(-1440, 25));
    EXPECT_EQ(world->state().originals.size(), 1u);
    EXPECT_TRUE(world->trace("perform").empty()) << "no raise after a failed fit";
}

TEST_F(WindowActions, FitOfAWindowThatVanishesOnItsMoveReportsOnlyThatItIsNotVisible) {
    json s = desk();
    // The first write of the position closes the window, so nothing is left to read when the
    // answer is put together.
    s["elements"]["w1"]["effects"] = {{"AXPosition", {{"close", true}}}};
    start(s);
    const json answer = act("fit", w1, {{"bounds", target}});
    ASSERT_EQ(code(answer), "ok") << answer;
    // A vanished window is not a failure of the fit. The data then holds the one key, without
    // bounds or process ids.
    EXPECT_EQ(answer["data"], json({{"visible", false}}));
}

TEST_F(WindowActions, FitIgnoresAFailedRaiseAndANonActivatableApp) {
    json s = desk();
    s["elements"]["w1"]["refuse"] = {"AXRaise"};
    s["apps"][0]["activatable"] = false;
    start(s);
    EXPECT_EQ(code(act("fit", w1, {{"bounds", target}})), "ok");
    // The activation was tried and turned down, so the success above comes from ignoring the
    // result and not from leaving the call out.
    EXPECT_EQ(world->trace("activate").back()["ok"], false);
}

TEST(FitOfAHungApplication, CostsOneTimeoutAndNoActivationWhenItHangsAtTheRaise) {
    // Terminal (501) answers in 7 s, beyond the 6 s timeout, but its element
    // is first reached from another application's, which answers in 0.1 s,
    // until the fit's last write closes it (after its writes to the window):
    // from the raise on, the window is Terminal's own.
    json s = test::oneApp({{"w1", test::window(0, 25, 800, 600)}});
    s["apps"][0]["latency"] = 7;
    // Placed in front so that this process is the first one through which the shared element is
    // reached. It has no bundle, so the listing does not take it for a managed application.
    s["apps"].insert(s["apps"].begin(), json({{"pid", 600}, {"element", "other"}, {"latency", 0.1}}));
    s["elements"]["other"] = {{"attrs", {{"AXChildren", {{"elements", {"app"}}}}}}};
    s["elements"]["app"]["attrs"]["AXEnhancedUserInterface"] = true;
    s["elements"]["app"]["effects"] = {{"AXEnhancedUserInterface", {{"delay", 0.3}, {"close", true}}}};
    test::SimWorld world(s);
    world.data({{"action", "list"}});
    world.clearTrace();
    const double before = world.desktop().now();
    const json answer = world.request({{"action", "fit"}, {"window", world.listedId()}, {"bounds", target}});
    ASSERT_EQ(answer["ok"], true) << answer;
    // at() throws when no raise was recorded, so a missing call ends the test with an error where
    // operator[] would read past the end.
    ASSERT_EQ(world.trace("perform").at(0)["ok"], false);
    // The total is 0.8 s + 6 s = 6.8 s. The small tolerance is there because 0.1 has no exact
    // binary form and the error grows with each addition. A second timeout would bring the total
    // to 12.8 s.
    EXPECT_NEAR(world.desktop().now() - before, 8 * 0.1 + 6, 1e-9) << "eight calls up to the raise, then one timeout";
    // On macOS the activation writes the application's "AXFrontmost" and
    // would wait out the timeout a second time.
    EXPECT_TRUE(world.trace("activate").empty()) << "a hung application is not activated";
}

TEST_F(WindowActions, FocusRaisesAndActivatesAWindowBehindAnotherAndChangesNothingElse) {
    json s = desk();
    // Puts w2 behind in both ways: another application is in front, and w1 is the focused window
    // of its own. Focus has to change both for the answer to say visible.
    s["frontmost"] = 502;
    s["elements"]["app"]["attrs"]["AXFocusedWindow"] = {{"element", "w1"}};
    start(s);
    world->clearTrace();
    const json answer = act("focus", w2);
    ASSERT_EQ(code(answer), "ok") << answer;
    // The whole object is compared, so an added or missing key fails too. The bounds are those w2
    // started with, which shows that focus did not move it.
    EXPECT_EQ(answer["data"], json({{"bounds", {{"x", 30.0}, {"y", 40.0}, {"width", 500.0}, {"height", 400.0}}},
                                    {"fullscreen", false},
                                    {"visible", true},
                                    {"frontPid", 501},
                                    {"targetPid", 501}}));
    EXPECT_EQ(world->attrs("app")["AXFocusedWindow"], json({{"element", "w2"}}));
    // A separate inspect gives the same data, so the answer describes the window as it is after
    // the raise and the activation.
    EXPECT_EQ(act("inspect", w2)["data"], answer["data"]);
    EXPECT_TRUE(world->trace("set").empty()) << "no bounds written, no tree switched on";
    EXPECT_TRUE(world->state().originals.empty());
    EXPECT_TRUE(world->state().enabledTrees.empty());
}

// Without the "t" of each record: the calls alone.
std::vector<json> callsFrom(const std::vector<json>& trace, const std::string& first) {
    std::vector<json> calls;
    // A copy of each record, because the time is erased from it and the caller's trace must stay
    // whole.
    for (json record : trace) {
        // Skips records only while nothing has been collected. After the first match every later
        // record is kept, whatever its call is.
        if (calls.empty() && record["call"] != first) continue;
        record.erase("t");
        calls.push_back(record);
    }
    return calls;
}

// Ties the two actions together: what a fit does from its raise onward has to be, call for call,
// what focus does after its window lookup. A change to one without the other fails here.
TEST_F(WindowActions, FocusMakesTheCallsOfTheEndOfAFit) {
    start(desk());
    world->clearTrace();
    ASSERT_EQ(code(act("fit", w2, {{"bounds", target}})), "ok");
    const std::vector<json> fit = callsFrom(world->trace(), "perform");
    // A new world, so that focus starts from the same desktop as the fit and not from the one the
    // fit has changed.
    start(desk());
    world->clearTrace();
    ASSERT_EQ(code(act("focus", w2)), "ok");
    const std::vector<json> focus = callsFrom(world->trace(), "trusted");
    // Stops the test before the indexing below could run past the end.
    ASSERT_GE(focus.size(), 3u);
    EXPECT_EQ(focus[0]["call"], "trusted");
    EXPECT_EQ(focus[1]["call"], "copyMany") << "the window lookup";
    EXPECT_EQ(focus[2]["call"], "perform") << "then at once the raise";
    // The times are already gone from these records, and erasing an absent key does nothing, so
    // the same function can cut the list a second time.
    EXPECT_EQ(callsFrom(focus, "perform"), fit);
    EXPECT_EQ(fit.at(0), json({{"call", "perform"}, {"element", "w2"}, {"action", "AXRaise"}, {"ok", true}}));
    EXPECT_EQ(fit.at(1), json({{"call", "activate"}, {"pid", 501}, {"ok", true}}));
}

TEST_F(WindowActions, RestoreMovesForgetsAndReleasesEveryTree) {
    start(desk());
    act("fit", w1, {{"bounds", target}});
    act("fit", w2, {{"bounds", target}});
    const json answer = act("restore", w1, {{"bounds", {{"x", 5}, {"y", 6}, {"width", 700}, {"height", 500}}}});
    ASSERT_EQ(code(answer), "ok");
    EXPECT_EQ(answer["data"]["bounds"]["x"], 5.0);
    // The record of w1 is forgotten and that of w2 stays, so w2 can still be restored. The trees
    // are treated differently: one restore releases them all, although w2 is still fitted.
    ASSERT_EQ(world->state().originals.size(), 1u);
    EXPECT_EQ(world->state().originals[0].windowId, w2);
    EXPECT_TRUE(world->state().enabledTrees.empty());
    EXPECT_EQ(world->attrs("app")["AXManualAccessibility"], false);
    EXPECT_TRUE(world->trace("perform").size() == 2u) << "restore neither raises nor activates";
    EXPECT_EQ(world->trace("activate").size(), 2u) << "restore neither raises nor activates";
}

struct RestoreCase {
    const char* name;
    json extra;
    bool fullScreen;
    std::string code;
    AXB_CASE_NAME(RestoreCase)
};

class RestoreFailure : public WindowActions, public ::testing::WithParamInterface<RestoreCase> {};

// A restore that fails must leave the state as the fit made it. Otherwise the window would stay
// fitted while its first bounds were lost.
TEST_P(RestoreFailure, LeavesRecordAndTreesAsTheyWere) {
    json s = desk();
    start(s);
    act("fit", w1, {{"bounds", target}});
    // Switched on after the fit, because a fit of a window already in full screen is refused and
    // would leave no record to check.
    if (GetParam().fullScreen) world->desktop().setAttribute(world->state().windows.at(w1).element, "AXFullScreen", true);
    EXPECT_EQ(code(act("restore", w1, GetParam().extra)), GetParam().code);
    EXPECT_EQ(world->state().originals.size(), 1u);
    EXPECT_EQ(world->state().enabledTrees.size(), 1u);
    EXPECT_EQ(world->attrs("app")["AXManualAccessibility"], true);
}

// The first row has valid bounds, so full screen alone explains its code. Bounds that are missing,
// of the wrong type or beyond the limits share one code, and a client cannot tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreFailure,
    ::testing::Values(RestoreCase{"in_full_screen", {{"bounds", target}}, true, "EXIT_FULLSCREEN"},
                      RestoreCase{"no_bounds", json::object(), false, "WINDOW_RESIZE_FAILED"},
                      RestoreCase{"bounds_string", {{"bounds", "800x600"}}, false, "WINDOW_RESIZE_FAILED"},
                      RestoreCase{"bounds_beyond_limits", {{"bounds", tooSmall}}, false, "WINDOW_RESIZE_FAILED"}),
    [](const auto& c) { return std::string(c.param.name); });

// The window t1 has no record and belongs to an application without a tree. Restoring it still
// releases the tree of the other application, while the record of w2 remains.
TEST_F(WindowActions, RestoreOfANeverFittedWindowStillReleases) {
    start(desk());
    act("fit", w2, {{"bounds", target}});
    ASSERT_EQ(code(act("restore", t1, {{"bounds", target}})), "ok");
    EXPECT_EQ(world->state().originals.size(), 1u);
    EXPECT_TRUE(world->state().enabledTrees.empty());
}

TEST_F(WindowActions, RestoreWithFullScreenWaitsForTheTransition) {
    json s = desk();
    // The write is accepted at once, but the attribute changes 0.35 s later.
    s["elements"]["w1"]["effects"] = {{"AXFullScreen", {{"delay", 0.35}}}};
    start(s);
    const double before = world->desktop().now();
    const json answer = act("restore", w1, {{"bounds", target}, {"fullscreen", true}});
    ASSERT_EQ(code(answer), "ok");
    EXPECT_EQ(answer["data"]["fullscreen"], true);
    // The state is polled every 0.1 s, so a change after 0.35 s is seen at the fourth poll, at 0.4
    // s. A further 0.6 s then pass before the answer.
    EXPECT_NEAR(world->desktop().now() - before, 0.4 + 0.6, 1e-9);
}

TEST_F(WindowActions, RestoreIgnoresAFailedReturnToFullScreen) {
    json s = desk();
    // The write is accepted and has no effect, so the window stays out of full screen. By then the
    // bounds are in place, so the restore succeeds and reports the state it finds.
    s["elements"]["w1"]["ignore"] = {"AXFullScreen"};
    start(s);
    const json answer = act("restore", w1, {{"bounds", target}, {"fullscreen", true}});
    ASSERT_EQ(code(answer), "ok");
    EXPECT_EQ(answer["data"]["fullscreen"], false);
}

// The restore drops the first record, so the next fit saves where the window is by then: x 1 from
// the restore, not x 10 from the start.
TEST_F(WindowActions, FitRestoreFitSavesAFreshRecord) {
    start(desk());
    act("fit", w1, {{"bounds", target}});
    act("restore", w1, {{"bounds", {{"x", 1}, {"y", 2}, {"width", 300}, {"height", 300}}}});
    act("fit", w1, {{"bounds", target}});
    ASSERT_EQ(world->state().originals.size(), 1u);
    EXPECT_EQ(world->state().originals[0].original.bounds.x, 1);
}

TEST_F(WindowActions, ExitFullScreen) {
    json s = desk();
    s["elements"]["w1"]["attrs"]["AXFullScreen"] = true;
    s["elements"]["w1"]["effects"] = {{"AXFullScreen", {{"delay", 0.15}}}};
    start(s);
    world->clearTrace();
    const json out = act("exit-fullscreen", w1);
    ASSERT_EQ(code(out), "ok");
    EXPECT_EQ(out["data"]["fullscreen"], false);
    // One write is enough: the transition is waited for by polling and not by writing again.
    EXPECT_EQ(world->trace("set").size(), 1u);

    // Without this the write for w1 would be counted for w2 as well.
    world->clearTrace();
    EXPECT_EQ(code(act("exit-fullscreen", w2)), "ok");
    EXPECT_TRUE(world->trace("set").empty()) << "not in full screen: nothing written";
    EXPECT_TRUE(world->trace("sleep").empty());
}

TEST_F(WindowActions, ExitFullScreenThatNeverHappensFailsAfterAboutThirtyPolls) {
    json s = desk();
    s["elements"]["w1"]["attrs"]["AXFullScreen"] = true;
    // The write is accepted without effect, so the action cannot fail at once and has to use up
    // its polls.
    s["elements"]["w1"]["ignore"] = {"AXFullScreen"};
    start(s);
    world->clearTrace();
    const double before = world->desktop().now();
    EXPECT_EQ(code(act("exit-fullscreen", w1)), "EXIT_FULLSCREEN");
    EXPECT_EQ(world->trace("sleep").size(), 30u);
    // Thirty sleeps of 0.1 s make 3.0 s, with a tolerance for the rounding in the sum.
    EXPECT_NEAR(world->desktop().now() - before, 3.0, 1e-9);
}

TEST_F(WindowActions, ExitFullScreenRefusedFailsAtOnce) {
    json s = desk();
    s["elements"]["w1"]["attrs"]["AXFullScreen"] = true;
    s["elements"]["w1"]["refuse"] = {"AXFullScreen"};
    start(s);
    EXPECT_EQ(code(act("exit-fullscreen", w1)), "EXIT_FULLSCREEN");
    // Counted from the start of the world: neither the listing nor the refused write moved the
    // clock, so not even one poll was waited for. With nothing added to the clock, an exact
    // comparison holds.
    EXPECT_EQ(world->desktop().now(), 0.0);
}

}  // namespace
}  // namespace axb
