// A snapshot of a simulated desktop replays as that desktop: the same host
// session gives the same answers, window ids included.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "snapshot/snapshot.hpp"
#include "support/process.hpp"
#include "support/forwarding_port.hpp"
#include "support/sim_fixture.hpp"

namespace axb::test {
namespace {

using nlohmann::json;

// "list", "inspect" of every window, "locate" with several role sets and
// needles over every window: the answers, in order.
std::vector<json> session(const std::string& scenario) {
    Process process({AXBRIDGE_SIM, scenario});
    std::vector<json> answers;
    std::int64_t id = 0;
    // One request goes out and one line is read before the next, so the two sides never wait on
    // each other. If the output has ended, a null answer is stored, which keeps the answers in
    // step with the requests.
    const auto call = [&](json request) {
        request["id"] = ++id;
        process.write(request.dump() + "\n");
        const auto line = process.readLine();
        answers.push_back(line ? json::parse(*line) : json());
        return answers.back();
    };
    const json list = call({{"action", "list"}});
    // The window ids come from the first list's answer, so a replay that numbered its windows
    // differently would also send different requests. A list without windows leaves the loop
    // empty.
    for (const json& window : list["data"].value("windows", json::array())) {
        call({{"action", "inspect"}, {"window", window["id"]}});
        call({{"action", "locate"}, {"window", window["id"]}, {"roles", {"AXButton"}}, {"needles", {"send", "stop"}}});
        call({{"action", "locate"},
              {"window", window["id"]},
              {"roles", {"AXButton", "AXStaticText", "AXMenuItem"}},
              {"needles", {"new", "open file", "settings"}},
              {"exclude", {"disabled"}}});
    }
    // Listing again after the searches shows a change they left behind, such as a window that got
    // a new id.
    call({{"action", "list"}});
    process.closeInput();
    process.wait();
    return answers;
}

std::string snapshotOf(const std::string& scenario) {
    // The snapshot comes back as one string without its line breaks, which is harmless because
    // JSON keeps no raw line break inside a string.
    Process process({AXBRIDGE_SIM, scenario, "--snapshot"});
    process.closeInput();
    std::string out;
    while (const auto line = process.readLine()) out += *line;
    // EXPECT rather than ASSERT, since a gtest ASSERT returns without a value and cannot be used
    // in a function that returns one. The caller gets whatever was written, even after a failure.
    EXPECT_EQ(process.wait().status, 0);
    return out;
}

// A desktop of managed applications with random windows and trees.
json randomDesktop(std::uint32_t seed) {
    // The standard fixes the output of mt19937 for a given seed, and plain remainders are used
    // instead of a library distribution, whose results may differ between implementations. A seed
    // named in a failure therefore rebuilds the same desktop.
    std::mt19937 random(seed);
    // Gives 0 to n - 1. n must be above zero, because a remainder by zero is undefined. Each call
    // advances the generator, so adding or moving a call changes everything drawn after it.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::string> bundles{"com.apple.Terminal", "com.microsoft.VSCode", "com.anthropic.claudefordesktop",
                                           "com.openai.codex", "com.googlecode.iterm2"};
    const std::vector<std::string> roles{"AXButton", "AXGroup", "AXTextField", "AXStaticText", "AXMenuItem", "AXTextArea"};
    const std::vector<std::string> words{"Send", "Stop", "New chat", "Open File", "Settings", "Disabled send", "", "ok"};
    json elements = json::object();
    json apps = json::array();
    // Counts across all windows and applications, so no two elements get the same name in the
    // shared table.
    int serial = 0;
    const int appCount = 1 + pick(4);
    for (int a = 0; a < appCount; ++a) {
        const std::string app = "a" + std::to_string(a);
        json windows = json::array();
        // The bound is drawn again at every test. The first window always passes, the second needs
        // a draw of 1 or 2, the third a draw of 2, and a fourth would need 3 < 3, so an
        // application has one to three windows.
        for (int w = 0; w < 1 + pick(3); ++w) {
            const std::string window = app + "w" + std::to_string(w);
            windows.push_back(window);
            // The left edge runs from -1000 to 999, so windows also lie at negative coordinates.
            // Sizes run from 200 by 150 to 1399 by 949.
            json attrs = {{"AXRole", "AXWindow"},
                          {"AXTitle", words[static_cast<std::size_t>(pick(8))]},
                          {"AXPosition", {{"point", {pick(2000) - 1000, pick(900)}}}},
                          {"AXSize", {{"size", {200 + pick(1200), 150 + pick(800)}}}},
                          {"AXFullScreen", pick(6) == 0},
                          {"AXMinimized", pick(6) == 0}};
            // A tree of groups and leaves, some leaves shared, some reads failing.
            std::vector<std::string> made;
            json kids = json::array();
            // This bound is redrawn too: a first draw of 0 leaves the window empty, and 24
            // elements is the most, since k = 24 would need a draw above 24. Most windows end well
            // before that.
            for (int k = 0; k < pick(25); ++k) {
                const std::string element = "e" + std::to_string(++serial);
                // Width and height may come out as 0, so elements without an area are part of the
                // mix.
                json e = {{"AXRole", roles[static_cast<std::size_t>(pick(6))]},
                          {"AXTitle", words[static_cast<std::size_t>(pick(8))]},
                          {"AXPosition", {{"point", {pick(1000), pick(800)}}}},
                          {"AXSize", {{"size", {pick(300), pick(60)}}}}};
                if (pick(4) == 0) e["AXDescription"] = words[static_cast<std::size_t>(pick(8))];
                if (pick(8) == 0) e["AXHidden"] = true;
                // Replaces the title drawn above by a read that fails, which is a different thing
                // from the empty title among the words.
                if (pick(10) == 0) e["AXTitle"] = {{"fail", true}};
                // Children come from elements made earlier in the same window, so the links never
                // form a loop and no element is shared between windows. The empty check also keeps
                // pick from being called with 0.
                if (!made.empty() && pick(3) == 0) {
                    json children = json::array();
                    // The draw may hit the same element more than once, so a parent can name one
                    // child twice.
                    for (int c = 0; c < 1 + pick(3); ++c) children.push_back(made[static_cast<std::size_t>(pick(static_cast<int>(made.size())))]);
                    e["AXChildren"] = {{"elements", children}};
                }
                elements[element] = {{"attrs", e}};
                made.push_back(element);
                // About half of the elements hang directly below the window. An element can also
                // be a child of a later one, of both, or of neither, and then it stands in the
                // table without being reachable from the window.
                if (pick(2) == 0) kids.push_back(element);
            }
            attrs["AXChildren"] = {{"elements", kids}};
            elements[window] = {{"attrs", attrs}};
        }
        // The first window exists in every application, so the index is valid.
        json appAttrs = {{"AXWindows", {{"elements", windows}}}, {"AXFocusedWindow", {{"element", windows[0]}}}};
        // Applications 0 and 2 start with their tree switched off; the others lack the attribute
        // altogether.
        if (a % 2 == 0) appAttrs["AXManualAccessibility"] = false;
        elements[app] = {{"attrs", appAttrs}};
        // At most four applications are made, so the index stays within the five bundles and no
        // bundle appears twice.
        json entry = {{"pid", 500 + a}, {"bundle", bundles[static_cast<std::size_t>(a)]}, {"element", app}};
        // Half of the applications get a latency of 1 to 5 ms; the rest leave it unset.
        if (pick(2) == 0) entry["latency"] = 0.001 * (1 + pick(5));
        apps.push_back(entry);
    }
    // Process 500 is the first application, which is always there.
    return {{"apps", apps}, {"elements", elements}, {"frontmost", 500}};
}

// The same session on the desktop and on its snapshot; how many candidates
// the searches found, so a caller can tell the session was not trivial.
std::size_t expectSameSession(const json& desktop, const std::string& what) {
    // Both files are held until the function returns, because each session starts a process that
    // opens its file by path.
    const TempFile original(desktop.dump());
    const TempFile replay(snapshotOf(original.path()));
    const auto before = session(original.path());
    const auto after = session(replay.path());
    EXPECT_EQ(before.size(), after.size()) << what;
    std::size_t candidates = 0;
    // Stops at the shorter session, so a difference in length, already reported above, does not
    // lead to reading past an end.
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        // Request ids count from 1, so i + 1 is also the id of the request whose answer differs.
        EXPECT_EQ(before[i], after[i]) << what << ", answer " << i + 1;
        // List and inspect answers without candidates are passed over, as is a null answer, for
        // which contains is false.
        if (before[i].contains("data") && before[i]["data"].contains("candidates"))
            candidates += before[i]["data"]["candidates"].size();
    }
    return candidates;
}

json fromFile(const std::string& path) {
    // A file that is missing or is not JSON makes the parse throw, which gtest reports as a
    // failure of the test that asked for it.
    std::ifstream file(path);
    json desktop = json::parse(file);
    // A snapshot holds the desktop as it is, not what is scripted to happen later.
    desktop.erase("events");
    return desktop;
}

TEST(Snapshot, ReplaysTheDemoAndTheFuzzDesktopsAsThemselves) {
    // The count guards against passing on nothing: two sessions that both find no candidates would
    // be equal as well.
    EXPECT_GT(expectSameSession(fromFile(AXBRIDGE_DEMO_DIR "/desktop.json"), "the demo desktop"), 0u);
    expectSameSession(fromFile(AXBRIDGE_DEMO_DIR "/../fuzz/desktop.json"), "the fuzz desktop");
}

TEST(Snapshot, ReplaysRandomDesktopsAsThemselves) {
    std::size_t candidates = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed)
        candidates += expectSameSession(randomDesktop(seed), "seed " + std::to_string(seed));
    // The sum over all 40 seeds is tested, since a single random desktop may well hold nothing
    // that matches.
    EXPECT_GT(candidates, 40u) << "the searches found something to compare";
}

TEST(Snapshot, ATreeLargerThanTheLimitIsCutInWalkOrderAndSaysSo) {
    json desktop = randomDesktop(3);
    const TempFile original(desktop.dump());
    // Three elements is far below what a desktop normally holds, so the walk has to stop early.
    Process process({AXBRIDGE_SIM, original.path(), "--snapshot", "--max-elements", "3"});
    process.closeInput();
    std::string out;
    while (const auto line = process.readLine()) out += *line;
    ASSERT_EQ(process.wait().status, 0);
    const json snapshot = json::parse(out);
    ASSERT_TRUE(snapshot.contains("note")) << "the cut is said";
    // No kept element may name a child that was cut. A missing or failed child list counts as
    // empty here, so elements without children pass.
    for (const auto& [name, element] : snapshot["elements"].items())
        for (const json& child : element["attrs"].value("AXChildren", json::object()).value("elements", json::array()))
            EXPECT_TRUE(snapshot["elements"].contains(child)) << name << " names " << child;
    const TempFile replay(out);
    // With its input closed at once, the simulator has only to load the scenario and exit, and
    // status 0 says that it accepted it.
    Process check({AXBRIDGE_SIM, replay.path()});
    check.closeInput();
    EXPECT_EQ(check.wait().status, 0) << "the cut snapshot is a valid scenario";
}

TEST(Snapshot, AnApplicationThatHangsOrQuitsIsWrittenAsFailedReadsAndTheRestStands) {
    json desktop = fromFile(AXBRIDGE_DEMO_DIR "/desktop.json");
    // The latency applies to every call to this application, so already the first read, that of
    // its windows, runs into the timeout.
    desktop["apps"][2]["latency"] = 7;  // VS Code: beyond the 6 s timeout
    const TempFile original(desktop.dump());
    const std::string out = snapshotOf(original.path());
    const json snapshot = json::parse(out);
    // The application keeps its entry with the failure written in place of the windows, so the
    // replay fails at the same read instead of not knowing the application.
    EXPECT_EQ(snapshot["elements"]["vscode-502"]["attrs"]["AXWindows"], json({{"fail", true}}));
    EXPECT_TRUE(snapshot["elements"].contains("terminal-501-w1")) << "the other applications are whole";
    const TempFile replay(out);
    Process check({AXBRIDGE_SIM, replay.path()});
    check.write(R"({"id":1,"action":"list"})" "\n");
    check.closeInput();
    // If no line comes, the fallback object has no windows and the size is 0, so the comparison
    // fails without the parse throwing.
    EXPECT_EQ(json::parse(check.readLine().value_or("{}"))["data"]["windows"].size(), 3u)
        << "two Terminal windows and Claude's; VS Code answered nothing";
    EXPECT_EQ(check.wait().status, 0);
}

TEST(Snapshot, RedactedTextsKeepEqualityAndEmptinessAndTouchNothing) {
    json desktop = fromFile(AXBRIDGE_DEMO_DIR "/desktop.json");
    // Two windows now share a title, so that the redacted texts can be checked for staying equal
    // to each other.
    desktop["elements"]["term-2"]["attrs"]["AXTitle"] = desktop["elements"]["term-1"]["attrs"]["AXTitle"];
    const TempFile original(desktop.dump());
    // Starts without content; the simulator writes the desktop's state at its end into it, which
    // shows whether the snapshot left anything changed.
    const TempFile final;
    Process process({AXBRIDGE_SIM, original.path(), "--snapshot", "--redact", "--final", final.path()});
    process.closeInput();
    std::string out;
    while (const auto line = process.readLine()) out += *line;
    ASSERT_EQ(process.wait().status, 0);
    const json elements = json::parse(out)["elements"];
    EXPECT_EQ(out.find("zsh"), std::string::npos) << "no title survives";
    EXPECT_EQ(out.find("Settings"), std::string::npos) << "no description survives";
    EXPECT_EQ(elements["terminal-501-w1"]["attrs"]["AXTitle"], elements["terminal-501-w2"]["attrs"]["AXTitle"]);
    // The guided Claude's tree was switched on for the walk and back off after.
    EXPECT_EQ(json::parse(final.read())["elements"]["claude"]["attrs"]["AXManualAccessibility"], false);
}

// What the replay of a snapshot lists.
json replayedList(const json& snapshot) {
    // An answer that never came is returned as an empty object, in which callers find no windows.
    const TempFile replay(snapshot.dump());
    Process check({AXBRIDGE_SIM, replay.path()});
    check.write(R"({"id":1,"action":"list"})" "\n");
    check.closeInput();
    const json list = json::parse(check.readLine().value_or("{}"));
    EXPECT_EQ(check.wait().status, 0);
    return list;
}

TEST(Snapshot, AnApplicationsLatencyIsTheLowerMedianOfItsTrips) {
    // Terminal's application element and window answer in 1 ms; its two
    // buttons, reached first from another application's element, in 2 ms.
    json desktop = test::oneApp({{"w1", test::window(0, 25, 800, 600)}});
    // Set while Terminal is still the first application; the insertion below moves it to the
    // second place.
    desktop["apps"][0]["latency"] = 0.001;
    // Standing first, this application is walked before Terminal, and the buttons keep its 2 ms.
    // It has no windows, and the snapshot leaves it out, which is why one application is expected
    // below.
    desktop["apps"].insert(desktop["apps"].begin(), json({{"pid", 600}, {"element", "other"}, {"latency", 0.002}}));
    desktop["elements"]["w1"]["attrs"]["AXChildren"] = {{"elements", {"b1", "b2"}}};
    desktop["elements"]["other"] = {{"attrs", {{"AXChildren", {{"elements", {"b1", "b2"}}}}}}};
    for (const char* button : {"b1", "b2"}) desktop["elements"][button] = {{"attrs", {{"AXRole", "AXButton"}}}};
    const TempFile original(desktop.dump());
    const json snapshot = json::parse(snapshotOf(original.path()));
    ASSERT_EQ(snapshot["apps"].size(), 1u);
    // Each element takes two reads: application and window give four of 1 ms, the two buttons four
    // of 2 ms. The middle pair of the eight is 1 and 2 ms, and the lower one is taken; an average
    // would give 1.5 ms.
    EXPECT_NEAR(snapshot["apps"][0].value("latency", 0.0), 0.001, 1e-9) << "the faster of the two middle trips";
}

// The simulated desktop, but a several-attribute read makes one call per
// attribute, as the X11 backend's reads of an accessible tree do.
class CallPerAttribute final : public ForwardingPort {
public:
    using ForwardingPort::ForwardingPort;

    std::vector<std::optional<Value>> copyMany(const Element& element,
                                               const std::vector<std::string_view>& names) override {
        // One entry for each name, in the order asked, so that a caller can still match values to
        // names by position.
        std::vector<std::optional<Value>> values;
        for (const auto name : names) values.push_back(copyAttribute(element, name));
        return values;
    }
};

TEST(Snapshot, AnApplicationsLatencyIsThatOfOneRoundTripWhereAReadOfSeveralAttributesMakesSeveral) {
    json desktop = test::oneApp({{"w1", test::window(0, 25, 800, 600)}});
    desktop["apps"][0]["latency"] = 0.1;
    test::SimWorld world(desktop);
    // Declared after the world it forwards to, so it is destroyed first.
    CallPerAttribute port(world.desktop());
    const json snapshot = axb::snapshot(port, world.state(), {});
    // Reading a window's eight attributes takes eight calls here, 0.8 s in all, yet the latency
    // written has to be the 0.1 s of a single call.
    EXPECT_NEAR(snapshot["apps"][0].value("latency", 0.0), 0.1, 1e-9);
    EXPECT_EQ(replayedList(snapshot)["data"]["windows"].size(), 1u)
        << "within the listing's limit of 0.15 s a call, as on the desktop itself";
}

// Each platform call of a snapshot, in short.
std::vector<std::string> calls(const SimWorld& world) {
    std::vector<std::string> out;
    for (const json& r : world.trace()) {
        std::string line = r["call"].get<std::string>();
        // The keys are taken in this fixed order and absent ones are skipped, so a line does not
        // depend on how the trace orders them. Values are dumped as JSON, which is why names
        // appear in quotes in the expected lines.
        for (const char* key : {"element", "attr", "attrs", "value", "a", "b", "result"})
            if (r.contains(key)) line += " " + r[key].dump();
        out.push_back(line);
    }
    return out;
}

TEST(Snapshot, ReadsEachElementOnceInWalkOrderAndSwitchesAGuidedTreeOnlyAroundTheWalk) {
    // Codex, guided, its tree off; its window names one button twice, and the
    // button points back up to the window.
    json desktop = test::oneApp({{"w1", test::window(0, 25, 800, 600)}}, "com.openai.codex");
    desktop["elements"]["app"]["attrs"]["AXManualAccessibility"] = false;
    desktop["elements"]["app"]["attrs"]["AXFocusedWindow"] = {{"element", "w1"}};
    // The repeated button and the link back to the window are the two ways to meet a known element
    // again. Without a check for that, the walk would read the button twice and then go round for
    // ever.
    desktop["elements"]["w1"]["attrs"]["AXChildren"] = {{"elements", {"b1", "b1"}}};
    desktop["elements"]["b1"] = {{"attrs", {{"AXRole", "AXButton"}, {"AXChildren", {{"elements", {"w1"}}}}}}};
    test::SimWorld world(desktop);
    const json snapshot = axb::snapshot(world.desktop(), world.state(), {});
    // The role is missing from both lists because it is read on its own beforehand: it decides
    // whether the two window attributes are asked for as well.
    const std::string treeReads = R"(["AXTitle","AXDescription","AXHidden","AXPosition","AXSize","AXChildren"])";
    const std::string windowReads =
        R"(["AXTitle","AXDescription","AXHidden","AXPosition","AXSize","AXChildren","AXFullScreen","AXMinimized"])";
    // Order and number of calls must match exactly. Each child is compared with the known elements
    // in turn until one is equal: the first b1 differs from w1 and is new, the second differs from
    // w1 and equals b1, and the button's child equals w1 at once. The switch goes back to false
    // after the last element is read.
    EXPECT_EQ(calls(world), (std::vector<std::string>{
                                "running",
                                "createApplication \"app\"",
                                "copy \"app\" \"AXWindows\"",
                                R"(copyMany "app" ["AXFocusedWindow","AXManualAccessibility","AXEnhancedUserInterface"])",
                                R"(set "app" "AXManualAccessibility" true)",
                                R"(equal "w1" "w1" true)",
                                R"(copy "w1" "AXRole")",
                                "copyMany \"w1\" " + windowReads,
                                R"(equal "w1" "b1" false)",
                                R"(equal "w1" "b1" false)",
                                R"(equal "b1" "b1" true)",
                                R"(copy "b1" "AXRole")",
                                "copyMany \"b1\" " + treeReads,
                                R"(equal "w1" "w1" true)",
                                R"(set "app" "AXManualAccessibility" false)",
                                "trusted true",
                                "frontmost null",
                                "displays",
                            }));
    // The child list keeps its repetition, with both entries leading to the one element that was
    // written.
    EXPECT_EQ(snapshot["elements"]["codex-501-w1"]["attrs"]["AXChildren"],
              json({{"elements", {"codex-501-w1-e1", "codex-501-w1-e1"}}}));
    // The link upwards is written as the window's own name, so the loop survives in the snapshot.
    EXPECT_EQ(snapshot["elements"]["codex-501-w1-e1"]["attrs"]["AXChildren"], json({{"elements", {"codex-501-w1"}}}));
}

}  // namespace
}  // namespace axb::test
