/*
 * Checks the search for buttons and text fields in a window, run against a simulated desktop. Tree
 * builds the window's elements as JSON, a SimWorld is made from that scenario, and search lists
 * the windows and then sends one locate request. The tests compare the reply's candidates,
 * editables, node count, completeness and tree state, and often the trace of reads, which shows
 * what the walk asked for and in which order. Tests of the read bound skip the request and call
 * locate directly through a port that records each bound. Time is the simulation's own clock, so
 * latencies cost no real waiting.
 */
#include "locator/locate.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>

#include "io/stop_signal.hpp"
#include "support/forwarding_port.hpp"
#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

// A window "win" (the tree's root) of a Terminal app, with further elements.
class Tree {
public:
    Tree() { add("win", "AXWindow", {}, {0, 0, 1000, 800}); }

    // An empty role or frame leaves those attributes out altogether, which lets a test describe an
    // element without them or bring its own AXRole in attrs.
    Tree& add(const std::string& name, const std::string& role, json attrs = json::object(),
              std::vector<double> frame = {10, 10, 100, 30}) {
        if (!role.empty()) attrs["AXRole"] = role;
        if (!frame.empty()) {
            attrs["AXPosition"] = {{"point", {frame[0], frame[1]}}};
            attrs["AXSize"] = {{"size", {frame[2], frame[3]}}};
        }
        // Replaces the whole element, children included. Adding a name again, as one test does
        // with "win", starts it afresh, so children has to be called after add.
        elements_[name] = {{"attrs", attrs}};
        return *this;
    }
    Tree& children(const std::string& parent, const std::vector<std::string>& kids) {
        // Kids are stored by name only, so they may be added later, and one name may stand under
        // several parents.
        elements_[parent]["attrs"]["AXChildren"] = {{"elements", kids}};
        return *this;
    }
    json scenario(const std::string& bundle = "com.apple.Terminal") const {
        json s = test::oneApp(json::object(), bundle);
        // Merged over the elements the base scenario brings, such as "app", which the next line
        // then gives the window. The result is a copy that a test may still change before it
        // builds a world.
        s["elements"].update(elements_);
        s["elements"]["app"]["attrs"]["AXWindows"] = {{"elements", {"win"}}};
        return s;
    }

private:
    json elements_ = json::object();
};

json button(const std::string& title, const std::string& description = "") {
    // The title is set even when empty, while an empty description is left out: an empty title and
    // a missing one are different inputs.
    json attrs = {{"AXTitle", title}};
    if (!description.empty()) attrs["AXDescription"] = description;
    return attrs;
}

// Lists, then runs one "locate" of the window with the given request keys.
json search(test::SimWorld& world, json request) {
    // The list comes first because the request names the window by an id taken from it.
    world.data({{"action", "list"}});
    request["action"] = "locate";
    request["window"] = world.listedId(1);
    // Drops the reads made by the list, so that the trace holds only those of the locate request.
    world.clearTrace();
    return world.data(request);
}

const json buttons = {{"roles", {"AXButton"}}};

json with(json base, const json& more) {
    // Update replaces whole top-level keys and keeps nulls: {"roles": null} over the buttons
    // request leaves a null role set, not the button role.
    base.update(more);
    return base;
}

TEST(LocateQuery, NormalizesNeedlesAndExclusionsNotRoles) {
    const LocateQuery query({"  SAVE\u00A0 File ", ""}, {"ALL"}, {" AXButton"});
    // Lower-cased, trimmed, and the no-break space with the space after it folded into one. The
    // empty needle stays in the list because needles are reported by index.
    EXPECT_EQ(query.needles(), (std::vector<std::string>{"save file", ""}));
    EXPECT_EQ(query.exclude(), std::vector<std::string>{"all"});
    // The leading space survives: roles are compared exactly as given.
    EXPECT_EQ(query.roles(), (std::set<std::string, std::less<>>{" AXButton"}));
}

TEST(Locate, WalksBreadthFirstAndReportsInWalkOrder) {
    Tree t;
    t.add("g1", "AXGroup").add("g2", "AXGroup").add("a", "AXButton", button("Save a")).add("b", "AXButton", button("Save b"));
    t.add("c", "AXButton", button("Save c"));
    t.children("win", {"g1", "g2"}).children("g1", {"a", "b"}).children("g2", {"c"});
    test::SimWorld world(t.scenario());
    const json out = search(world, with(buttons, {{"needles", {"save"}}}));
    // The window, two groups and three buttons.
    EXPECT_EQ(out["nodes"], 6);
    EXPECT_EQ(out["complete"], true);
    std::vector<std::string> order;
    // A visit begins with a read whose first attribute is AXRole, so this filter keeps one entry
    // per visit and skips the reads of titles and frames.
    for (const json& r : world.trace("copyMany"))
        if (r["attrs"][0] == "AXRole") order.push_back(r["element"]);
    EXPECT_EQ(order, (std::vector<std::string>{"win", "g1", "g2", "a", "b", "c"}));
    ASSERT_EQ(out["candidates"].size(), 3u);
    EXPECT_EQ(out["candidates"][0], json({{"rect", {{"x", 10.0}, {"y", 10.0}, {"width", 100.0}, {"height", 30.0}}},
                                          {"role", "AXButton"},
                                          {"needle", 0},
                                          {"kind", "prefix"}}));
}

// One button under the window, one request, and the single candidate expected from them, if any.
struct CandidateCase {
    const char* name;
    json attrs;       // the one button's attributes (besides role and frame)
    json request;     // merged over {"roles": ["AXButton"]}
    std::vector<double> frame;
    json expected;    // the candidate's {"needle", "kind"}, or null for none
    AXB_CASE_NAME(CandidateCase)
};

class Candidate : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(Candidate, ChoosesNeedleAndKind) {
    const auto& c = GetParam();
    Tree t;
    t.add("b", "AXButton", c.attrs, c.frame).children("win", {"b"});
    test::SimWorld world(t.scenario());
    // The case's keys win over the default role set, which is how some cases replace the roles.
    const json out = search(world, with(buttons, c.request));
    if (c.expected.is_null()) {
        EXPECT_EQ(out["candidates"], json::array());
        return;
    }
    ASSERT_EQ(out["candidates"].size(), 1u) << out;
    EXPECT_EQ(out["candidates"][0]["needle"], c.expected["needle"]);
    EXPECT_EQ(out["candidates"][0]["kind"], c.expected["kind"]);
}

// The needle is its index in the request, not its text.
json hit(int needle, const char* kind) { return {{"needle", needle}, {"kind", kind}}; }
const std::vector<double> frame = {10, 10, 100, 30};

// The needle's index decides before the quality of the match: "Save As" is an exact match for
// needle 1 but is reported as a prefix match for needle 0. Likewise the title decides before the
// description: "Resend" contains "send" and wins over the description "Send". An index counts the
// strings of the request, blank ones included: in ["x", 5, "y"] the "y" is 1, and in ["  ", "go"]
// the "go" is 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Candidate,
    ::testing::Values(
        CandidateCase{"lower_index_beats_better_match", button("Save As"), {{"needles", {"save", "save as"}}}, frame,
                      hit(0, "prefix")},
        CandidateCase{"title_kind_beats_description", button("Resend", "Send"), {{"needles", {"send"}}}, frame,
                      hit(0, "contains")},
        CandidateCase{"empty_title_uses_description", button("", "Send"), {{"needles", {"send"}}}, frame,
                      hit(0, "exact")},
        CandidateCase{"needle_index_counts_strings_only", button("y"), {{"needles", {"x", 5, "y"}}}, frame, hit(1, "exact")},
        CandidateCase{"empty_needle_keeps_its_index", button("go"), {{"needles", {"  ", "go"}}}, frame, hit(1, "exact")},
        CandidateCase{"title_is_normalized", button("  SAVE\u00A0 File "), {{"needles", {"Save file"}}}, frame,
                      hit(0, "exact")},
        CandidateCase{"no_needles", button("Save"), json::object(), frame, nullptr},
        CandidateCase{"no_match", button("Open"), {{"needles", {"save"}}}, frame, nullptr},
        CandidateCase{"excluded_by_title", button("Delete all"), {{"needles", {"delete"}}, {"exclude", {"ALL"}}}, frame,
                      nullptr},
        CandidateCase{"excluded_by_description", button("Delete", "Delete all"),
                      {{"needles", {"delete"}}, {"exclude", {"all"}}}, frame, nullptr},
        CandidateCase{"empty_exclude_excludes_nothing", button("Delete"), {{"needles", {"delete"}}, {"exclude", {" "}}},
                      frame, hit(0, "exact")},
        CandidateCase{"hidden", with(button("Save"), {{"AXHidden", true}}), {{"needles", {"save"}}}, frame, nullptr},
        CandidateCase{"hidden_unreadable_is_visible", with(button("Save"), {{"AXHidden", {{"fail", true}}}}),
                      {{"needles", {"save"}}}, frame, hit(0, "exact")},
        CandidateCase{"no_frame", button("Save"), {{"needles", {"save"}}}, {}, nullptr},
        CandidateCase{"smaller_than_4", button("Save"), {{"needles", {"save"}}}, {0, 0, 3.5, 30}, nullptr},
        CandidateCase{"exactly_4_by_4", button("Save"), {{"needles", {"save"}}}, {0, 0, 4, 4}, hit(0, "exact")},
        CandidateCase{"title_not_a_string", {{"AXTitle", 5}, {"AXDescription", "Save"}}, {{"needles", {"save"}}}, frame,
                      hit(0, "exact")},
        CandidateCase{"roles_not_normalized", button("Save"), {{"needles", {"save"}}, {"roles", {"axbutton"}}}, frame,
                      nullptr},
        CandidateCase{"roles_absent", button("Save"), {{"needles", {"save"}}, {"roles", nullptr}}, frame, nullptr},
        CandidateCase{"roles_a_string", button("Save"), {{"needles", {"save"}}, {"roles", "AXButton"}}, frame, nullptr},
        CandidateCase{"needles_not_an_array", button("Save"), {{"needles", "save"}}, frame, nullptr}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(Locate, WithoutNeedlesNoTitleOrDescriptionIsRead) {
    Tree t;
    t.add("a", "AXButton", button("Save", "Save file")).add("b", "AXButton", button("Open")).children("win", {"a", "b"});
    // Null, an empty array, a bare string and an array without strings all amount to no needles.
    for (const json& needles : {json(nullptr), json::array(), json("save"), json::array({5, true})}) {
        test::SimWorld world(t.scenario());
        const json out = search(world, with(buttons, {{"needles", needles}}));
        EXPECT_EQ(out["candidates"], json::array()) << needles;
        // The walk still visits everything, since text fields are collected whether or not there
        // are needles.
        EXPECT_EQ(out["nodes"], 3) << needles;
        for (const json& r : world.trace("copy")) {
            EXPECT_NE(r["attr"], "AXTitle") << needles;
            EXPECT_NE(r["attr"], "AXDescription") << needles;
        }
    }
}

TEST(Locate, WindowItselfCanBeACandidate) {
    Tree t;
    // Overwrites the untitled window made by the constructor.
    t.add("win", "AXWindow", button("Main"), {0, 0, 1000, 800});
    test::SimWorld world(t.scenario());
    const json out = search(world, {{"roles", {"AXWindow"}}, {"needles", {"main"}}});
    EXPECT_EQ(out["nodes"], 1);
    EXPECT_EQ(out["candidates"].size(), 1u);
}

TEST(Locate, EmptyRoleMatchesElementsWithoutAStringRole) {
    Tree t;
    // The role read fails here, and such an element counts as having the role "", which the
    // request asks for.
    t.add("b", "", with(button("Save"), {{"AXRole", {{"fail", true}}}})).children("win", {"b"});
    test::SimWorld world(t.scenario());
    EXPECT_EQ(search(world, {{"roles", {""}}, {"needles", {"save"}}})["candidates"].size(), 1u);
}

TEST(Locate, TextElementsAreEditablesNeverCandidates) {
    Tree t;
    // Just large enough at 120 by 4. Of the others, f2 is half a point too narrow, f3 is hidden,
    // f4 has no frame, and f5 qualifies.
    t.add("f1", "AXTextField", button("Save"), {0, 0, 120, 4});
    t.add("f2", "AXTextField", {}, {0, 0, 119.5, 40});
    t.add("f3", "AXTextArea", {{"AXHidden", true}}, {0, 0, 500, 40});
    t.add("f4", "AXTextArea", {}, {});
    t.add("f5", "AXTextArea", {}, {5, 6, 300, 200});
    t.children("win", {"f1", "f2", "f3", "f4", "f5"});
    test::SimWorld world(t.scenario());
    // The request names the text roles and a needle that matches f1's title, and still no text
    // field may become a candidate.
    const json out = search(world, {{"roles", {"AXTextField", "AXTextArea"}}, {"needles", {"save"}}});
    EXPECT_EQ(out["candidates"], json::array());
    EXPECT_EQ(out["editables"], json::array({{{"x", 0.0}, {"y", 0.0}, {"width", 120.0}, {"height", 4.0}},
                                             {{"x", 5.0}, {"y", 6.0}, {"width", 300.0}, {"height", 200.0}}}));
    for (const json& r : world.trace("copy")) EXPECT_NE(r["attr"], "AXTitle");
}

TEST(Locate, AtMostTwelveEditables) {
    Tree t;
    std::vector<std::string> kids;
    for (int i = 0; i < 13; ++i) {
        kids.push_back("f" + std::to_string(i));
        // The y position carries the index, so the check of entry 11 below shows that the first
        // twelve in walk order are kept.
        t.add(kids.back(), "AXTextField", {}, {0, static_cast<double>(i), 200, 20});
    }
    t.children("win", kids);
    test::SimWorld world(t.scenario());
    const json out = search(world, json::object());
    ASSERT_EQ(out["editables"].size(), 12u);
    EXPECT_EQ(out["editables"][11]["y"], 11.0);
    // The window and all 13 fields: a full list of editables does not end the walk.
    EXPECT_EQ(out["nodes"], 14);
}

TEST(Locate, ElementsOutsideTheRoleSetCostOneRead) {
    Tree t;
    std::vector<std::string> kids;
    for (int i = 0; i < 50; ++i) {
        kids.push_back("g" + std::to_string(i));
        t.add(kids.back(), "AXGroup", button("Save"));
    }
    t.children("win", kids);
    test::SimWorld world(t.scenario());
    const json out = search(world, {{"roles", {"AXButton"}}, {"needles", {"save"}}});
    EXPECT_EQ(out["nodes"], 51);
    // The dispatcher's liveness test reads the window's frame first; then
    // each element's role and children, together.
    EXPECT_TRUE(world.trace("copy").empty());
    const auto reads = world.trace("copyMany");
    ASSERT_EQ(reads.size(), 1u + 51u);
    // Starts at 1 to skip the liveness read. The buttons' titles would match the needle, but a
    // group's role is not asked for, so nothing beyond role and children is read.
    for (std::size_t i = 1; i < reads.size(); ++i) EXPECT_EQ(reads[i]["attrs"], json({"AXRole", "AXChildren"})) << i;
}

TEST(Locate, AfterSixtyCandidatesNoTitleIsRead) {
    Tree t;
    std::vector<std::string> kids;
    for (int i = 0; i < 65; ++i) {
        kids.push_back("b" + std::to_string(i));
        t.add(kids.back(), "AXButton", button("Save"));
    }
    // Queued behind all the buttons, so it is reached only after the candidates are full. It must
    // still be reported as an editable.
    kids.push_back("field");
    t.add("field", "AXTextField", {}, {0, 0, 300, 30});
    t.children("win", kids);
    test::SimWorld world(t.scenario());
    const json out = search(world, with(buttons, {{"needles", {"save"}}}));
    EXPECT_EQ(out["candidates"].size(), 60u);
    EXPECT_EQ(out["editables"].size(), 1u);
    EXPECT_EQ(out["nodes"], 67);
    int titles = 0;
    // Adds 1 for each read that starts with the title. The last 5 of the 65 buttons are visited
    // without one.
    for (const json& r : world.trace("copyMany")) titles += r["attrs"][0] == "AXTitle";
    EXPECT_EQ(titles, 60);
}

TEST(Locate, SharedChildIsVisitedTwiceAndMatchedElementsStillPassOnChildren) {
    Tree t;
    t.add("a", "AXButton", button("Save")).add("b", "AXGroup").add("leaf", "AXButton", button("Save leaf"));
    t.children("win", {"a", "b"}).children("a", {"leaf"}).children("b", {"leaf"});
    test::SimWorld world(t.scenario());
    const json out = search(world, with(buttons, {{"needles", {"save"}}, {"exclude", {"nothing"}}}));
    // The window, a, b, and the leaf once under each parent: the walk does not remember what it
    // has seen. The leaf is therefore a candidate twice, beside a.
    EXPECT_EQ(out["nodes"], 5);
    EXPECT_EQ(out["candidates"].size(), 3u);
}

TEST(Locate, ChildrenOfWrongTypeAddNothing) {
    Tree t;
    t.add("a", "AXGroup", {{"AXChildren", {{"list", {1, 2}}}}});
    // A single element instead of an array. Were it followed, a would be visited again and the
    // count would be 5, not 4.
    t.add("b", "AXGroup", {{"AXChildren", {{"element", "a"}}}});
    t.add("c", "AXGroup", {{"AXChildren", {{"fail", true}}}});
    t.children("win", {"a", "b", "c"});
    test::SimWorld world(t.scenario());
    EXPECT_EQ(search(world, json::object())["nodes"], 4);
}

// A chain of `fanout` groups under the window, each with `fanout` leaves.
Tree wide(int fanout) {
    // Makes 1 + fanout + fanout * fanout elements: 3 for a fanout of 1, 7 for 2, 13 for 3 and 111
    // for 10.
    Tree t;
    std::vector<std::string> groups;
    for (int g = 0; g < fanout; ++g) {
        groups.push_back("g" + std::to_string(g));
        std::vector<std::string> leaves;
        for (int l = 0; l < fanout; ++l) {
            leaves.push_back(groups.back() + "l" + std::to_string(l));
            t.add(leaves.back(), "AXButton", button("Leaf"));
        }
        // The group is added first and then given its leaves, as adding it afterwards would wipe
        // the list.
        t.add(groups.back(), "AXGroup").children(groups.back(), leaves);
    }
    t.children("win", groups);
    return t;
}

TEST(Locate, StopsAtSixThousandQueuedElements) {
    test::SimWorld world(wide(80).scenario());  // 1 + 80 + 6400 elements
    const json out = search(world, json::object());
    // 6481 elements exist, so 481 of the leaves never enter the queue.
    EXPECT_EQ(out["nodes"], 6000);
    EXPECT_EQ(out["complete"], false) << "children were left out of the queue";
    bool visitedLastLeaf = false;
    // The last leaf of the last group comes last in breadth-first order, so it is among those left
    // out.
    for (const json& r : world.trace("copyMany")) visitedLastLeaf |= r["element"] == "g79l79";
    EXPECT_FALSE(visitedLastLeaf) << "children that did not fit are never visited";
}

TEST(Locate, ExactlySixThousandElementsAreAllVisitedAndComplete) {
    // 1 + 60 groups + 60 x 98 leaves = 5941; 59 more leaves under the last group make 6000.
    Tree t;
    std::vector<std::string> groups;
    for (int g = 0; g < 60; ++g) {
        groups.push_back("g" + std::to_string(g));
        std::vector<std::string> leaves;
        // The last group gets 98 + 59 = 157 leaves: 1 + 60 + 59 x 98 + 157 = 6000.
        for (int l = 0; l < (g == 59 ? 157 : 98); ++l) {
            leaves.push_back(groups.back() + "l" + std::to_string(l));
            t.add(leaves.back(), "AXGroup");
        }
        t.add(groups.back(), "AXGroup").children(groups.back(), leaves);
    }
    t.children("win", groups);
    test::SimWorld world(t.scenario());
    const json out = search(world, json::object());
    EXPECT_EQ(out["nodes"], 6000);
    // Reaching the limit is not a loss. Only children that found no room make the search
    // incomplete.
    EXPECT_EQ(out["complete"], true);
}

TEST(Locate, StopsAtTheTimeBudgetOnTheVirtualClock) {
    // 111 elements would need 1.11 s, so the time runs out well before the tree does.
    json s = wide(10).scenario();
    s["apps"][0]["latency"] = 0.01;  // one read an element: 0.01 s each
    test::SimWorld world(s);
    const json out = search(world, json::object());
    // The budget is tested before each element: the 61st visit would start
    // at exactly 0.6 s after the start.
    EXPECT_EQ(out["nodes"], 60);
    EXPECT_EQ(out["complete"], false) << "the time budget stopped the walk";
}

TEST(Locate, OneSlowVisitCarriesTheWalkPastTheBudget) {
    json s = wide(3).scenario();
    // From here the application takes 0.7 s for a read, which is more than the whole budget of 0.6
    // s.
    s["events"] = {{{"after", 1}, {"latency", {{"pid", 501}, {"value", 0.7}}}}};
    test::SimWorld world(s);
    const double before = world.desktop().now();
    // The budget is looked at between visits, so the window's visit runs to its end and counts.
    // Its group is then not begun.
    EXPECT_EQ(search(world, json::object())["nodes"], 1);
    EXPECT_GT(world.desktop().now() - before, 0.6);
}

// The simulated desktop as a backend whose reads the bound can cut: it keeps
// every bound it is given, asks the latest one before each read, and says
// it cut a read when told to.
class BoundPort final : public test::ForwardingPort {
public:
    using ForwardingPort::ForwardingPort;

    // An empty function is kept as well: it is how a bound is lifted.
    void boundReads(std::function<bool()> over) override { bounds.push_back(std::move(over)); }
    bool readsCut() override { return cut; }
    std::vector<std::optional<Value>> copyMany(const Element& e, const std::vector<std::string_view>& names) override {
        // False while no bound was given or the latest one is empty. The answer is only recorded
        // and the read goes ahead, so a test sees what the bound said without any read being cut.
        overBeforeReads.push_back(!bounds.empty() && bounds.back() && bounds.back()());
        return ForwardingPort::copyMany(e, names);
    }

    std::vector<std::function<bool()>> bounds;
    std::vector<bool> overBeforeReads;
    bool cut = false;
};

// Runs "locate" of the first window straight through the port, for buttons titled "Leaf".
LocateResult locateThrough(Port& port, test::SimWorld& world) {
    Context context{port, world.state()};
    // No request is dispatched here, so there is no liveness read and the first recorded read is
    // the window's visit.
    return locate(context, Entry{world.firstWindow(), 501, "terminal", 1, {}}, LocateQuery({"leaf"}, {}, {"AXButton"}));
}

TEST(Locate, BoundsItsReadsByTheBudgetAndLiftsTheBoundAfterTheWalk) {
    json s = wide(1).scenario();  // the window, a group, a leaf
    s["apps"][0]["latency"] = 0.25;
    test::SimWorld world(s);
    BoundPort port(world.desktop());
    const LocateResult result = locateThrough(port, world);
    EXPECT_EQ(result.nodes, 3u);
    // The first is the bound by the budget, the second the empty one that lifts it.
    ASSERT_EQ(port.bounds.size(), 2u);
    // The window's, the group's and the leaf's reads at 0, 0.25 and 0.5 s;
    // the leaf's title and frame at 0.75 and 1 s, past the budget.
    EXPECT_EQ(port.overBeforeReads, (std::vector<bool>{false, false, false, true, true}));
    EXPECT_FALSE(port.bounds.back()) << "lifted once the walk is done";
}

TEST(Locate, AReadTheBoundCutShortMakesTheSearchIncomplete) {
    test::SimWorld world(wide(2).scenario());
    BoundPort port(world.desktop());
    // The same tree without a cut is complete, so the result below can only come from the port's
    // answer.
    EXPECT_TRUE(locateThrough(port, world).complete);
    port.cut = true;
    const LocateResult result = locateThrough(port, world);
    EXPECT_EQ(result.nodes, 7u) << "the walk itself went through";
    EXPECT_FALSE(result.complete);
}

// At its first read the walk has used none of its budget, so a bound that is already over there
// can only mean the stop.
TEST(Locate, AStopSignalEndsTheBoundedReads) {
    // In a child of the test: the stop flag cannot be lowered again.
    EXPECT_EXIT(
        {
            test::SimWorld world(wide(1).scenario());
            BoundPort port(world.desktop());
            StopSignal::install();
            std::raise(SIGTERM);
            locateThrough(port, world);
            std::exit(port.overBeforeReads.at(0) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Locate, AnElementWhoseApplicationDoesNotAnswerMakesTheSearchIncomplete) {
    // "r" and its child belong to another process (a view it hosts in the
    // window) that answers after 7 s, past the 6 s messaging timeout. It is
    // the last element queued, so the time budget cannot be what stops the walk.
    Tree t;
    t.add("a", "AXGroup").add("r", "AXGroup").add("r1", "AXButton", button("Save"));
    t.children("win", {"a", "r"}).children("r", {"r1"});
    json s = t.scenario();
    // Listed first: the process that owns "r" is the one whose tree reaches it first.
    const json host = {{"pid", 502}, {"bundle", "com.example.viewservice"}, {"element", "host"}, {"latency", 7}};
    s["apps"].insert(s["apps"].begin(), host);
    // This second path to "r" gives it to the other process. The window's list names it too, which
    // is how the walk gets there.
    s["elements"]["host"] = {{"attrs", {{"AXChildren", {{"elements", json::array({"r"})}}}}}};
    test::SimWorld world(s);
    const json out = search(world, with(buttons, {{"needles", {"save"}}}));
    // The window, a and r: an element whose read failed still counts as visited.
    EXPECT_EQ(out["nodes"], 3);
    EXPECT_EQ(out["complete"], false) << "r's subtree was never read";
    std::vector<json> remote;
    for (const json& r : world.trace("copyMany"))
        if (r["element"] == "r" || r["element"] == "r1") remote.push_back({r["element"], r["ok"]});
    // Role and children are asked for in one read, so a silent application costs a single timeout.
    // Without r's children, r1 never enters the queue.
    EXPECT_EQ(remote, std::vector<json>{json({"r", {false, false}})}) << "one timeout, and r1 never read";
}

// "tree" says whether the window's own children could be read at all: a read
// that failed is "could not look", whatever the rest of the tree holds.
struct TreeCase {
    const char* name;
    // Absent and null are different cases: a missing attribute makes the read fail, while a null
    // is an answer without a value.
    std::optional<json> windowChildren;  // the window's "AXChildren"; nothing: absent
    std::string tree;
    int nodes;
    AXB_CASE_NAME(TreeCase)
};

class TreeReach : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeReach, UnreachableExactlyWhenTheWindowsOwnChildrenReadFails) {
    Tree t;
    // A failed children read further down must not change the verdict: with "a" in the window's
    // list, the tree is still reachable.
    t.add("a", "AXGroup", {{"AXChildren", {{"fail", true}}}});
    json s = t.scenario();
    // Written straight into the scenario because Tree's children can only store a list of
    // elements.
    if (GetParam().windowChildren) s["elements"]["win"]["attrs"]["AXChildren"] = *GetParam().windowChildren;
    test::SimWorld world(s);
    const json out = search(world, json::object());
    EXPECT_EQ(out["tree"], GetParam().tree);
    EXPECT_EQ(out["nodes"], GetParam().nodes);
    EXPECT_EQ(out["complete"], true) << "every element that could be reached was visited";
    // After the window lookup's read of its frame, the search's first read.
    const json first = world.trace("copyMany").at(1);
    EXPECT_EQ(first["element"], "win");
    EXPECT_EQ(first["attrs"], json({"AXRole", "AXChildren"}));
    // Entry 1 belongs to AXChildren, so the verdict is tied to that read rather than to the
    // role's.
    EXPECT_EQ(first["ok"][1], GetParam().tree == "reachable");
}

// Whatever can be read counts as reachable, even an empty list, a null or a value of another type.
// Only the failing and the absent attribute do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeReach,
    ::testing::Values(TreeCase{"children", json{{"elements", {"a"}}}, "reachable", 2},
                      TreeCase{"no_children", json{{"elements", json::array()}}, "reachable", 1},
                      TreeCase{"children_without_value", json(nullptr), "reachable", 1},
                      TreeCase{"children_of_another_type", json{{"other", "x"}}, "reachable", 1},
                      TreeCase{"children_fail", json{{"fail", true}}, "unreachable", 1},
                      TreeCase{"children_absent", std::nullopt, "unreachable", 1}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(Locate, AWindowWhoseApplicationStopsAnsweringIsUnreachable) {
    // Codex (501) answers in 7 s, past the 6 s messaging timeout, but its
    // window is first reached from another application's element, which
    // answers in 0.1 s, until switching the tree on closes Codex's
    // application element: from the search on, the window is Codex's own.
    Tree t;
    t.add("a", "AXButton", button("Save")).children("win", {"a"});
    json s = t.scenario("com.openai.codex");
    // Set before the insertion below, which moves this application from index 0 to index 1.
    s["apps"][0]["latency"] = 7;
    s["apps"].insert(s["apps"].begin(), json({{"pid", 600}, {"element", "other"}, {"latency", 0.1}}));
    // Being listed first, this application reaches "app", and the window below it, before the slow
    // one does. The list and the liveness read thus take 0.1 s and succeed.
    s["elements"]["other"] = {{"attrs", {{"AXChildren", {{"elements", {"app"}}}}}}};
    s["elements"]["app"]["attrs"]["AXManualAccessibility"] = false;
    // Takes effect as soon as the search switches the tree on, that is after the window was found
    // and before the walk reads it.
    s["elements"]["app"]["effects"] = {{"AXManualAccessibility", {{"delay", 0}, {"close", true}}}};
    test::SimWorld world(s);
    const json out = search(world, with(buttons, {{"needles", {"save"}}}));
    EXPECT_EQ(out["tree"], "unreachable");
    EXPECT_EQ(out["nodes"], 1);
    // Here the whole read of the window failed, role included. Where only its children cannot be
    // read, the tree is unreachable too but the search counts as complete.
    EXPECT_EQ(out["complete"], false);
    EXPECT_EQ(world.trace("copyMany").back()["ok"], json({false, false})) << "the window's own read timed out";
}

TEST(Locate, SwitchesTheTreeOnForGuidedAppsAndLeavesItOn) {
    Tree t;
    json s = t.scenario("com.anthropic.claudefordesktop");
    // Starts switched off, so the true found after the search must come from the search, and
    // nothing has set it back.
    s["elements"]["app"]["attrs"]["AXManualAccessibility"] = false;
    test::SimWorld world(s);
    search(world, json::object());
    EXPECT_EQ(world.attrs("app")["AXManualAccessibility"], true);
    // The lookup also requires an entry for this process, as at throws when there is none.
    EXPECT_EQ(world.state().enabledTrees.at(501), false);
}

}  // namespace
}  // namespace axb
