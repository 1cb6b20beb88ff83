#include "platform/macos/screens.hpp"

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace axb::macos {
namespace {

struct ScreenCase {
    const char* name;
    Display appkit;      // a second screen beside a 1512 x 982 zero screen, AppKit coordinates
    Display expected;    // the same in the accessibility interface's coordinates
    AXB_CASE_NAME(ScreenCase)
};

const Display zero{{0, 0, 1512, 982}, {0, 0, 1512, 957}};  // menu bar at the top: 25 points

class ScreenConversion : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenConversion, FlipsYAboutTheZeroScreensHeight) {
    const auto converted = toAccessibility({zero, GetParam().appkit});
    ASSERT_EQ(converted.size(), 2u);
    EXPECT_EQ(converted[0], (Display{{0, 0, 1512, 982}, {0, 25, 1512, 957}})) << "the zero screen";
    EXPECT_EQ(converted[1], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenConversion,
    ::testing::Values(
        // Left of it, bottoms aligned, taller: its top is above the zero screen's.
        ScreenCase{"left_taller", {{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1080}},
                   {{-1920, -98, 1920, 1080}, {-1920, -98, 1920, 1080}}},
        // Above it: AppKit y above the zero screen's top is negative in the accessibility interface.
        ScreenCase{"above", {{0, 982, 2560, 1440}, {0, 982, 2560, 1415}},
                   {{0, -1440, 2560, 1440}, {0, -1415, 2560, 1415}}},
        // Below it: AppKit y negative, accessibility y past the zero screen's bottom.
        ScreenCase{"below", {{200, -1080, 1920, 1080}, {200, -1080, 1920, 1080}},
                   {{200, 982, 1920, 1080}, {200, 982, 1920, 1080}}},
        // Right of it, shorter, top-aligned; a Dock of 70 points at its bottom.
        ScreenCase{"right_shorter_with_dock", {{1512, 214, 1280, 768}, {1512, 284, 1280, 698}},
                   {{1512, 0, 1280, 768}, {1512, 0, 1280, 698}}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(ScreenConversion, NoScreensNoDisplays) { EXPECT_TRUE(toAccessibility({}).empty()); }

struct LiveCase {
    const char* name;
    std::vector<LiveDisplay> live;  // Core Graphics' list, in its order; display 1 is the main one
    std::vector<Screen> screens;    // AppKit's, in AppKit coordinates
    std::vector<Display> expected;
    AXB_CASE_NAME(LiveCase)
};

// The zero screen and a second one right of it with a Dock of 70 points, as
// AppKit and Core Graphics tell them.
const Screen zeroScreen{1, zero};
const Screen rightScreen{2, {{1512, 214, 1280, 768}, {1512, 284, 1280, 698}}};
const LiveDisplay mainDisplay{1, {0, 0, 1512, 982}};
const LiveDisplay rightDisplay{2, {1512, 0, 1280, 768}};
const Display mainExpected{{0, 0, 1512, 982}, {0, 25, 1512, 957}};

class LiveDisplays : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveDisplays, TakeTheFramesFromCoreGraphicsAndTheVisibleFramesFromAppKit) {
    EXPECT_EQ(liveDisplays(GetParam().live, 1, GetParam().screens), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LiveDisplays,
    ::testing::Values(
        LiveCase{"as_appkit_has_them", {mainDisplay, rightDisplay}, {zeroScreen, rightScreen},
                 {mainExpected, {{1512, 0, 1280, 768}, {1512, 0, 1280, 698}}}},
        LiveCase{"main_listed_second", {rightDisplay, mainDisplay}, {zeroScreen, rightScreen},
                 {mainExpected, {{1512, 0, 1280, 768}, {1512, 0, 1280, 698}}}},
        // Plugged in since AppKit last looked: no visible frame known but all of it.
        LiveCase{"unknown_to_appkit", {mainDisplay, rightDisplay}, {zeroScreen},
                 {mainExpected, {{1512, 0, 1280, 768}, {1512, 0, 1280, 768}}}},
        // Moved to the left since: the Dock's margin goes with it.
        LiveCase{"moved_since_appkit_looked", {mainDisplay, {2, {-1280, 100, 1280, 768}}}, {zeroScreen, rightScreen},
                 {mainExpected, {{-1280, 100, 1280, 768}, {-1280, 100, 1280, 698}}}},
        // Made smaller than its margins: all of it.
        LiveCase{"margins_beyond_the_frame", {mainDisplay, {2, {1512, 0, 1280, 60}}}, {zeroScreen, rightScreen},
                 {mainExpected, {{1512, 0, 1280, 60}, {1512, 0, 1280, 60}}}}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace axb::macos
