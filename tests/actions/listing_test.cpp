/*
 * Sends the "list" action to a simulated desktop and checks three things: the answer, the window
 * registry left in the state, and the accessibility calls recorded in the trace. A test builds a
 * scenario as JSON, changes the attributes or applications it cares about, and hands it to
 * SimWorld before the first request. Scripted events apply once the stated number of requests has
 * been made, so the order and count of requests in a test decide what a listing sees. Ids are
 * compared across listings of one world, because the registry carries them from one listing to the
 * next.
 */
#include "actions/listing.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

// Keeps the order of the listing, so results can be compared by position. The list must hold a
// "windows" array: operator[] on a const json does not create a missing key. An "id" that is not a
// string throws in the conversion.
std::vector<std::string> ids(const json& list) {
    std::vector<std::string> out;
    for (const json& item : list["windows"]) out.push_back(item["id"]);
    return out;
}

// A number is the window's place in the application's own list, counted from 1, so a gap in the
// result shows that a window was passed over.
std::vector<std::int64_t> numbers(const json& list) {
    std::vector<std::int64_t> out;
    for (const json& item : list["windows"]) out.push_back(item["number"]);
    return out;
}

TEST(Listing, ItemsCarryIdAppNumberBoundsTitlePidAndStates) {
    // The x is negative, as on a screen to the left of the main one, and has to come through with
    // its sign.
    json s = test::oneApp({{"w1", test::window(-1440, 25, 800, 600)}});
    s["elements"]["w1"]["attrs"]["AXTitle"] = "~/src — zsh";
    // Given as the number 1 and expected back as the boolean true, so the listing has to convert
    // the state and not pass it on.
    s["elements"]["w1"]["attrs"]["AXMinimized"] = 1;
    test::SimWorld world(s);
    const json list = world.data({{"action", "list"}});
    ASSERT_EQ(list["windows"].size(), 1u);
    const json& item = list["windows"][0];
    EXPECT_EQ(list["trusted"], true);
    EXPECT_EQ(item["app"], "terminal");
    EXPECT_EQ(item["number"], 1);
    // json compares integers and floating-point numbers by value, so this checks the amounts and
    // not which number type the answer uses.
    EXPECT_EQ(item["bounds"], json({{"x", -1440.0}, {"y", 25.0}, {"width", 800.0}, {"height", 600.0}}));
    // regex_match has to cover the whole string, so text before or after the id fails too. The
    // pattern is a version 4 UUID in upper case: the third group starts with 4, the fourth with 8,
    // 9, A or B.
    EXPECT_TRUE(std::regex_match(item["id"].get<std::string>(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    EXPECT_EQ(item["title"], "~/src — zsh");
    EXPECT_EQ(item["pid"], 501);
    EXPECT_EQ(item["fullscreen"], false);
    EXPECT_EQ(item["minimized"], true);
    // The id, app, number, bounds, title, pid and two states make eight keys. The count fails when
    // a key is added without a check here.
    EXPECT_EQ(item.size(), 8u);
}

struct TitleCase {
    const char* name;
    json title;  // discarded: absent
    json expected;
    AXB_CASE_NAME(TitleCase)
};

class ListingTitle : public ::testing::TestWithParam<TitleCase> {};

// The title is passed on when it is a string, the empty one included. A number, a null, a failed
// read and an absent attribute all become null, so a client has two kinds of value to handle.
TEST_P(ListingTitle, AStringOrNull) {
    json s = test::oneApp({{"w1", test::window(0, 25, 800, 600)}});
    // Null is a case of its own here, so absence needs another marker. A discarded json is
    // different from null, and the attribute is then not set at all.
    if (!GetParam().title.is_discarded()) s["elements"]["w1"]["attrs"]["AXTitle"] = GetParam().title;
    test::SimWorld world(s);
    EXPECT_EQ(world.data({{"action", "list"}})["windows"][0]["title"], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Titles, ListingTitle,
                         ::testing::Values(TitleCase{"string", "Notes", "Notes"}, TitleCase{"empty", "", ""},
                                           TitleCase{"number", 7, nullptr}, TitleCase{"no_value", nullptr, nullptr},
                                           TitleCase{"failing", {{"fail", true}}, nullptr},
                                           TitleCase{"absent", json(json::value_t::discarded), nullptr}),
                         [](const auto& c) { return std::string(c.param.name); });

// Guards the cost of a listing: one read of the application's window list, then one combined read
// for each window. Three windows make 1 + 3 calls; reading the five attributes singly would make 1
// + 15.
TEST(Listing, EachWindowCostsOneSeveralAttributeRead) {
    test::SimWorld world(test::oneApp({{"w1", test::window(0, 25, 800, 600)},
                                       {"w2", test::window(10, 25, 800, 600)},
                                       {"w3", test::window(20, 25, 800, 600)}}));
    // Drops what was recorded while the world was set up, so the counts below belong to the
    // listing alone.
    world.clearTrace();
    world.data({{"action", "list"}});
    const auto many = world.trace("copyMany");
    ASSERT_EQ(many.size(), 3u);
    for (const json& r : many)
        EXPECT_EQ(r["attrs"], json({"AXPosition", "AXSize", "AXTitle", "AXFullScreen", "AXMinimized"}));
    const auto single = world.trace("copy");
    ASSERT_EQ(single.size(), 1u) << "only the application's window list";
    EXPECT_EQ(single[0]["attr"], "AXWindows");
}

TEST(Listing, IdsAreStableAndPrunedWhenAWindowCloses) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}, {"w2", test::window(0, 0, 800, 600)}});
    // Takes effect when two requests are done: the first two listings see both windows, the third
    // sees w2 alone.
    s["events"] = {{{"after", 2}, {"close", "w1"}}};
    test::SimWorld world(s);
    const auto first = ids(world.data({{"action", "list"}}));
    const auto second = ids(world.data({{"action", "list"}}));
    EXPECT_EQ(first, second);
    const json third = world.data({{"action", "list"}});
    // The remaining window keeps the id it had, but its number falls from 2 to 1. The id follows
    // the element, while the number is worked out anew by each listing, so a client should hold on
    // to the id.
    EXPECT_EQ(ids(third), std::vector<std::string>{first[1]});
    EXPECT_EQ(numbers(third), std::vector<std::int64_t>{1});
    EXPECT_FALSE(world.state().windows.contains(first[0]));
    // The id of the closed window left the registry with it, so a later action on that id is
    // answered with an error and does not reach another window.
    EXPECT_EQ(world.error({{"action", "inspect"}, {"window", first[0]}}), "WINDOW_NOT_FOUND");
}

// The position of w1 cannot be read and w3 has no width, so neither is listed. Both still use up a
// number, which is why w2 and w4 come out as 2 and 4 and not as 1 and 2.
TEST(Listing, WindowsWithoutBoundsKeepTheirPosition) {
    test::SimWorld world(test::oneApp({{"w1", {{"AXPosition", {{"fail", true}}}}},
                                       {"w2", test::window(0, 0, 800, 600)},
                                       {"w3", test::window(0, 0, 0, 600)},
                                       {"w4", test::window(0, 0, 800, 600)}}));
    EXPECT_EQ(numbers(world.data({{"action", "list"}})), (std::vector<std::int64_t>{2, 4}));
}

TEST(Listing, OnlyTheFirstTwentyWindowsAreConsidered) {
    json windows = json::object();
    char name[8];
    for (int i = 1; i <= 25; ++i) {
        // The zero keeps the windows in numeric order: a json object sorts its keys as text, where
        // "w10" would come before "w2". The longest name, "w25", fits the buffer with its
        // terminator.
        std::snprintf(name, sizeof name, "w%02d", i);
        windows[name] = test::window(0, 0, 800, 600);
    }
    test::SimWorld world(test::oneApp(windows));
    const json list = world.data({{"action", "list"}});
    EXPECT_EQ(list["windows"].size(), 20u);
    EXPECT_EQ(list["windows"].back()["number"], 20);
    // The limit holds for the registry as well: windows 21 to 25 get no entry, so no action can
    // name them.
    EXPECT_EQ(world.state().windows.size(), 20u);
    for (const json& r : world.trace("copy")) EXPECT_NE(r["element"], "w21");
}

TEST(Listing, SameElementTwiceGetsOneIdAndTheLaterNumber) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}, {"w2", test::window(0, 0, 800, 600)}});
    // The application reports w1 at places 1 and 3.
    s["elements"]["app"]["attrs"]["AXWindows"] = {{"elements", {"w1", "w2", "w1"}}};
    test::SimWorld world(s);
    const json list = world.data({{"action", "list"}});
    const auto listed = ids(list);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], listed[2]);
    EXPECT_NE(listed[0], listed[1]);
    // An element has one id, so both places share one registry entry, and the later place
    // overwrites the number: 3, not 1.
    EXPECT_EQ(world.state().windows.at(listed[0]).number, 3);
}

// The bundle has to match exactly. The first application differs in letter case, the second has no
// bundle at all, and the third has a space at the end.
TEST(Listing, SkipsUnmanagedAndBundlelessApplications) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}}, "com.apple.terminal");
    s["apps"].push_back({{"pid", 502}, {"element", "app"}});
    s["apps"].push_back({{"pid", 503}, {"bundle", "com.apple.Terminal "}, {"element", "app"}});
    test::SimWorld world(s);
    EXPECT_EQ(world.data({{"action", "list"}})["windows"], json::array());
    // The bundle is checked before an accessibility element is made for the application, so one
    // that is skipped costs no call.
    EXPECT_TRUE(world.trace("createApplication").empty());
}

TEST(Listing, TwoInstancesOfOneApplicationAreBothListed) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}}, "com.anthropic.claudefordesktop");
    // The second instance gets an application element and a window of its own. Sharing "app" would
    // list w1 twice under one id and prove nothing about two processes.
    s["elements"]["app2"] = {{"attrs", {{"AXWindows", {{"elements", {"w2"}}}}}}};
    s["elements"]["w2"] = {{"attrs", test::window(0, 0, 800, 600)}};
    s["apps"].push_back({{"pid", 502}, {"bundle", "com.anthropic.claudefordesktop"}, {"element", "app2"}});
    test::SimWorld world(s);
    const json list = world.data({{"action", "list"}});
    ASSERT_EQ(list["windows"].size(), 2u);
    EXPECT_EQ(list["windows"][0]["app"], "claude-code");
    EXPECT_EQ(list["windows"][1]["app"], "claude-code");
    EXPECT_NE(list["windows"][0]["id"], list["windows"][1]["id"]);
}

TEST(Listing, EveryManagedBundleHasItsKind) {
    const std::vector<std::pair<std::string, std::string>> kinds{
        {"com.anthropic.claudefordesktop", "claude-code"}, {"com.openai.codex", "codex"},
        {"com.apple.Terminal", "terminal"},                {"com.googlecode.iterm2", "iterm"},
        {"com.tamberlox.ghostty", "ghostty"},              {"dev.warp.Warp-Stable", "warp"},
        {"com.microsoft.VSCode", "vscode"},                {"com.todesktop.230313mzl4w4u92", "cursor"},
        {"com.quendrix.app", "quendrix"}};
    // A new world for each bundle keeps ids and registry entries of one from reaching the next.
    // The bundle is streamed into the failure message because the loop gives no case name.
    for (const auto& [bundle, kind] : kinds) {
        test::SimWorld world(test::oneApp({{"w1", test::window(0, 0, 800, 600)}}, bundle));
        EXPECT_EQ(world.data({{"action", "list"}})["windows"][0]["app"], kind) << bundle;
    }
}

TEST(Listing, SlowApplicationMissesOneListingAndComesBackUnderANewId) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}});
    s["apps"][0]["latency"] = 0.1;
    // The three listings meet a latency of 0.1 s, 0.2 s and 0.15 s against a timeout of 0.15 s.
    // The first answers in time, the second does not, and the third takes exactly the limit and
    // still counts as an answer.
    s["events"] = {{{"after", 1}, {"latency", {{"pid", 501}, {"value", 0.2}}}},
                   {{"after", 2}, {"latency", {{"pid", 501}, {"value", 0.15}}}}};
    test::SimWorld world(s);
    const auto first = ids(world.data({{"action", "list"}}));
    ASSERT_EQ(first.size(), 1u);
    const double before = world.desktop().now();
    EXPECT_EQ(ids(world.data({{"action", "list"}})), std::vector<std::string>{});
    // The AXWindows read gave up at the 0.15 s timeout.
    EXPECT_DOUBLE_EQ(world.desktop().now() - before, 0.15);
    // A listing that misses an application drops its windows from the registry. The id is lost
    // with the entry, so the same window gets a new one in the third listing.
    EXPECT_TRUE(world.state().windows.empty());
    const auto third = ids(world.data({{"action", "list"}}));
    ASSERT_EQ(third.size(), 1u);
    EXPECT_NE(third[0], first[0]);
}

// The timeout has to be set before the first read, or a hung application could hold that read for
// longer than 0.15 s.
TEST(Listing, SetsTheTimeoutBeforeReadingWindows) {
    test::SimWorld world(test::oneApp({{"w1", test::window(0, 0, 800, 600)}}));
    world.data({{"action", "list"}});
    const auto records = world.trace();
    const auto timeout = std::find_if(records.begin(), records.end(), [](const json& r) { return r["call"] == "timeout"; });
    ASSERT_NE(timeout, records.end());
    EXPECT_EQ((*timeout)["seconds"], 0.15);
    // The record straight after the timeout has to be the window list read, with no other call
    // between them.
    EXPECT_EQ((*std::next(timeout))["attr"], "AXWindows");
}

// A list of numbers, a string, a null and a failed read all count as no windows. The answer is
// then an empty array and not null or an error, so a client can loop over it without a check.
TEST(Listing, WindowsThatAreNotAnElementListGiveNothing) {
    for (const json& value : {json{{"list", {1, 2}}}, json("w1"), json(nullptr), json{{"fail", true}}}) {
        json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}});
        s["elements"]["app"]["attrs"]["AXWindows"] = value;
        test::SimWorld world(s);
        EXPECT_EQ(world.data({{"action", "list"}})["windows"], json::array()) << value;
    }
}

TEST(Listing, NoManagedApplicationEmptiesTheRegistry) {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}});
    // The application is there for the first listing and gone for the second.
    s["events"] = {{{"after", 1}, {"quit", 501}}};
    test::SimWorld world(s);
    world.data({{"action", "list"}});
    EXPECT_EQ(world.state().windows.size(), 1u);
    // The whole answer is compared, so the empty listing must keep both keys and add no other.
    EXPECT_EQ(world.data({{"action", "list"}}), json({{"trusted", true}, {"windows", json::array()}}));
    EXPECT_TRUE(world.state().windows.empty());
}

}  // namespace
}  // namespace axb
