/*
 * Checks the report that inspect() makes about one listed window: bounds, full screen, visibility
 * and the process ids of the frontmost and the target application. Most tests send "list" and then
 * "inspect" through the simulated world, because a window is addressed by an id that listing gives
 * it. They vary the attributes of the shared desk() scenario and compare the report or the traced
 * reads. The last test calls inspect() directly to reach a case that the dispatcher answers by
 * itself.
 */
#include "ax/inspect.hpp"

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

// Terminal (501) with windows w1 and w2, and another app (777) frontmost.
json desk() {
    json s = test::oneApp({{"w1", test::window(10, 20, 800, 600)}, {"w2", test::window(-1440, 0, 700, 500, true)}});
    s["elements"]["app"]["attrs"]["AXFocusedWindow"] = {{"element", "w1"}};
    s["elements"]["other"] = json::object();
    s["apps"].push_back({{"pid", 777}, {"bundle", "com.example.other"}, {"element", "other"}});
    s["frontmost"] = 777;
    return s;
}

// Positions count from 1 in listing order, so 1 is w1 and 2 is w2. The listing must come first, as
// listedId() looks up what it produced.
json inspectNumber(test::SimWorld& world, std::size_t position) {
    world.data({{"action", "list"}});
    return world.data({{"action", "inspect"}, {"window", world.listedId(position)}});
}

// Visible means focused within its own application and not minimised. The application need not be
// frontmost: 777 is in front while window w1 of 501 still counts as visible.
TEST(Inspect, FocusedWindowOfBackgroundAppIsVisible) {
    test::SimWorld world(desk());
    const json report = inspectNumber(world, 1);
    EXPECT_EQ(report, json({{"bounds", {{"x", 10.0}, {"y", 20.0}, {"width", 800.0}, {"height", 600.0}}},
                            {"fullscreen", false},
                            {"visible", true},
                            {"frontPid", 777},
                            {"targetPid", 501}}));
}

TEST(Inspect, ReadsInTheStatedOrder) {
    test::SimWorld world(desk());
    world.data({{"action", "list"}});
    const std::string id = world.listedId(1);
    // Drops the reads made by the listing, leaving only those caused by the inspect request.
    world.clearTrace();
    world.data({{"action", "inspect"}, {"window", id}});
    std::vector<std::string> calls;
    for (const json& r : world.trace()) {
        if (r["call"] == "copy") calls.push_back(r["attr"]);
        // Joins the names of a combined read into one entry, so the expected list also shows which
        // attributes are fetched together.
        if (r["call"] == "copyMany") calls.push_back(r["attrs"][0].get<std::string>() + "+" + r["attrs"][1].get<std::string>());
        if (r["call"] == "frontmost") calls.push_back("frontmost");
    }
    // The dispatcher's liveness test, then the report's own reads.
    const std::vector<std::string> expected{"AXPosition+AXSize", "AXPosition+AXSize", "AXFocusedWindow", "frontmost",
                                            "AXFullScreen+AXMinimized"};
    EXPECT_EQ(calls, expected);
}

struct VisibilityCase {
    const char* name;
    json appAttrs;     // merged into the application element
    json windowAttrs;  // merged into w1
    // Empty becomes null in the scenario, meaning no frontmost application, and is reported as a
    // frontPid of 0.
    std::optional<std::int32_t> frontmost;
    bool visible;
    std::int64_t frontPid;
    AXB_CASE_NAME(VisibilityCase)
};

class Visibility : public ::testing::TestWithParam<VisibilityCase> {};

// The two unreadable cases fall on opposite sides: a failed minimised read counts as not
// minimised, while an unreadable or empty focus counts as not focused and hides the window.
TEST_P(Visibility, FocusedAndNotMinimised) {
    json s = desk();
    // Replaces whole values key by key, so a case lists only what differs from desk().
    s["elements"]["app"]["attrs"].update(GetParam().appAttrs);
    s["elements"]["w1"]["attrs"].update(GetParam().windowAttrs);
    s["frontmost"] = GetParam().frontmost ? json(*GetParam().frontmost) : json(nullptr);
    test::SimWorld world(s);
    const json report = inspectNumber(world, 1);
    EXPECT_EQ(report["visible"], GetParam().visible);
    EXPECT_EQ(report["frontPid"], GetParam().frontPid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Visibility,
    ::testing::Values(
        VisibilityCase{"focused", json::object(), json::object(), 501, true, 501},
        VisibilityCase{"minimised_but_focused", json::object(), {{"AXMinimized", true}}, 501, false, 501},
        VisibilityCase{"minimised_unreadable", json::object(), {{"AXMinimized", {{"fail", true}}}}, 501, true, 501},
        VisibilityCase{"other_window_focused", {{"AXFocusedWindow", {{"element", "w2"}}}}, json::object(), 501, false,
                       501},
        VisibilityCase{"focus_unreadable", {{"AXFocusedWindow", {{"fail", true}}}}, json::object(), 501, false, 501},
        VisibilityCase{"focus_no_value", {{"AXFocusedWindow", nullptr}}, json::object(), 501, false, 501},
        VisibilityCase{"no_frontmost_app", json::object(), json::object(), std::nullopt, true, 0}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(Inspect, FullScreenWindowReportsItsCurrentBounds) {
    test::SimWorld world(desk());
    const json report = inspectNumber(world, 2);
    EXPECT_EQ(report["fullscreen"], true);
    EXPECT_EQ(report["bounds"]["x"], -1440.0);
}

TEST(Inspect, WindowWithoutGeometryReportsOnlyInvisible) {
    test::SimWorld world(desk());
    world.data({{"action", "list"}});
    // Called directly: the dispatcher would have answered WINDOW_NOT_FOUND.
    const Entry entry = world.state().windows.at(world.listedId(1));
    // A zero width makes the frame invalid after the listing has already accepted the window,
    // which is why the change comes this late.
    world.desktop().setAttribute(entry.element, "AXSize", Size{0, 600});
    world.clearTrace();
    const WindowReport report = inspect(world.desktop(), entry);
    EXPECT_FALSE(report.bounds);
    EXPECT_FALSE(report.visible);
    // Without a frame the report ends early: focus, full screen and minimised state are not read,
    // and visible stays false.
    EXPECT_EQ(world.trace("copyMany").size(), 1u) << "the frame, then nothing else";
    EXPECT_TRUE(world.trace("copy").empty());
}

}  // namespace
}  // namespace axb
