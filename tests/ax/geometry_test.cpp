/*
 * Checks both directions of window geometry: rect() reading a frame and setBounds() writing one.
 * Reading needs a valid position and a positive size, fetched in a single call. Writing first
 * tests the limits, then switches the application's enhanced user interface off if it was on,
 * writes the frame and switches it back. The frame goes out as size, position and size again, or
 * as one setFrame() call when the port takes whole frames. The tests compare the simulation's
 * trace of writes as well as the result, since the order and the number of writes are part of the
 * behaviour.
 */
#include "ax/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ax/attribute.hpp"
#include "support/forwarding_port.hpp"
#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

struct RectCase {
    const char* name;
    json attrs;
    // Empty means that rect() must give no frame at all; a readable half is never reported alone.
    std::optional<Bounds> expected;
    AXB_CASE_NAME(RectCase)
};

class Rect : public ::testing::TestWithParam<RectCase> {};

TEST_P(Rect, ReadsPositionAndPositiveSize) {
    test::SimWorld world(test::oneApp({{"w1", GetParam().attrs}}));
    const auto bounds = rect(world.desktop(), world.firstWindow());
    // Stops the test when only one side has a frame, so the dereferences below are reached only
    // when both have one.
    ASSERT_EQ(bounds.has_value(), GetParam().expected.has_value());
    if (!bounds) return;
    EXPECT_EQ(*bounds, *GetParam().expected);
}

// A list of pairs that start with a string becomes a JSON object in nlohmann, so this is {"point":
// [10, 20]}, the simulation's form for a point value.
const json pos = {{"point", {10, 20}}};
const json size = {{"size", {800, 600}}};

INSTANTIATE_TEST_SUITE_P(
    Frames, Rect,
    ::testing::Values(
        RectCase{"plain", {{"AXPosition", pos}, {"AXSize", size}}, Bounds{10, 20, 800, 600}},
        RectCase{"negative_origin_left_display",
                 {{"AXPosition", {{"point", {-1440, -30.5}}}}, {"AXSize", size}},
                 Bounds{-1440, -30.5, 800, 600}},
        RectCase{"zero_width", {{"AXPosition", pos}, {"AXSize", {{"size", {0, 600}}}}}, std::nullopt},
        RectCase{"zero_height", {{"AXPosition", pos}, {"AXSize", {{"size", {800, 0}}}}}, std::nullopt},
        RectCase{"negative_width", {{"AXPosition", pos}, {"AXSize", {{"size", {-5, 600}}}}}, std::nullopt},
        RectCase{"nan_height", {{"AXPosition", pos}, {"AXSize", {{"size", {800, "nan"}}}}}, std::nullopt},
        RectCase{"position_fails", {{"AXPosition", {{"fail", true}}}, {"AXSize", size}}, std::nullopt},
        RectCase{"position_absent", {{"AXSize", size}}, std::nullopt},
        RectCase{"position_no_value", {{"AXPosition", nullptr}, {"AXSize", size}}, std::nullopt},
        RectCase{"size_fails", {{"AXPosition", pos}, {"AXSize", {{"fail", true}}}}, std::nullopt},
        RectCase{"position_is_a_size", {{"AXPosition", size}, {"AXSize", size}}, std::nullopt},
        RectCase{"size_is_a_number", {{"AXPosition", pos}, {"AXSize", 800}}, std::nullopt}),
    [](const auto& c) { return std::string(c.param.name); });

// The size is read successfully here, as the "ok" list shows, yet the result is empty. Two
// separate "copy" calls would also give no frame, so the trace is what proves the single combined
// read.
TEST(RectReads, PositionAndSizeInOneCallAndAFailedPositionIsNoFrame) {
    test::SimWorld world(test::oneApp({{"w1", {{"AXPosition", {{"fail", true}}}, {"AXSize", size}}}}));
    const Element w = world.firstWindow();
    // Finding the window makes reads of its own; without this they could be counted as rect()'s.
    world.clearTrace();
    EXPECT_FALSE(rect(world.desktop(), w));
    EXPECT_TRUE(world.trace("copy").empty());
    const auto many = world.trace("copyMany");
    ASSERT_EQ(many.size(), 1u);
    EXPECT_EQ(many[0]["attrs"], json({"AXPosition", "AXSize"}));
    EXPECT_EQ(many[0]["ok"], json({false, true}));
}

struct LimitCase {
    const char* name;
    Bounds bounds;
    bool accepted;
    AXB_CASE_NAME(LimitCase)
};

// The largest double below the limit, so the cases show that the limit itself is excluded and that
// everything representable beneath it is still accepted.
const double below20000 = std::nextafter(20000.0, 0.0);
const double below100000 = std::nextafter(100000.0, 0.0);

class SetBoundsLimits : public ::testing::TestWithParam<LimitCase> {};

// Sides must be at least 100 and below 20000, and offsets strictly between -100000 and 100000. The
// lower side limit is included and the others are not: 100 passes, 99.5 and 20000 fail. A rejected
// frame must not be partly written, hence the check that no "set" was traced.
TEST_P(SetBoundsLimits, WritesOnlyWithinTheLimits) {
    test::SimWorld world(test::oneApp({{"w1", test::window(0, 0, 500, 500)}}));
    const Element w = world.firstWindow();
    world.clearTrace();
    EXPECT_EQ(setBounds(world.desktop(), w, 501, GetParam().bounds), GetParam().accepted);
    EXPECT_EQ(world.trace("set").empty(), !GetParam().accepted);
}

// Keeps the case tables short; the order is x, y, width, height.
Bounds b(double x, double y, double w, double h) { return {x, y, w, h}; }

INSTANTIATE_TEST_SUITE_P(
    Bounds, SetBoundsLimits,
    ::testing::Values(
        LimitCase{"integers", b(0, 25, 800, 600), true},
        LimitCase{"fractions", b(0.5, 25.25, 800.5, 600.75), true},
        LimitCase{"side_exactly_100", b(0, 0, 100, 100), true},
        LimitCase{"width_99_5", b(0, 0, 99.5, 600), false},
        LimitCase{"height_99_5", b(0, 0, 600, 99.5), false},
        LimitCase{"width_20000", b(0, 0, 20000, 600), false},
        LimitCase{"height_20000", b(0, 0, 600, 20000), false},
        LimitCase{"sides_just_below_20000", b(0, 0, below20000, below20000), true},
        LimitCase{"x_100000", b(100000, 0, 800, 600), false},
        LimitCase{"x_minus_100000", b(-100000, 0, 800, 600), false},
        LimitCase{"y_100000", b(0, 100000, 800, 600), false},
        LimitCase{"y_minus_100000", b(0, -100000, 800, 600), false},
        LimitCase{"offsets_just_inside", b(below100000, -below100000, 800, 600), true}),
    [](const auto& c) { return std::string(c.param.name); });

// NaN needs its own check because each ordered comparison with it is false, so a limit test
// phrased as "too small or too large" would let it through. One offset and one side are tried with
// each bad value.
TEST(SetBoundsLimits, NonFiniteValuesAreRefused) {
    test::SimWorld world(test::oneApp({{"w1", test::window(0, 0, 500, 500)}}));
    const Element w = world.firstWindow();
    for (const double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(setBounds(world.desktop(), w, 501, b(bad, 0, 800, 600)));
        EXPECT_FALSE(setBounds(world.desktop(), w, 501, b(0, 0, 800, bad)));
    }
    EXPECT_TRUE(world.trace("set").empty());
}

// The writes setBounds made, as (attribute, ok) pairs.
std::vector<std::pair<std::string, bool>> writes(const test::SimWorld& world) {
    // Values are dropped, so two writes of the same attribute look alike here; tests that care
    // about the value read the trace directly.
    std::vector<std::pair<std::string, bool>> out;
    for (const json& r : world.trace("set")) out.emplace_back(r["attr"], r["ok"]);
    return out;
}

// The size is written twice, on either side of the move. The second write happens only when the
// first two succeeded, as the refusal tests below show.
TEST(SetBoundsWrites, SizeThenPositionThenSizeAgain) {
    test::SimWorld world(test::oneApp({{"w1", test::window(0, 0, 500, 500)}}));
    const Element w = world.firstWindow();
    world.clearTrace();
    EXPECT_TRUE(setBounds(world.desktop(), w, 501, b(-1440, 25, 800, 600)));
    const std::vector<std::pair<std::string, bool>> expected{{"AXSize", true}, {"AXPosition", true}, {"AXSize", true}};
    EXPECT_EQ(writes(world), expected);
    EXPECT_EQ(world.trace("set")[0]["value"], json({{"size", {800.0, 600.0}}}));
    EXPECT_EQ(world.trace("set")[1]["value"], json({{"point", {-1440.0, 25.0}}}));
    EXPECT_EQ(world.attrs("w1")["AXPosition"], json({{"point", {-1440.0, 25.0}}}));
}

// One state of the application's enhanced user interface, with the exact sequence of writes it
// must lead to.
struct EnhancedCase {
    const char* name;
    json enhanced;  // the application's "AXEnhancedUserInterface"; discarded: absent
    bool refuseSize;
    std::vector<std::pair<std::string, bool>> writes;
    AXB_CASE_NAME(EnhancedCase)
};

class EnhancedUserInterface : public ::testing::TestWithParam<EnhancedCase> {};

// The attribute is written only if it was true: false or absent adds no write. When it was
// switched off it must be restored even if the size is refused, or a failed resize would leave the
// application changed.
TEST_P(EnhancedUserInterface, OffAroundTheWritesOfBoundsAndBackOnWhateverTheyGave) {
    json scenario = test::oneApp({{"w1", test::window(0, 0, 500, 500)}});
    if (!GetParam().enhanced.is_discarded())
        scenario["elements"]["app"]["attrs"]["AXEnhancedUserInterface"] = GetParam().enhanced;
    // Makes the first size write fail, which also removes the second one from the expected
    // sequence.
    if (GetParam().refuseSize) scenario["elements"]["w1"]["refuse"] = {"AXSize"};
    test::SimWorld world(scenario);
    const Element w = world.firstWindow();
    world.clearTrace();
    // The result is left unused because one case fails on purpose; only the writes and the final
    // state matter here.
    setBounds(world.desktop(), w, 501, b(30, 40, 800, 600));
    std::vector<std::pair<std::string, bool>> seen;
    // The enhanced attribute carries its value in the name, for example
    // "AXEnhancedUserInterface=false", so that switching off and switching on can be told apart.
    for (const json& r : world.trace("set"))
        seen.emplace_back(r["attr"].get<std::string>() + (r["attr"] == "AXEnhancedUserInterface" ? "=" + r["value"].dump() : ""),
                          r["ok"]);
    EXPECT_EQ(seen, GetParam().writes);
    if (!GetParam().enhanced.is_discarded()) {
        EXPECT_EQ(world.attrs("app")["AXEnhancedUserInterface"], GetParam().enhanced) << "as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnhancedUserInterface,
    ::testing::Values(
        EnhancedCase{"on",
                     true,
                     false,
                     {{"AXEnhancedUserInterface=false", true}, {"AXSize", true}, {"AXPosition", true}, {"AXSize", true},
                      {"AXEnhancedUserInterface=true", true}}},
        EnhancedCase{"off", false, false, {{"AXSize", true}, {"AXPosition", true}, {"AXSize", true}}},
        EnhancedCase{"absent", json(json::value_t::discarded), false,
                     {{"AXSize", true}, {"AXPosition", true}, {"AXSize", true}}},
        EnhancedCase{"on_and_the_size_refused",
                     true,
                     true,
                     {{"AXEnhancedUserInterface=false", true}, {"AXSize", false}, {"AXPosition", true},
                      {"AXEnhancedUserInterface=true", true}}}),
    [](const auto& c) { return std::string(c.param.name); });

// The whole trace must be empty, not just the writes: a width of 99 is rejected before the
// application is even asked whether its enhanced interface is on.
TEST(SetBoundsWrites, BoundsBeyondTheLimitsTouchNothingOfTheApplication) {
    json scenario = test::oneApp({{"w1", test::window(0, 0, 500, 500)}});
    scenario["elements"]["app"]["attrs"]["AXEnhancedUserInterface"] = true;
    test::SimWorld world(scenario);
    const Element w = world.firstWindow();
    world.clearTrace();
    EXPECT_FALSE(setBounds(world.desktop(), w, 501, b(0, 0, 99, 600)));
    EXPECT_TRUE(world.trace().empty());
}

// A refused size does not stop the move. The window ends at 30, 40 with its old 500 by 500, and
// the call returns false although part of the frame was applied.
TEST(SetBoundsWrites, RefusedSizeStillMovesAndReportsFailure) {
    json scenario = test::oneApp({{"w1", test::window(0, 0, 500, 500)}});
    scenario["elements"]["w1"]["refuse"] = {"AXSize"};
    test::SimWorld world(scenario);
    const Element w = world.firstWindow();
    world.clearTrace();
    EXPECT_FALSE(setBounds(world.desktop(), w, 501, b(30, 40, 800, 600)));
    const std::vector<std::pair<std::string, bool>> expected{{"AXSize", false}, {"AXPosition", true}};
    EXPECT_EQ(writes(world), expected);
    EXPECT_EQ(world.attrs("w1")["AXPosition"], json({{"point", {30.0, 40.0}}}));
    EXPECT_EQ(world.attrs("w1")["AXSize"], json({{"size", {500.0, 500.0}}}));
}

// The size already written is not rolled back when the move is refused, so false can still mean a
// resized window.
TEST(SetBoundsWrites, RefusedPositionKeepsTheNewSize) {
    json scenario = test::oneApp({{"w1", test::window(0, 0, 500, 500)}});
    scenario["elements"]["w1"]["refuse"] = {"AXPosition"};
    test::SimWorld world(scenario);
    const Element w = world.firstWindow();
    world.clearTrace();
    EXPECT_FALSE(setBounds(world.desktop(), w, 501, b(30, 40, 800, 600)));
    const std::vector<std::pair<std::string, bool>> expected{{"AXSize", true}, {"AXPosition", false}};
    EXPECT_EQ(writes(world), expected);
    EXPECT_EQ(world.attrs("w1")["AXSize"], json({{"size", {800.0, 600.0}}}));
}

// The simulated desktop, as a window system that takes a whole frame in one
// write: it records the frames written and answers as told.
class WholeFramePort final : public test::ForwardingPort {
public:
    using ForwardingPort::ForwardingPort;
    // Steers setBounds() to setFrame() in place of the separate size and position writes.
    bool takesWholeFrame() override { return true; }
    // Records the frame even when it answers false, and does not move the simulated window, so
    // tests must look at frames rather than at the window's attributes.
    bool setFrame(const Element&, const Frame& frame) override {
        frames.push_back(frame);
        return takes;
    }
    std::vector<Frame> frames;
    bool takes = true;
};

// The port's answer becomes the result of setBounds(). A false answer must not lead to a second
// attempt through size and position, and the enhanced interface is restored in both rounds.
TEST(SetBoundsWrites, OneFrameWriteWhereThePortTakesAWholeFrame) {
    for (const bool takes : {true, false}) {
        json scenario = test::oneApp({{"w1", test::window(0, 0, 500, 500)}});
        scenario["elements"]["app"]["attrs"]["AXEnhancedUserInterface"] = true;
        test::SimWorld world(scenario);
        WholeFramePort port(world.desktop());
        port.takes = takes;
        const Element w = world.firstWindow();
        world.clearTrace();
        EXPECT_EQ(setBounds(port, w, 501, b(-200, 25.5, 800, 600)), takes);
        EXPECT_EQ(port.frames, (std::vector<Frame>{{-200, 25.5, 800, 600}}));
        // The first entry is the switch off and the second the switch back on; true here says that
        // the write succeeded, not which value it had.
        const std::vector<std::pair<std::string, bool>> expected{{"AXEnhancedUserInterface", true},
                                                                 {"AXEnhancedUserInterface", true}};
        EXPECT_EQ(writes(world), expected) << "no size or position written, the enhanced interface off around it";
    }
}

// The limits hold whichever way the frame is written: an x of exactly 100000 is out, so setFrame()
// is never reached.
TEST(SetBoundsWrites, NoFrameWriteBeyondTheLimits) {
    test::SimWorld world(test::oneApp({{"w1", test::window(0, 0, 500, 500)}}));
    WholeFramePort port(world.desktop());
    EXPECT_FALSE(setBounds(port, world.firstWindow(), 501, b(100000, 0, 800, 600)));
    EXPECT_TRUE(port.frames.empty());
}

}  // namespace
}  // namespace axb
