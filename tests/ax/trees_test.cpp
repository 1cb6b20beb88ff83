/*
 * Runs enableTree, releaseTrees and withTreeOn on a simulated desktop and checks, from the
 * recorded calls, when "AXManualAccessibility" is written. enableTree keeps the value it first
 * found in enabledTrees, keyed by pid, and writes true where that was off; releaseTrees writes
 * false for the records that say off and empties the table. withTreeOn is given the value by its
 * caller instead and switches back once its body has run. The trace gathers calls from the whole
 * life of a world, so most tests clear it right before the step they measure.
 */
#include "ax/trees.hpp"

#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

// A discarded `manual` leaves the key out altogether, which makes the attribute absent and not
// merely null.
json desk(const json& manual, const std::string& bundle = "com.openai.codex") {
    json s = test::oneApp({{"w1", test::window(0, 0, 800, 600)}}, bundle);
    if (!manual.is_discarded()) s["elements"]["app"]["attrs"]["AXManualAccessibility"] = manual;
    return s;
}

// 501 is the pid of the simulated application, the same number that keys enabledTrees and is
// passed to createApplication below.
Entry entryOf(const std::string& app) { return Entry{Element(), 501, app, 1, {}}; }

std::string kindOf(const std::string& bundle) { return managedBundles("simulated").at(bundle); }

// The values written to "AXManualAccessibility", in order.
std::vector<bool> writes(const test::SimWorld& world) {
    // Attempts are counted, not successes: a write that the application refuses is in the trace as
    // well.
    std::vector<bool> out;
    for (const json& r : world.trace("set"))
        if (r["attr"] == "AXManualAccessibility") out.push_back(r["value"].get<bool>());
    return out;
}

struct TreeCase {
    const char* name;
    json manual;  // discarded: attribute absent
    // The value expected in enabledTrees after enabling. True means the tree was on beforehand, so
    // releasing must leave it alone.
    bool recorded;
    std::vector<bool> enableWrites;
    std::vector<bool> releaseWrites;
    AXB_CASE_NAME(TreeCase)
};

class TreeSwitching : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeSwitching, RecordsFirstValueAndSwitchesBackWhereItWasOff) {
    const auto& c = GetParam();
    test::SimWorld world(desk(c.manual));
    enableTree(world.context(), entryOf("codex"));
    // at() throws when pid 501 has no record, so this also checks that one was made.
    EXPECT_EQ(world.state().enabledTrees.at(501), c.recorded);
    EXPECT_EQ(writes(world), c.enableWrites);
    world.clearTrace();
    releaseTrees(world.context());
    EXPECT_EQ(writes(world), c.releaseWrites);
    EXPECT_TRUE(world.state().enabledTrees.empty());
}

// Only true and the number 1 count as on. A failed read, an absent attribute and the string "yes"
// all count as off: false is recorded, enabling writes true and releasing writes false.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeSwitching,
    ::testing::Values(TreeCase{"already_on", true, true, {}, {}},
                      TreeCase{"off", false, false, {true}, {false}},
                      TreeCase{"number_one_is_on", 1, true, {}, {}},
                      TreeCase{"unreadable", {{"fail", true}}, false, {true}, {false}},
                      TreeCase{"absent", json(json::value_t::discarded), false, {true}, {false}},
                      TreeCase{"string", "yes", false, {true}, {false}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(TreeSwitching, UnguidedApplicationIsNeverTouched) {
    test::SimWorld world(desk(false, "com.apple.Terminal"));
    world.clearTrace();
    enableTree(world.context(), entryOf("terminal"));
    // The whole trace is empty, so the attribute was not even read, let alone written.
    EXPECT_TRUE(world.trace().empty());
    EXPECT_TRUE(world.state().enabledTrees.empty());
}

TEST(TreeSwitching, SecondEnableKeepsTheRecordAndSetsOnlyWhenOffAgain) {
    test::SimWorld world(desk(false));
    const Entry entry = entryOf("codex");
    enableTree(world.context(), entry);
    world.clearTrace();
    enableTree(world.context(), entry);
    EXPECT_EQ(world.trace("copy").size(), 1u) << "one read: the record exists";
    EXPECT_TRUE(writes(world).empty());

    // Switches the tree off behind enableTree's back. The trace is cleared afterwards, or this
    // false would be counted among its writes.
    world.desktop().setAttribute(world.desktop().createApplication(501), "AXManualAccessibility", false);
    world.clearTrace();
    enableTree(world.context(), entry);
    EXPECT_EQ(writes(world), std::vector<bool>{true});
    // The second enable found the tree on; had it replaced the record, this would be true and a
    // release would leave the tree on.
    EXPECT_FALSE(world.state().enabledTrees.at(501));
}

// The record holds the value that was read, not the outcome of the write, so releasing writes
// false even though the true was refused.
TEST(TreeSwitching, RefusedSetIsIgnoredAndReleaseStillSwitchesOff) {
    json s = desk(false);
    s["elements"]["app"]["refuse"] = {"AXManualAccessibility"};
    test::SimWorld world(s);
    enableTree(world.context(), entryOf("codex"));
    releaseTrees(world.context());
    EXPECT_EQ(writes(world), (std::vector<bool>{true, false}));
}

TEST(TreeSwitching, ReleaseOfAnEmptyTableMakesNoCall) {
    test::SimWorld world(desk(false));
    world.clearTrace();
    releaseTrees(world.context());
    EXPECT_TRUE(world.trace().empty());
}

// With the record gone, the second enable reads the true left by the first one and records that,
// as it would for a tree that was on from the start.
TEST(TreeSwitching, EnableAfterReleaseRecordsAfresh) {
    test::SimWorld world(desk(false));
    const Entry entry = entryOf("codex");
    enableTree(world.context(), entry);
    world.state().enabledTrees.clear();  // as if released while the tree stayed on
    enableTree(world.context(), entry);
    EXPECT_TRUE(world.state().enabledTrees.at(501));
}

struct ScopedCase {
    const char* name;
    std::string bundle;
    json manual;  // what the caller read; discarded: the read failed
    std::vector<bool> before;  // writes before the body runs
    std::vector<bool> after;
    AXB_CASE_NAME(ScopedCase)
};

class TreeSwitchingAroundABody : public ::testing::TestWithParam<ScopedCase> {};

// The desktop's own value is false in every case, whatever `manual` says. In "guided_on" a fresh
// read would find it off and cause a write, so the empty lists show that the caller's value
// decides.
TEST_P(TreeSwitchingAroundABody, SwitchesOnWhereTheCallersReadSaysOffAndBackOffAfterWithoutReading) {
    const auto& c = GetParam();
    test::SimWorld world(desk(false, c.bundle));
    // Made before the trace is cleared, because the loop at the end accepts nothing but "set"
    // calls.
    const Element application = world.desktop().createApplication(501);
    const std::optional<Value> manual =
        c.manual.is_discarded() ? std::nullopt : std::optional<Value>(c.manual.get<bool>());
    world.clearTrace();
    std::vector<bool> before;
    // The body copies the writes made so far, which separates switching on from switching back:
    // for "guided_off" it sees {true}, and {true, false} stands after the return.
    withTreeOn(world.desktop(), world.state(), kindOf(c.bundle), application, manual, [&] { before = writes(world); });
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(writes(world), c.after);
    for (const json& r : world.trace()) {
        EXPECT_EQ(r["call"], "set") << "no read and no new application element";
        EXPECT_EQ(r["element"], "app");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeSwitchingAroundABody,
    ::testing::Values(ScopedCase{"guided_off", "com.openai.codex", false, {true}, {true, false}},
                      ScopedCase{"guided_on", "com.openai.codex", true, {}, {}},
                      ScopedCase{"guided_unreadable", "com.openai.codex", json(json::value_t::discarded), {true},
                                 {true, false}},
                      ScopedCase{"unguided_off", "com.apple.Terminal", false, {}, {}}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace axb
