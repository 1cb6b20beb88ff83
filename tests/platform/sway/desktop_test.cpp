/*
 * Drives Desktop over a Unix socket against a FakeSway whose handler is a small model of one
 * window. A command changes the model's frame and floating flag, and the next tree reply shows the
 * result, so a test can follow a write with a read. The model also counts the trees it sent and
 * keeps the commands, which lets the tests check how often sway is asked as well as what comes
 * back. Calls within one requestScope share what was read, and share a missed deadline too; a new
 * scope asks again.
 */
#include "platform/sway/desktop.hpp"

#include <cstdio>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/attributes.hpp"
#include "platform/sway/fake_sway.hpp"

namespace axb::sway {
namespace {

using nlohmann::json;
using test::FakeAnswer;
using test::FakeSway;

// One window of pid 40 on a 1000×800 output, which the fake moves as sway
// would: `floating enable`, `resize set`, `move absolute position` and
// `floating disable` (back to its tiled frame) of a command are applied.
struct OneWindow {
    // Held by answer for the whole of a message, because FakeSway calls its handler on its own
    // thread and not on the test's.
    std::mutex mutex;
    bool floating = false;
    // The outer frame, title bar included; tree() splits it into the rectangles that sway reports.
    Frame frame{0, 0, 1000, 800};
    std::vector<std::string> commands;
    int trees = 0;

    // Takes the 25 high title bar off the outer frame: {0, 0, 1000, 800} is sent as a rect at y 25
    // with height 775, a deco_rect of 1000×25 and a window_rect of 996×773. Desktop has to add the
    // bar again to report 1000×800.
    json tree() const {
        const json rect{{"x", frame.x}, {"y", frame.y + 25}, {"width", frame.width}, {"height", frame.height - 25}};
        const json window{{"type", floating ? "floating_con" : "con"}, {"id", 7}, {"pid", 40}, {"app_id", "foot"},
                          {"name", "shell"}, {"focused", true}, {"fullscreen_mode", 0}, {"rect", rect},
                          {"window_rect", {{"x", 2}, {"y", 0}, {"width", frame.width - 4}, {"height", frame.height - 27}}},
                          {"deco_rect", {{"x", 0}, {"y", 0}, {"width", frame.width}, {"height", 25}}}};
        json workspace{{"type", "workspace"}, {"id", 3}, {"name", "1"}, {"nodes", json::array()},
                       {"floating_nodes", json::array()}};
        // A floating window changes both its type and the list it hangs in, so the two have to
        // follow the same flag.
        workspace[floating ? "floating_nodes" : "nodes"].push_back(window);
        return {{"type", "root"}, {"id", 1}, {"nodes", {{{"type", "output"}, {"id", 2}, {"nodes", {workspace}}}}}};
    }

    // Applies the parts in a fixed order, with `floating disable` last because it overrides the
    // frame. For "resize set 1000 800, move absolute position 0 0, floating disable" the resize is
    // applied first and the tiled frame then replaces it.
    void run(const std::string& text) {
        commands.push_back(text);
        if (text.find("floating enable") != std::string::npos) floating = true;
        int w = 0, h = 0, x = 0, y = 0;
        // The frame changes only when all four numbers are read, so a resize without its move
        // leaves the window where it was. %d also takes the negative positions of a window partly
        // off the output.
        if (const auto at = text.find("resize set"); at != std::string::npos &&
            std::sscanf(text.c_str() + at, "resize set %d %d, move absolute position %d %d", &w, &h, &x, &y) == 4)
            frame = {double(x), double(y), double(w), double(h)};
        if (text.find("floating disable") != std::string::npos) {
            floating = false;
            frame = {0, 0, 1000, 800};
        }
    }

    FakeAnswer answer(std::uint32_t type, const std::string& payload) {
        std::lock_guard lock(mutex);
        switch (static_cast<MessageType>(type)) {
        case MessageType::getTree:
            ++trees;
            return test::reply(type, tree().dump());
        case MessageType::runCommand:
            run(payload);
            return test::reply(type, R"([{"success":true}])");
        case MessageType::getVersion:
            return test::reply(type, R"({"major":1,"minor":7})");
        default:
            return test::reply(type, "[]");
        }
    }
};

// Gives an empty Element when the attribute cannot be read, is not a list of elements or lists
// none, so a test that goes on with it fails at its own expectations.
Element windowOf(Desktop& desktop, std::int32_t pid) {
    const auto windows = desktop.copyAttribute(desktop.createApplication(pid), ax::windows);
    const auto* list = windows ? std::get_if<ElementList>(&*windows) : nullptr;
    return list && !list->empty() ? list->front() : Element();
}

TEST(SwayDesktop, AListingOfARequestReadsTheTreeOnce) {
    // Declared before the fake, whose destructor joins the thread that still uses the model
    // through the handler.
    OneWindow model;
    FakeSway sway([&](std::uint32_t type, const std::string& payload) { return model.answer(type, payload); });
    Desktop desktop(sway.path());
    desktop.requestScope(1, [&] {
        const auto apps = desktop.runningApplications();
        ASSERT_EQ(apps.size(), 1u);
        EXPECT_EQ(apps[0].bundle, "foot");
        EXPECT_EQ(apps[0].pid, 40);
        const Element window = windowOf(desktop, 40);
        const auto read = desktop.copyMany(window, {ax::position, ax::size, ax::title, ax::fullScreen, ax::minimized});
        EXPECT_EQ(read[0], Value(Point{0, 0}));
        EXPECT_EQ(read[1], Value(Size{1000, 800}));
        EXPECT_EQ(read[2], Value(std::string("shell")));
        EXPECT_EQ(read[3], Value(false));
        EXPECT_EQ(desktop.frontmostPid(), 40);
    });
    // The application list, the window list, five attributes and the frontmost pid all came from a
    // single getTree.
    EXPECT_EQ(model.trees, 1);
}

TEST(SwayDesktop, AFitFloatsATiledWindowAndWritingItsFormerFrameTilesItAgain) {
    OneWindow model;
    FakeSway sway([&](std::uint32_t type, const std::string& payload) { return model.answer(type, payload); });
    Desktop desktop(sway.path());
    desktop.requestScope(1, [&] {
        const Element window = windowOf(desktop, 40);
        EXPECT_TRUE(desktop.setFrame(window, {-100, 50, 600, 400}));
        // Read in the scope of the write: the answer has to show the new place, not the one in the
        // tree that was read to find the window.
        EXPECT_EQ(desktop.copyAttribute(window, ax::position), Value(Point{-100, 50}));
    });
    desktop.requestScope(2, [&] {
        const Element window = windowOf(desktop, 40);
        // This is the frame the window had while tiled. Desktop has to remember it beyond the
        // first scope, because it is what makes the second command end in `floating disable`
        // instead of leaving the window floating at the same place.
        EXPECT_TRUE(desktop.setFrame(window, {0, 0, 1000, 800}));
    });
    EXPECT_EQ(model.commands,
              (std::vector<std::string>{
                  "[con_id=7] floating enable, resize set 600 400, move absolute position -100 50",
                  "[con_id=7] resize set 1000 800, move absolute position 0 0, floating disable"}));
    EXPECT_FALSE(model.floating);
}

TEST(SwayDesktop, AStalledSwayCostsOneDeadlineInAScopeAndIsAskedAgainInTheNext) {
    FakeSway sway([](std::uint32_t, const std::string&) { return FakeAnswer{FakeAnswer::Kind::stall, {}, 0}; });
    Desktop desktop(sway.path(), 0.05);
    desktop.requestScope(1, [&] {
        EXPECT_FALSE(desktop.copyAttribute(desktop.createApplication(40), ax::windows));
        EXPECT_TRUE(desktop.timedOut());
        EXPECT_TRUE(desktop.runningApplications().empty());
        EXPECT_FALSE(desktop.trusted());
        EXPECT_FALSE(desktop.activate(40));
        EXPECT_TRUE(desktop.timedOut());
    });
    // The window listing sent the one message. The calls after it in the scope failed without
    // sending another, so a silent sway costs 0.05 seconds once and not once per call.
    EXPECT_EQ(sway.received().size(), 1u);
    desktop.shutdownScope([&] { EXPECT_FALSE(desktop.trusted()); });
    EXPECT_EQ(sway.received().size(), 2u);
}

TEST(SwayDesktop, WithoutASocketNothingIsTrusted) {
    Desktop desktop(std::nullopt);
    EXPECT_FALSE(desktop.trusted());
    EXPECT_EQ(desktop.untrustedReason(), "no-window-manager");
    EXPECT_EQ(desktop.platform(), "sway");
    EXPECT_FALSE(desktop.timedOut());
    EXPECT_TRUE(desktop.displays().empty());
}

}  // namespace
}  // namespace axb::sway
