// The promise to the host: what axbridge changed comes back when it goes away.
#include <gtest/gtest.h>

#include <csignal>

#include "support/process.hpp"
#include "support/sim_fixture.hpp"

namespace axb::test {
namespace {

using nlohmann::json;

// Terminal (501) with t1; Claude (503, guided, tree off) with c1.
json desk() {
    json s = oneApp({{"t1", window(0, 25, 800, 600)}});
    // The attribute starts as false, and expectPutBack() wants it false again at the end, whatever
    // the session does to the application in between.
    s["elements"]["claude"] = {{"attrs", {{"AXWindows", {{"elements", {"c1"}}}}, {"AXManualAccessibility", false}}}};
    s["elements"]["c1"] = {{"attrs", window(-1800, 120, 1200, 800)}};
    s["apps"].push_back({{"pid", 503}, {"bundle", "com.anthropic.claudefordesktop"}, {"element", "claude"}});
    return s;
}

// Only x varies. The rest, y 30 and 640x480, differs from both windows in desk(), so a window that
// was not put back cannot pass expectPutBack().
json fitRequest(int id, const std::string& window, double x) {
    return {{"id", id}, {"action", "fit"}, {"window", window},
            {"bounds", {{"x", x}, {"y", 30}, {"width", 640}, {"height", 480}}}};
}

// The numbers repeat the frames in desk() and have to change with them.
void expectPutBack(const json& final) {
    const json& e = final["elements"];
    EXPECT_EQ(e["t1"]["attrs"]["AXPosition"], json({{"point", {0.0, 25.0}}}));
    EXPECT_EQ(e["t1"]["attrs"]["AXSize"], json({{"size", {800.0, 600.0}}}));
    EXPECT_EQ(e["c1"]["attrs"]["AXPosition"], json({{"point", {-1800.0, 120.0}}}));
    EXPECT_EQ(e["c1"]["attrs"]["AXSize"], json({{"size", {1200.0, 800.0}}}));
    EXPECT_EQ(e["claude"]["attrs"]["AXManualAccessibility"], false);
}

TEST(Restoration, EndOfInputPutsFittedWindowsBack) {
    const TempFile scenario(desk().dump());
    const TempFile final;
    Process process({AXBRIDGE_SIM, scenario.path(), "--final", final.path()});
    process.write(R"({"id":1,"action":"list"})" "\n");
    const json list = json::parse(*process.readLine())["data"]["windows"];
    // Both fits are sent before either answer is read, so the second may wait in the pipe while
    // the first is handled. The windows are taken by their place in the listing; since both are
    // fitted, their order does not matter.
    process.write(fitRequest(2, list[0]["id"], 100).dump() + "\n");
    process.write(fitRequest(3, list[1]["id"], 200).dump() + "\n");
    EXPECT_EQ(json::parse(*process.readLine())["ok"], true);
    EXPECT_EQ(json::parse(*process.readLine())["ok"], true);
    process.closeInput();
    // Finding no further line means that standard output has ended, so anything printed while
    // putting windows back would show up here.
    EXPECT_FALSE(process.readLine()) << "the restoration writes nothing";
    EXPECT_EQ(process.wait().status, 0);
    expectPutBack(json::parse(final.read()));
}

class RestorationOnSignal : public ::testing::TestWithParam<int> {};

TEST_P(RestorationOnSignal, StopsLikeEndOfInput) {
    const TempFile scenario(desk().dump());
    const TempFile final;
    const TempFile trace;
    Process process({AXBRIDGE_SIM, scenario.path(), "--final", final.path(), "--trace", trace.path()});
    process.write(R"({"id":1,"action":"list"})" "\n");
    const json list = json::parse(*process.readLine())["data"]["windows"];
    process.write(fitRequest(2, list[0]["id"], 100).dump() + "\n");
    process.write(fitRequest(3, list[1]["id"], 200).dump() + "\n");
    // Both answers are awaited before the signal, so the fits are done and there is something to
    // put back. A request still unread at that moment could be dropped.
    EXPECT_EQ(json::parse(*process.readLine())["id"], 2);
    EXPECT_EQ(json::parse(*process.readLine())["id"], 3);
    process.signal(GetParam());
    const auto exit = process.wait();  // standard input is still open
    // A process killed by the signal would give -1, so 0 shows that it was caught and led to an
    // orderly end.
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.errors, "");
    expectPutBack(json::parse(final.read()));
    EXPECT_NE(trace.read().find(R"({"call":"end")"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, RestorationOnSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& c) { return std::string(c.param == SIGTERM ? "term" : c.param == SIGINT ? "int" : "hup"); });

TEST(Restoration, LinesNotYetReadWhenTheSignalCameAreDropped) {
    const TempFile scenario(desk().dump());
    Process process({AXBRIDGE_SIM, scenario.path()});
    process.write(R"({"id":1,"action":"status"})" "\n");
    // The answer proves that the simulator is up and serving requests before the signal is sent.
    EXPECT_EQ(json::parse(*process.readLine())["id"], 1);
    process.signal(SIGTERM);
    const auto exit = process.wait();
    EXPECT_EQ(exit.status, 0);
    EXPECT_FALSE(process.readLine());
}

TEST(Restoration, WindowThatNeverLeavesFullScreenFailsAfterThirtyPolls) {
    json s = desk();
    s["elements"]["t1"]["attrs"]["AXFullScreen"] = true;
    // Makes the window keep its full screen state when asked to leave it, so the request can only
    // end by running out of polls.
    s["elements"]["t1"]["ignore"] = {"AXFullScreen"};
    std::string input = R"({"id":1,"action":"list"})" "\n";
    // The id is seeded: the same scenario gives the same id on every run.
    const SimRun listing = runSim(s, input);
    const std::string id = json::parse(listing.lines[0])["data"]["windows"][0]["id"];
    input += json({{"id", 2}, {"action", "exit-fullscreen"}, {"window", id}}).dump() + "\n";
    const SimRun run = runSim(s, input);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(json::parse(run.lines[1])["error"], "EXIT_FULLSCREEN");
    std::vector<double> polls;
    bool inLine2 = false;
    for (const json& r : run.trace) {
        // The trace holds records of both requests; only the sleeps that follow the second line
        // belong to exit-fullscreen.
        if (r["call"] == "line") inLine2 = r["n"] == 2;
        if (inLine2 && r["call"] == "sleep") polls.push_back(r["t"]);
    }
    ASSERT_EQ(polls.size(), 30u);
    // Thirty polls have 29 gaps between them, and 29 times 0.1 is 2.9. The clock ends at 30 times
    // 0.1, which is 3.0. The tolerance is there because repeated sums of 0.1 are not exact in a
    // double.
    EXPECT_NEAR(polls.back() - polls.front(), 2.9, 1e-9);
    EXPECT_NEAR(run.final["t"].get<double>(), 3.0, 1e-9);
}

}  // namespace
}  // namespace axb::test
