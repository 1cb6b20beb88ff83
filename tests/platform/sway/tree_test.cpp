/*
 * Checks how sway's JSON replies become windows, displays and the success of a command. A recorded
 * tree fixes the usual results: order by focus, outer frame and content, and which windows are
 * shown. Small trees written in the tests cover what the recording lacks, such as a hidden
 * workspace, damaged nodes and extreme nesting. The functions under test take parsed JSON and no
 * connection, and input of the wrong shape has to give an empty or reduced result instead of an
 * exception.
 */
#include "platform/sway/tree.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace axb::sway {
namespace {

using nlohmann::json;

// A get_tree reply of sway 1.7 on two headless outputs: foot tiled beside a
// GTK window in full screen on the first, xfce4-terminal floating on the
// second, xterm (XWayland) in the scratchpad.
json recordedTree() {
    // The path starts at the source folder, so the test does not depend on where it is run. If the
    // file cannot be read, json::parse throws and the test fails there.
    std::ifstream file(AXBRIDGE_SOURCE_DIR "/tests/platform/sway/tree.json");
    return json::parse(file);
}

TEST(SwayTree, WindowsComeInFocusOrderWithTheirOuterFrames) {
    const auto windows = windowsOf(recordedTree());
    ASSERT_EQ(windows.size(), 4u);
    // Output 3 first (the root's focus), inside it the workspace's focus
    // [10, 7]; then output 5; the scratchpad, in no focus list, last.
    EXPECT_EQ(windows[0].id, 10);
    EXPECT_EQ(windows[1].id, 7);
    EXPECT_EQ(windows[2].id, 8);
    EXPECT_EQ(windows[3].id, 9);

    const Window& gtk = windows[0];
    EXPECT_EQ(gtk.identity, "code");
    EXPECT_EQ(gtk.title, "gtk-one");
    EXPECT_EQ(gtk.pid, 28942);
    EXPECT_TRUE(gtk.fullscreen);
    EXPECT_TRUE(gtk.focused);
    EXPECT_EQ(gtk.frame, (Frame{0, 0, 1024, 768}));

    // Tiled: the title bar (deco_rect, 25 high) above rect.
    const Window& foot = windows[1];
    EXPECT_EQ(foot.identity, "foot");
    EXPECT_FALSE(foot.floating);
    EXPECT_FALSE(foot.focused);
    EXPECT_TRUE(foot.shown);
    EXPECT_EQ(foot.frame, (Frame{512, 0, 512, 768}));
    // The content is window_rect placed within rect: 2 in from the left edge at 512 gives 514, the
    // title bar gives 25, and 508×741 is what remains of 512×768 after 2 on each side, 25 on top
    // and 2 below.
    EXPECT_EQ(foot.content, (Frame{514, 25, 508, 741}));

    // Floating, its deco_rect relative to the workspace.
    const Window& xfce = windows[2];
    EXPECT_EQ(xfce.identity, "xfce4-terminal");
    EXPECT_TRUE(xfce.floating);
    EXPECT_TRUE(xfce.shown);
    EXPECT_EQ(xfce.frame, (Frame{1100, 300, 311, 188}));

    // XWayland: no app_id, the X11 class.
    const Window& xterm = windows[3];
    EXPECT_EQ(xterm.identity, "XTerm");
    EXPECT_TRUE(xterm.scratchpad);
    EXPECT_FALSE(xterm.shown);
}

TEST(SwayTree, AnOutputShowsTheWorkspaceItFocusedLast) {
    // The output's focus list [4,3] goes against the order of its nodes. Workspace 4 is therefore
    // the one displayed and its window 6 comes first, while window 5 on workspace 3 is still
    // listed but not shown.
    const json tree = json::parse(R"({"type":"root","id":1,"focus":[2],"nodes":[
        {"type":"output","id":2,"focus":[4,3],"nodes":[
          {"type":"workspace","id":3,"name":"1","nodes":[{"type":"con","id":5,"pid":10,
            "rect":{"x":0,"y":0,"width":9,"height":9},"window_rect":{"x":0,"y":0,"width":9,"height":9},
            "deco_rect":{"x":0,"y":0,"width":0,"height":0}}]},
          {"type":"workspace","id":4,"name":"2","floating_nodes":[{"type":"floating_con","id":6,"pid":11,
            "rect":{"x":0,"y":0,"width":9,"height":9},"window_rect":{"x":0,"y":0,"width":9,"height":9},
            "deco_rect":{"x":0,"y":0,"width":0,"height":0}}]}]}]})");
    const auto windows = windowsOf(tree);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].id, 6);
    EXPECT_TRUE(windows[0].shown);
    EXPECT_TRUE(windows[0].floating);
    EXPECT_EQ(windows[1].id, 5);
    EXPECT_FALSE(windows[1].shown);
}

TEST(SwayTree, WhatIsNotATreeGivesNoWindowsAndABadNodeIsLeftOut) {
    const std::string good = R"({"type":"con","id":5,"pid":10,"rect":{"x":0,"y":0,"width":9,"height":9},
        "window_rect":{"x":0,"y":0,"width":9,"height":9},"deco_rect":{"x":0,"y":0,"width":0,"height":0}})";
    // Each node has its own defect: an id that is a string, a negative pid, a y that is a string,
    // a pid beyond 32 bits (the largest signed one is 2147483647), and a node that is no object.
    for (const char* bad : {
             R"({"type":"con","id":"5","pid":10})",
             R"({"type":"con","id":6,"pid":-1,"rect":{"x":0,"y":0,"width":9,"height":9},
                 "window_rect":{"x":0,"y":0,"width":9,"height":9},"deco_rect":{"x":0,"y":0,"width":0,"height":0}})",
             R"({"type":"con","id":7,"pid":10,"rect":{"x":0,"y":"0","width":9,"height":9},
                 "window_rect":{"x":0,"y":0,"width":9,"height":9},"deco_rect":{"x":0,"y":0,"width":0,"height":0}})",
             R"({"type":"con","id":8,"pid":99999999999,"rect":{"x":0,"y":0,"width":9,"height":9},
                 "window_rect":{"x":0,"y":0,"width":9,"height":9},"deco_rect":{"x":0,"y":0,"width":0,"height":0}})",
             R"("a string")",
         }) {
        // The root is damaged as well: its focus is a string and its floating_nodes an object.
        // Both have to be ignored without losing the good window, which stands after the bad node
        // and so also shows that the walk goes on.
        const json tree = json::parse(std::string(R"({"type":"root","id":1,"focus":"none","nodes":[)") + bad + "," +
                                      good + R"(],"floating_nodes":{"x":1}})");
        const auto windows = windowsOf(tree);
        ASSERT_EQ(windows.size(), 1u) << bad;
        EXPECT_EQ(windows[0].id, 5) << bad;
    }
    for (const char* notATree : {"[]", "null", "1", R"({"nodes":[[]]})"}) EXPECT_TRUE(windowsOf(json::parse(notATree)).empty());
}

TEST(SwayTree, ATreeNestedTooDeeplyIsNotWalkedBelowTheLimit) {
    // A valid window, so that an empty result can come only from the depth it is buried at. The
    // wrappers have no pid and are not windows themselves.
    json tree = json::parse(R"({"type":"con","id":5,"pid":10,"rect":{"x":0,"y":0,"width":9,"height":9},
        "window_rect":{"x":0,"y":0,"width":9,"height":9},"deco_rect":{"x":0,"y":0,"width":0,"height":0}})");
    for (int i = 0; i < 100000; ++i) {
        json wrapper{{"type", "con"}, {"id", i}, {"nodes", json::array()}};
        // Moved, not copied: a copy would go through the whole nesting again at each of the 100000
        // steps, recursing as deep as the tree.
        wrapper["nodes"].push_back(std::move(tree));
        tree = std::move(wrapper);
    }
    EXPECT_TRUE(windowsOf(tree).empty());
}

TEST(SwayTree, DisplaysAreTheActiveOutputsWithTheirCurrentWorkspacesTheOneAtTheOriginFirst) {
    const json outputs = json::parse(R"([
        {"name":"HEADLESS-2","active":true,"rect":{"x":1024,"y":0,"width":800,"height":600},"current_workspace":"2"},
        {"name":"OFF","active":false,"rect":{"x":0,"y":0,"width":0,"height":0}},
        {"name":"HEADLESS-1","active":true,"rect":{"x":0,"y":0,"width":1024,"height":768},"current_workspace":"1"}])");
    const json workspaces = json::parse(R"([
        {"name":"1","output":"HEADLESS-1","rect":{"x":0,"y":30,"width":1024,"height":738}},
        {"name":"2","output":"HEADLESS-2","rect":{"x":1024,"y":0,"width":800,"height":600}}])");
    // OFF also lies at the origin, so inactive outputs must be dropped before the first display is
    // chosen. HEADLESS-1 then moves ahead of HEADLESS-2, although the reply lists it last.
    const auto displays = displaysOf(outputs, workspaces);
    ASSERT_EQ(displays.size(), 2u);
    // The visible part is the rect of the output's current workspace: 30 are taken at the top,
    // leaving 738 of 768.
    EXPECT_EQ(displays[0], (Display{{0, 0, 1024, 768}, {0, 30, 1024, 738}}));
    EXPECT_EQ(displays[1], (Display{{1024, 0, 800, 600}, {1024, 0, 800, 600}}));
    EXPECT_TRUE(displaysOf(json::parse("{}"), workspaces).empty());
    // Without a usable workspace list the visible part falls back to the whole output.
    EXPECT_EQ(displaysOf(outputs, json::parse("7"))[0].visible, (Frame{0, 0, 1024, 768}));
}

TEST(SwayTree, ACommandSucceededWhenEveryOneOfItsPartsDid) {
    // An empty list is no success, although no part of it failed, and neither is a bare object or
    // a "success" that is not a boolean.
    const std::vector<std::pair<const char*, bool>> cases{
        {R"([{"success":true},{"success":true}])", true},
        {R"([{"success":true},{"success":false,"error":"No matching node"}])", false},
        {R"([])", false},
        {R"({"success":true})", false},
        {R"([{"success":"yes"}])", false},
    };
    for (const auto& [reply, expected] : cases) EXPECT_EQ(succeeded(json::parse(reply)), expected) << reply;
}

}  // namespace
}  // namespace axb::sway
