/*
 * Runs setFullScreen() against a simulated window and checks its result together with the work it
 * did. The simulation keeps a virtual clock and a trace of calls, so writes, polls and elapsed
 * time can be compared exactly without real waiting. A call that finds the wanted state returns at
 * once; otherwise it writes the attribute once, polls until the state or the deadline, and pauses
 * after success. Scenario keys on the window decide whether that write is refused, ignored,
 * delayed or closes the window.
 */
#include "ax/full_screen.hpp"

#include <gtest/gtest.h>

#include "ax/attribute.hpp"
#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

struct TransitionCase {
    const char* name;
    json fullScreen;  // the window's "AXFullScreen" value form
    json element;     // extra element keys: refuse, ignore, effects
    bool on;
    bool result;
    int sets;
    // Counts only sleeps of fullScreenPollInterval; the settle pause is a sleep too but is checked
    // separately.
    int polls;
    // Polls cost 0.1 s each and the pause 0.6 s: a change after 0.5 s takes five polls, so 0.5 +
    // 0.6 = 1.1. A timeout is 30 polls and no pause, 3.0.
    double seconds;  // virtual time the call took
    AXB_CASE_NAME(TransitionCase)
};

class Transition : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(Transition, PollsUntilTheStateOrTheDeadline) {
    const auto& c = GetParam();
    json attrs = test::window(0, 0, 800, 600);
    attrs["AXFullScreen"] = c.fullScreen;
    json s = test::oneApp({{"w1", attrs}});
    s["elements"]["w1"].update(c.element);
    test::SimWorld world(s);
    const Element w = world.firstWindow();
    world.clearTrace();

    EXPECT_EQ(setFullScreen(world.desktop(), w, c.on), c.result);
    EXPECT_EQ(world.trace("set").size(), static_cast<std::size_t>(c.sets));
    int polls = 0;
    for (const json& r : world.trace("sleep"))
        if (r["seconds"] == fullScreenPollInterval) ++polls;
    EXPECT_EQ(polls, c.polls);
    EXPECT_NEAR(world.desktop().now(), c.seconds, 1e-9);
    const auto sleeps = world.trace("sleep");
    const bool settled = !sleeps.empty() && sleeps.back()["seconds"] == fullScreenSettlePause;
    // The pause belongs to a change that was made and seen: neither a window already in the wanted
    // state nor a failed call ends with it.
    EXPECT_EQ(settled, c.result && c.sets > 0);
}

// An ignored write is accepted but changes nothing, so polling runs to the deadline; a refused
// write fails at once and is never polled.
const json never = {{"ignore", {"AXFullScreen"}}};
const json refuse = {{"refuse", {"AXFullScreen"}}};
json delayed(double seconds) { return {{"effects", {{"AXFullScreen", {{"delay", seconds}}}}}}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, Transition,
    ::testing::Values(
        TransitionCase{"already_there", false, json::object(), false, true, 0, 0, 0.0},
        TransitionCase{"already_in_full_screen", true, json::object(), true, true, 0, 0, 0.0},
        TransitionCase{"refused", true, refuse, false, false, 1, 0, 0.0},
        TransitionCase{"at_once_takes_poll_and_pause", true, json::object(), false, true, 1, 1, 0.7},
        TransitionCase{"entering_at_once", false, json::object(), true, true, 1, 1, 0.7},
        TransitionCase{"after_half_a_second", true, delayed(0.5), false, true, 1, 5, 1.1},
        TransitionCase{"never_leaves", true, never, false, false, 1, 30, 3.0},
        TransitionCase{"never_enters", false, never, true, false, 1, 30, 3.0},
        TransitionCase{"unreadable_counts_as_left", {{"fail", true}}, json::object(), false, true, 0, 0, 0.0},
        // Entering a window whose flag cannot be read: the set creates it.
        TransitionCase{"unreadable_when_entering", {{"fail", true}}, json::object(), true, true, 1, 1, 0.7},
        TransitionCase{"closes_after_the_set", true, {{"effects", {{"AXFullScreen", {{"delay", 0.05}, {"close", true}}}}}},
                       false, true, 1, 1, 0.7},
        TransitionCase{"closes_while_entering", false,
                       {{"effects", {{"AXFullScreen", {{"delay", 0.05}, {"close", true}}}}}}, true, false, 1, 30, 3.0}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(Transition, SlowApplicationStillGetsItsLastPollAfterTheDeadline) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600, true)}});
    // Reads now advance the clock, so rounds of 0.35 s no longer land on the 3 s limit: eight make
    // 2.8 s, nine 3.15 s.
    s["apps"][0]["latency"] = 0.25;
    s["elements"]["w1"]["effects"] = {{"AXFullScreen", {{"delay", 2.9}}}};
    test::SimWorld world(s);
    const Element w = world.firstWindow();
    // Each poll costs 0.1 s of sleep and 0.25 s of read: the poll that begins
    // before the deadline reads after it, and still succeeds.
    EXPECT_TRUE(setFullScreen(world.desktop(), w, false));
}

}  // namespace
}  // namespace axb
