/*
 * Walks simulated element trees with walkTree and checks the visiting order, the places given to
 * children, and the effect of the element limit, the time budget and the joining of equal
 * elements. Recorder answers each visit with the children it reads through the port; the walk
 * queues them and reports through placed which index each one got. An index is a position in
 * visiting order with the root at 0, and a child that was left out has no index.
 */
#include "ax/walk.hpp"

#include <gtest/gtest.h>

#include "ax/attribute.hpp"
#include "support/forwarding_port.hpp"
#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

// A window "w" of pid 501 whose tree is given as parent -> children.
json treeOf(const std::map<std::string, std::vector<std::string>>& children, double latency = 0) {
    json s = test::oneApp({{"w", test::window(0, 0, 800, 600)}});
    // An element may be named first as a child and later as a parent, or the other way round, so
    // each is created only if it is missing. For "w" this also keeps the attributes of the window
    // that oneApp made.
    for (const auto& [parent, kids] : children) {
        if (!s["elements"].contains(parent)) s["elements"][parent] = {{"attrs", json::object()}};
        for (const auto& kid : kids)
            if (!s["elements"].contains(kid)) s["elements"][kid] = {{"attrs", json::object()}};
        s["elements"][parent]["attrs"]["AXChildren"] = {{"elements", kids}};
    }
    // In seconds for each call to the application, which lets the simulated clock advance as the
    // walk reads.
    s["apps"][0]["latency"] = latency;
    return s;
}

// Reads each element's children, and keeps where the walk placed them.
class Recorder final : public TreeVisitor {
public:
    explicit Recorder(Port& port) : port_(port) {}
    // Reads one attribute per element, which is why the "copy" records can stand for the visiting
    // order. An element without a readable child list returns nothing and is a leaf.
    std::optional<ElementList> visit(std::size_t index, const Element& element) override {
        visited.push_back(index);
        auto children = attribute(port_, element, ax::children);
        if (auto* list = children ? std::get_if<ElementList>(&*children) : nullptr) return std::move(*list);
        return std::nullopt;
    }
    bool wantsPlaces() const override { return true; }
    void placed(std::size_t index, const ChildPlaces& children) override { places[index] = children; }

    std::vector<std::size_t> visited;
    std::map<std::size_t, ChildPlaces> places;

private:
    Port& port_;
};

// The elements whose children were read, in order.
std::vector<std::string> readOrder(const test::SimWorld& world) {
    std::vector<std::string> order;
    for (const json& r : world.trace("copy")) order.push_back(r["element"]);
    return order;
}

// The indices are w 0, a 1, b 2, c 3, d 4 and e 5. The children of "a" get 3 and 4, since "b" was
// queued before them.
TEST(TreeWalk, VisitsBreadthFirstAndPlacesEachChildAtItsIndex) {
    test::SimWorld world(treeOf({{"w", {"a", "b"}}, {"a", {"c", "d"}}, {"b", {"e"}}}));
    const Element root = world.firstWindow();
    world.clearTrace();
    Recorder recorder(world.desktop());
    const WalkEnd end = walkTree(world.desktop(), root, {}, recorder);
    EXPECT_EQ(readOrder(world), (std::vector<std::string>{"w", "a", "b", "c", "d", "e"}));
    EXPECT_EQ(end.visited, 6u);
    EXPECT_FALSE(end.outOfTime);
    EXPECT_FALSE(end.leftOut);
    EXPECT_EQ(recorder.places[0], (ChildPlaces{1, 2}));
    EXPECT_EQ(recorder.places[1], (ChildPlaces{3, 4}));
    EXPECT_EQ(recorder.places[2], (ChildPlaces{5}));
    EXPECT_TRUE(world.trace("equal").empty()) << "no comparison unless asked to join equal elements";
}

// With a limit of 3, "w" is visited and "a" and "b" are queued, which uses it up. "c" therefore
// gets no index although only one element has been visited by then, and neither does "d" later.
TEST(TreeWalk, TheElementLimitCountsTheQueueAndLeavesOutTheChildrenBeyondIt) {
    test::SimWorld world(treeOf({{"w", {"a", "b", "c"}}, {"a", {"d"}}}));
    const Element root = world.firstWindow();
    world.clearTrace();
    Recorder recorder(world.desktop());
    const WalkEnd end = walkTree(world.desktop(), root, {.elements = 3, .seconds = std::nullopt, .joinEqual = false},
                                 recorder);
    EXPECT_EQ(readOrder(world), (std::vector<std::string>{"w", "a", "b"}));
    EXPECT_EQ(end.visited, 3u);
    EXPECT_TRUE(end.leftOut);
    EXPECT_EQ(recorder.places[0], (ChildPlaces{1, 2, std::nullopt}));
    EXPECT_EQ(recorder.places[1], (ChildPlaces{std::nullopt}));
}

TEST(TreeWalk, JoiningEqualElementsWalksAnElementMetTwiceOnceAndPlacesItWhereItWasFirstMet) {
    // "a" is named twice, and "b" points back up to the window.
    const json tree = treeOf({{"w", {"a", "a", "b"}}, {"b", {"w", "a"}}});
    test::SimWorld joined(tree);
    const Element root = joined.firstWindow();
    Recorder recorder(joined.desktop());
    const WalkEnd end = walkTree(joined.desktop(), root, {.elements = 6000, .seconds = std::nullopt, .joinEqual = true},
                                 recorder);
    EXPECT_EQ(end.visited, 3u);
    // Both mentions of "a" share index 1, so "b" follows at 2. Its own children were met before
    // and lead back to 0 and 1, which ends the loop.
    EXPECT_EQ(recorder.places[0], (ChildPlaces{1, 1, 2}));
    EXPECT_EQ(recorder.places[2], (ChildPlaces{0, 1}));

    test::SimWorld plain(tree);
    Recorder again(plain.desktop());
    plain.clearTrace();
    // Each mention now gets its own index: w 0, its children 1 to 3, the children of "b" 4 and 5,
    // and two children of the second "w" 6 and 7, where the limit of 8 is reached.
    EXPECT_EQ(walkTree(plain.desktop(), plain.firstWindow(), {.elements = 8, .seconds = std::nullopt, .joinEqual = false},
                       again)
                  .visited,
              8u)
        << "without joining, the loop through the window is walked until the limit";
}

// Counts the clock readings.
class CountingClock final : public test::ForwardingPort {
public:
    using ForwardingPort::ForwardingPort;
    double now() override {
        ++readings;
        return ForwardingPort::now();
    }
    int readings = 0;
};

TEST(TreeWalk, TheTimeBudgetStopsBeforeTheFirstElementPastItAndNoBudgetReadsNoClock) {
    // Each read takes 0.25 s: elements are visited at 0, 0.25 and 0.5 s.
    const json tree = treeOf({{"w", {"a", "b", "c", "d"}}}, 0.25);
    test::SimWorld world(tree);
    CountingClock port(world.desktop());
    Recorder recorder(port);
    // The fourth element would start at 0.75 s, past the budget of 0.6 s. The third starts at 0.5
    // s and is still read, although that read ends past the budget.
    const WalkEnd end = walkTree(port, world.firstWindow(), {.elements = 6000, .seconds = 0.6, .joinEqual = false},
                                 recorder);
    EXPECT_EQ(end.visited, 3u);
    EXPECT_TRUE(end.outOfTime);

    test::SimWorld unbounded(tree);
    CountingClock counted(unbounded.desktop());
    Recorder all(counted);
    // The default limits set no time budget, so the window and its four children are all visited.
    EXPECT_EQ(walkTree(counted, unbounded.firstWindow(), {}, all).visited, 5u);
    EXPECT_EQ(counted.readings, 0);
}

}  // namespace
}  // namespace axb
