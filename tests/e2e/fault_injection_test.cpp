// Misbehaving desktops end to end: applications that quit or hang, windows
// that close mid-session or mid-request, reads that fail, writes refused.
// Every line is still answered once and well-formed, the process exits with 0,
// and every fitted window that still answers is back at its first bounds.
#include <gtest/gtest.h>

#include <map>

#include "support/process.hpp"
#include "support/sim_fixture.hpp"

namespace axb::test {
namespace {

using nlohmann::json;

// Terminal (501): t1, t2. Codex (502, guided): c1 with a small tree.
json desk() {
    // The base scenario that each case patches. The geometry here has to match firstFrames below,
    // which repeats the same numbers as the expected result.
    json s = oneApp({{"t1", window(0, 25, 800, 600)}, {"t2", window(900, 25, 600, 500)}});
    s["elements"]["codex"] = {{"attrs", {{"AXWindows", {{"elements", {"c1"}}}}, {"AXManualAccessibility", false}}}};
    s["elements"]["c1"] = {{"attrs", window(-1800, 120, 1200, 800)}};
    // Added after the line above because that assignment sets the whole attrs object and would
    // drop children set earlier.
    s["elements"]["c1"]["attrs"]["AXChildren"] = {{"elements", {"send", "field"}}};
    s["elements"]["send"] = {{"attrs", {{"AXRole", "AXButton"}, {"AXTitle", "Send"},
                                        {"AXPosition", {{"point", {1, 1}}}}, {"AXSize", {{"size", {40, 30}}}}}}};
    s["elements"]["field"] = {{"attrs", {{"AXRole", "AXTextField"},
                                         {"AXPosition", {{"point", {1, 1}}}}, {"AXSize", {{"size", {400, 30}}}}}}};
    s["apps"].push_back({{"pid", 502}, {"bundle", "com.openai.codex"}, {"element", "codex"}});
    return s;
}

// The frames in desk() before any request. c1 starts at a negative x, so putting it back also
// exercises coordinates left of the origin.
const std::map<std::string, std::vector<double>> firstFrames{
    {"t1", {0, 25, 800, 600}}, {"t2", {900, 25, 600, 500}}, {"c1", {-1800, 120, 1200, 800}}};

// Only x varies, so the fits in the session ask for different frames (10, 20, 30, 40), none of
// them a window's first one.
json bounds(double x) { return {{"x", x}, {"y", 40}, {"width", 700}, {"height", 500}}; }

// The session: each step names its window by element; the host finds the id
// from the latest listing (an unknown window gets a made-up id).
struct Step {
    std::string action;
    std::string window;
    // The base of the request object: id, action and window are written over it, so a key of the
    // same name here would be lost.
    json extra = json::object();
};

// Order and positions matter: a step's position, counted from 1, is its request id, and the cases
// below time their faults by it. For example, "after" 7 falls between the fit of t2 (7) and its
// restore (8). t1 is fitted twice, at 2 and 11, with no restore in between, so its expected frame
// shows that the second fit must not replace the remembered first bounds. c1 is not restored by a
// request either; both depend on the restoration at the end.
const std::vector<Step> session{
    {"list", ""},
    {"fit", "t1", {{"bounds", bounds(10)}}},
    {"fit", "c1", {{"bounds", bounds(20)}, {"fullscreen", false}}},
    {"inspect", "t1"},
    {"locate", "c1", {{"roles", {"AXButton"}}, {"needles", {"send"}}}},
    {"malformed", ""},
    {"fit", "t2", {{"bounds", bounds(30)}}},
    {"restore", "t2", {{"bounds", {{"x", 905}, {"y", 30}, {"width", 610}, {"height", 510}}}}},
    {"exit-fullscreen", "t1"},
    {"list", ""},
    {"fit", "t1", {{"bounds", bounds(40)}}},
};

struct FaultCase {
    const char* name;
    // Applied as a JSON merge patch: objects merge key by key, but an array replaces the old one
    // whole. A case that changes one application therefore has to list both under "apps".
    json scenarioChange;  // merged into the scenario (events, refuse lists...)
    // Final frame per element; elements not named here are not checked. An
    // empty frame: its geometry still fails to read, so nothing wrote to it.
    std::map<std::string, std::vector<double>> expected;
    AXB_CASE_NAME(FaultCase)
};

class FaultInjection : public ::testing::TestWithParam<FaultCase> {};

// Turns a listed window back into its scenario element. Anything outside the terminal is taken for
// c1, which holds while codex has a single window.
std::string elementName(const json& item) {
    if (item["app"] == "terminal") return item["number"] == 1 ? "t1" : "t2";
    return "c1";
}

TEST_P(FaultInjection, EveryLineAnsweredAndFittedWindowsPutBack) {
    json scenario = desk();
    scenario.merge_patch(GetParam().scenarioChange);
    // Both files are declared before the process, so they are destroyed after it.
    const TempFile file(scenario.dump());
    const TempFile final;
    Process process({AXBRIDGE_SIM, file.path(), "--final", final.path()});

    std::map<std::string, std::string> ids;
    std::int64_t id = 0;
    for (const Step& step : session) {
        ++id;
        std::string line;
        if (step.action == "malformed") {
            // The closing brace is missing, so the line is not valid JSON and its id cannot be
            // relied on; the answer is expected to carry id 0 instead of 6.
            line = R"({"id":)" + std::to_string(id) + R"(,"action":"fit")";
        } else {
            json request = step.extra;
            request["id"] = id;
            request["action"] = step.action;
            // An empty name leaves the field out altogether. The contains() check keeps a window
            // missing from the listing from being inserted into ids with an empty id.
            if (!step.window.empty())
                request["window"] = ids.contains(step.window) ? ids[step.window] : "00000000-0000-4000-8000-000000000000";
            line = request.dump();
        }
        // Strictly one line out, one answer in, before the next step. This ties each answer to its
        // request and lets a listing supply the ids for later steps.
        ASSERT_TRUE(process.write(line + "\n"));
        const auto answer = process.readLine();
        ASSERT_TRUE(answer) << "no answer to line " << id;
        const json envelope = json::parse(*answer);
        // Three members: id, ok, and either data or error. Whether a request succeeds is left
        // open, since a fault may rightly make it fail; only the shape is checked.
        ASSERT_EQ(envelope.size(), 3u) << *answer;
        EXPECT_EQ(envelope["id"], step.action == "malformed" ? 0 : id) << *answer;
        ASSERT_TRUE(envelope["ok"].is_boolean()) << *answer;
        EXPECT_TRUE(envelope["ok"] == true ? envelope["data"].is_object() : envelope["error"].is_string()) << *answer;
        if (step.action == "list" && envelope["ok"] == true) {
            // A successful listing replaces the ids, so a vanished window falls back to the
            // made-up one. After a failed listing the earlier ids stay in use.
            ids.clear();
            for (const json& item : envelope["data"]["windows"]) ids[elementName(item)] = item["id"];
        }
    }
    // End of input ends the session. The final state is read only after wait(), once the process
    // has finished its restoration.
    process.closeInput();
    EXPECT_FALSE(process.readLine()) << "nothing after the last answer";
    const auto exit = process.wait();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.errors, "");

    const json state = json::parse(final.read());
    for (const auto& [element, frame] : GetParam().expected) {
        const json& attrs = state["elements"][element]["attrs"];
        if (frame.empty()) {
            EXPECT_EQ(attrs["AXPosition"], json({{"fail", true}})) << element;
            EXPECT_EQ(attrs["AXSize"], json({{"fail", true}})) << element;
            continue;
        }
        // JSON numbers compare by value, so the doubles here equal integers in the final state,
        // such as 905.0 and 905.
        EXPECT_EQ(attrs["AXPosition"], json({{"point", {frame[0], frame[1]}}})) << element;
        EXPECT_EQ(attrs["AXSize"], json({{"size", {frame[2], frame[3]}}})) << element;
    }
}

// The bounds that the session's restore request gives for t2, each 5 or 10 off its first frame
// (900, 25, 600, 500). A check against them tells that restore apart from a plain return to the
// first bounds.
const std::vector<double> t2Restored{905, 30, 610, 510};
// A list whatever its count: a braced single event would be copied, not
// listed, by some compilers.
json events(const std::vector<json>& list) { return {{"events", json(list)}}; }
json latency(int after, int pid, double seconds) {
    return {{"after", after}, {"latency", {{"pid", pid}, {"value", seconds}}}};
}

// Adds refuse lists beside the existing attrs, which the merge leaves alone. With no write
// accepted, t2 must stay at 900, 25 and not reach the restore's 905, 30.
json refuseEverything() {
    json change = {{"elements", json::object()}};
    for (const char* e : {"t1", "t2", "c1"})
        change["elements"][e]["refuse"] = {"AXSize", "AXPosition", "AXFullScreen", "AXRaise"};
    change["elements"]["codex"]["refuse"] = {"AXManualAccessibility"};
    return change;
}

// Marks every listed attribute on every element as failing, including ones desk() does not give
// that element. Used with after = 1, it lets the first listing succeed, so later requests carry
// real window ids.
json failEveryRead(int after) {
    json attrs = json::object();
    for (const char* e : {"t1", "t2", "c1", "app", "codex", "send", "field"})
        for (const char* a : {"AXPosition", "AXSize", "AXFullScreen", "AXWindows", "AXRole", "AXChildren",
                              "AXFocusedWindow", "AXMinimized", "AXManualAccessibility", "AXTitle"})
            attrs[e][a] = {{"fail", true}};
    return events({{{"after", after}, {"attrs", attrs}}});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultInjection,
    ::testing::Values(
        FaultCase{"nothing_goes_wrong", json::object(),
                  {{"t1", firstFrames.at("t1")}, {"t2", t2Restored}, {"c1", firstFrames.at("c1")}}},
        FaultCase{"app_quits_mid_session", events({{{"after", 3}, {"quit", 502}}}),
                  {{"t1", firstFrames.at("t1")}, {"t2", t2Restored}}},
        FaultCase{"window_closes_between_fit_and_restore", events({{{"after", 7}, {"close", "t2"}}}),
                  {{"t1", firstFrames.at("t1")}, {"c1", firstFrames.at("c1")}}},
        FaultCase{"window_closes_in_the_middle_of_a_fit",
                  {{"elements", {{"t1", {{"effects", {{"AXPosition", {{"close", true}}}}}}}}}},
                  {{"t2", t2Restored}, {"c1", firstFrames.at("c1")}}},
        FaultCase{"app_hangs_during_the_listing", {{"apps", {{{"pid", 501}, {"bundle", "com.apple.Terminal"},
                                                              {"element", "app"}},
                                                             {{"pid", 502}, {"bundle", "com.openai.codex"},
                                                              {"element", "codex"}, {"latency", 0.2}}}}},
                  {{"t1", firstFrames.at("t1")}, {"t2", t2Restored}}},
        FaultCase{"app_hangs_during_a_fit", events({latency(2, 502, 7)}),
                  {{"t1", firstFrames.at("t1")}, {"t2", t2Restored}, {"c1", firstFrames.at("c1")}}},
        FaultCase{"app_hangs_during_a_search", events({latency(4, 502, 7)}),
                  {{"t1", firstFrames.at("t1")}, {"t2", t2Restored}}},
        FaultCase{"app_hangs_during_the_restoration", events({latency(11, 501, 7)}),
                  {{"c1", firstFrames.at("c1")}}},
        FaultCase{"every_read_fails", failEveryRead(1), {{"t1", {}}, {"t2", {}}, {"c1", {}}}},
        FaultCase{"every_write_refused", refuseEverything(),
                  {{"t1", firstFrames.at("t1")}, {"t2", firstFrames.at("t2")}, {"c1", firstFrames.at("c1")}}}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace axb::test
