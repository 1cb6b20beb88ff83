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

}  // namespace
}  // namespace axb::macos
