/*
 * Sends whole requests to a simulated desktop and checks the answers, above all which check
 * decides when several would apply. A test that needs a window id has to list first, because ids
 * come from a listing. A scenario's "events" then change trust or close a window between requests:
 * here "after" works as a count of requests answered since the world was made, so adding or moving
 * a request shifts what later ones see. Trust, windows and the registry of ids belong to one
 * world, so tests that need different states build separate worlds.
 */
#include "actions/handle.hpp"

#include <gtest/gtest.h>

#include "actions/table.hpp"
#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

// Both windows share one frame, so only their place in the listing tells them apart: w1 is listed
// first, w2 second. `trusted` is the state at the start, which events may change later.
json desk(bool trusted) {
    json s = test::oneApp({{"w1", test::window(0, 25, 800, 600)}, {"w2", test::window(0, 25, 800, 600)}});
    s["trusted"] = trusted;
    return s;
}

// A request's answer code in a trusted world where "live" names a listed,
// answering window and "closed" one that closed after the listing.
struct OrderCase {
    // Also the test's name suffix, so it must be unique in the suite and hold only letters, digits
    // and underscores.
    const char* name;
    bool trusted;
    json request;  // "$live" and "$closed" stand for those window ids
    std::string expected;  // an error code, or "ok"
    AXB_CASE_NAME(OrderCase)
};

class DecisionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DecisionOrder, FirstApplicableStepDecides) {
    // Listed while trusted; then w2 closes and the trust state is the case's.
    json scenario = desk(true);
    // Both events wait for one answered request, the listing below. It therefore still sees a
    // trusted desktop with two windows and hands out both ids, and the case's request comes after
    // the change.
    scenario["events"] = {{{"after", 1}, {"close", "w2"}}, {{"after", 1}, {"trusted", GetParam().trusted}}};
    test::SimWorld world(scenario);
    world.data({{"action", "list"}});
    const std::string live = world.listedId(1);
    const std::string closed = world.listedId(2);

    // A copy, because the parameter is shared and the placeholders can only be filled in once this
    // world has issued its ids.
    json request = GetParam().request;
    // `contains` has to come first: `[]` on a mutable object inserts a missing key as null, which
    // would turn a request without a window into one with a null window.
    if (request.contains("window") && request["window"] == "$live") request["window"] = live;
    if (request.contains("window") && request["window"] == "$closed") request["window"] = closed;
    const json envelope = world.request(request);
    // "error" is read only when "ok" is not true, since reading a missing key of a const object is
    // undefined.
    EXPECT_EQ(envelope["ok"] == true ? "ok" : envelope["error"].get<std::string>(), GetParam().expected);
    // Holds for `list_untrusted` too: a listing made without trust must leave the closed window's
    // id in place.
    EXPECT_TRUE(world.state().windows.contains(closed)) << "only a listing changes the registry";
}

// The cases fix the order: actions that need nothing are answered first, then trust, then the
// window, and only then whether the action exists. So "zoom" on the closed window gives
// WINDOW_NOT_FOUND, and on the live one INVALID_REQUEST. Action names match by exact case:
// "Status" counts as unknown, loses the exemption of "status" and fails on the window when none is
// given. Answered actions also ignore a window that would be invalid elsewhere, such as the number
// 5.
INSTANTIATE_TEST_SUITE_P(
    Steps, DecisionOrder,
    ::testing::Values(
        OrderCase{"status_untrusted", false, {{"action", "status"}}, "ok"},
        OrderCase{"list_untrusted", false, {{"action", "list"}}, "ok"},
        OrderCase{"hello_untrusted", false, {{"action", "hello"}, {"window", "$closed"}}, "ok"},
        OrderCase{"displays_untrusted", false, {{"action", "displays"}, {"window", 5}}, "ok"},
        OrderCase{"no_action_untrusted", false, json::object(), "PERMISSION_REQUIRED"},
        OrderCase{"inspect_untrusted", false, {{"action", "inspect"}, {"window", "$live"}}, "PERMISSION_REQUIRED"},
        OrderCase{"no_action_no_window", true, json::object(), "WINDOW_NOT_FOUND"},
        OrderCase{"no_action_live_window", true, {{"window", "$live"}}, "INVALID_REQUEST"},
        OrderCase{"action_not_a_string", true, {{"action", 3}, {"window", "$live"}}, "INVALID_REQUEST"},
        OrderCase{"status_in_other_case", true, {{"action", "Status"}, {"window", "$live"}}, "INVALID_REQUEST"},
        OrderCase{"status_in_other_case_no_window", true, {{"action", "STATUS"}}, "WINDOW_NOT_FOUND"},
        OrderCase{"status_ignores_window", true, {{"action", "status"}, {"window", 5}}, "ok"},
        OrderCase{"window_is_a_number", true, {{"action", "inspect"}, {"window", 5}}, "WINDOW_NOT_FOUND"},
        OrderCase{"window_unknown", true, {{"action", "inspect"}, {"window", "nope"}}, "WINDOW_NOT_FOUND"},
        OrderCase{"window_closed", true, {{"action", "inspect"}, {"window", "$closed"}}, "WINDOW_NOT_FOUND"},
        OrderCase{"unknown_action_closed_window", true, {{"action", "zoom"}, {"window", "$closed"}},
                  "WINDOW_NOT_FOUND"},
        OrderCase{"inspect_live", true, {{"action", "inspect"}, {"window", "$live"}}, "ok"},
        OrderCase{"unknown_action_live", true, {{"action", "zoom"}, {"window", "$live"}}, "INVALID_REQUEST"}),
    [](const auto& c) { return std::string(c.param.name); });

// Each row's place in the decision order, for every action of the table:
// untrusted, only those that need nothing are answered; trusted without a
// window, only those that need one fail; with a live window none is unknown.
TEST(Dispatcher, EachActionIsAnsweredWhereItsRowSays) {
    // This world is trusted for the listing only, so the id it hands out is genuine and
    // PERMISSION_REQUIRED cannot be blamed on a bad window.
    json scenario = desk(true);
    scenario["events"] = {{{"after", 1}, {"trusted", false}}};
    test::SimWorld untrusted(scenario);
    untrusted.data({{"action", "list"}});
    const std::string untrustedId = untrusted.listedId(1);
    test::SimWorld trusted(desk(true));
    trusted.data({{"action", "list"}});
    const std::string trustedId = trusted.listedId(1);
    const auto code = [](const json& envelope) {
        return envelope["ok"] == true ? std::string("ok") : envelope["error"].get<std::string>();
    };
    // Runs over the table itself, so a new action is checked without editing this test. The worlds
    // are shared by all rows, so what one action does to the desktop is still there for the next.
    for (const Action& action : actionTable()) {
        const std::string name(action.name);
        EXPECT_EQ(code(untrusted.request({{"action", name}, {"window", untrustedId}})),
                  action.needs == Needs::nothing ? "ok" : "PERMISSION_REQUIRED")
            << name;
        EXPECT_EQ(code(trusted.request({{"action", name}})), action.needs == Needs::window ? "WINDOW_NOT_FOUND" : "ok")
            << name;
        // Rules out one code only: no other arguments are sent, so an action may still fail for a
        // reason of its own.
        EXPECT_NE(code(trusted.request({{"action", name}, {"window", trustedId}})), "INVALID_REQUEST") << name;
    }
}

// Compares the entire answer, so a new action, limit or default application has to be added here
// as well. Arrays compare in order, which makes the order of "actions" and "apps" part of the
// check, while the order of keys in an object does not count.
TEST(Dispatcher, HelloTellsVersionPlatformTrustActionsAndLimits) {
    json s = desk(false);
    test::SimWorld world(s);
    EXPECT_EQ(world.data({{"action", "hello"}}),
              json({{"version", AXBRIDGE_VERSION},
                    {"protocol", 2},
                    {"platform", "simulated"},
                    {"trusted", false},
                    {"reason", "no-permission"},
                    {"actions", {"status", "list", "inspect", "exit-fullscreen", "fit", "restore", "locate", "hello",
                                 "displays", "focus", "watch", "unwatch"}},
                    {"limits",
                     {{"line", 16384},
                      {"windowsPerApp", 20},
                      {"searchElements", 6000},
                      {"searchSeconds", 0.6},
                      {"candidates", 60},
                      {"editables", 12}}},
                    {"apps", json::parse(R"([{"identity": "com.anthropic.claudefordesktop", "kind": "claude-code"},
                                             {"identity": "com.apple.Terminal", "kind": "terminal"},
                                             {"identity": "com.googlecode.iterm2", "kind": "iterm"},
                                             {"identity": "com.microsoft.VSCode", "kind": "vscode"},
                                             {"identity": "com.openai.codex", "kind": "codex"},
                                             {"identity": "com.quendrix.app", "kind": "quendrix"},
                                             {"identity": "com.tamberlox.ghostty", "kind": "ghostty"},
                                             {"identity": "com.todesktop.230313mzl4w4u92", "kind": "cursor"},
                                             {"identity": "dev.warp.Warp-Stable", "kind": "warp"}])")}}));
}

TEST(Dispatcher, HelloGivesAReasonOnlyWhileNotTrustedAndStatusKeepsItsOneKey) {
    json s = desk(true);
    // The first "hello" and "status" are answered while trusted, and the second pair after trust
    // is gone.
    s["events"] = {{{"after", 2}, {"trusted", false}}};
    test::SimWorld world(s);
    EXPECT_FALSE(world.data({{"action", "hello"}}).contains("reason"));
    EXPECT_EQ(world.data({{"action", "status"}}), json({{"trusted", true}}));
    EXPECT_EQ(world.data({{"action", "hello"}})["reason"], "no-permission");
    EXPECT_EQ(world.data({{"action", "status"}}), json({{"trusted", false}}));
}

TEST(Dispatcher, HelloListsTheTableInForceSortedByIdentity) {
    // The second argument is the table in force and replaces the default one: none of the default
    // identities may appear. It is given in the opposite order to the expected one, where "C"
    // sorts before "o".
    test::SimWorld world(desk(true), {{"org.example.Nightly", "terminal"}, {"Code - Insiders", "vscode"}});
    EXPECT_EQ(world.data({{"action", "hello"}})["apps"],
              json::parse(R"([{"identity": "Code - Insiders", "kind": "vscode"},
                              {"identity": "org.example.Nightly", "kind": "terminal"}])"));
}

TEST(Dispatcher, DisplaysPrimaryFirstAndNoneWhenTheScenarioHasNone) {
    json s = desk(true);
    // The second display lies left of and above the primary, so its origin is negative and must
    // come through unclamped. In both, `visible` starts 25 below the frame's top and is 25
    // shorter, as in 982 - 25 = 957.
    s["displays"] = {{{"frame", {{"x", 0}, {"y", 0}, {"width", 1512}, {"height", 982}}},
                      {"visible", {{"x", 0}, {"y", 25}, {"width", 1512}, {"height", 957}}}},
                     {{"frame", {{"x", -1920}, {"y", -98}, {"width", 1920}, {"height", 1080}}},
                      {"visible", {{"x", -1920}, {"y", -73}, {"width", 1920}, {"height", 1055}}}}};
    test::SimWorld world(s);
    // Drops the calls made so far, so that the count below covers this one request.
    world.clearTrace();
    const json answer = world.data({{"action", "displays"}});
    ASSERT_EQ(answer["displays"].size(), 2u);
    EXPECT_EQ(answer["displays"][0], json({{"frame", {{"x", 0.0}, {"y", 0.0}, {"width", 1512.0}, {"height", 982.0}}},
                                           {"visible", {{"x", 0.0}, {"y", 25.0}, {"width", 1512.0}, {"height", 957.0}}},
                                           {"primary", true}}));
    EXPECT_EQ(answer["displays"][1]["primary"], false);
    EXPECT_EQ(answer["displays"][1]["frame"]["x"], -1920.0);
    EXPECT_EQ(world.trace("displays").size(), 1u);

    // A scenario without "displays" still gets a successful answer with an empty array, not an
    // error.
    test::SimWorld bare(desk(true));
    EXPECT_EQ(bare.data({{"action", "displays"}}), json({{"displays", json::array()}}));
}

TEST(Dispatcher, WindowIdsCompareExactly) {
    test::SimWorld world(desk(true));
    world.data({{"action", "list"}});
    std::string lower = world.listedId(1);
    // Works only while ids contain a capital letter, as an id without one would come out unchanged
    // and be found. The cast to unsigned char is needed because `tolower` is undefined for
    // negative values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(world.error({{"action", "inspect"}, {"window", lower}}), "WINDOW_NOT_FOUND");
}

TEST(Dispatcher, EveryRequestAsksForTrustOnce) {
    test::SimWorld world(desk(true));
    // One action that needs no trust, one that lists, and one that does not exist. Each must ask
    // exactly once, so a single request cannot act on two different trust states.
    for (const json& request : {json{{"action", "status"}}, json{{"action", "list"}}, json{{"action", "x"}}}) {
        world.clearTrace();
        world.request(request);
        EXPECT_EQ(world.trace("trusted").size(), 1u) << request;
    }
}

TEST(Dispatcher, UntrustedListLeavesEarlierIdsUsable) {
    json s = desk(true);
    // Both counts run from the start: request 1 lists while trusted, request 2 lists without
    // trust, and request 3 is trusted again.
    s["events"] = {{{"after", 1}, {"trusted", false}}, {{"after", 2}, {"trusted", true}}};
    test::SimWorld world(s);
    world.data({{"action", "list"}});
    const std::string id = world.listedId(1);
    // The empty list means that nothing could be read, not that the windows are gone, so the
    // registry keeps its ids and the next request uses one without a new listing.
    EXPECT_EQ(world.data({{"action", "list"}}), json({{"trusted", false}, {"windows", json::array()}}));
    EXPECT_EQ(world.data({{"action", "inspect"}, {"window", id}})["targetPid"], 501);
}

}  // namespace
}  // namespace axb
