// axbridge-sim driven over pipes, as a host drives axbridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "support/process.hpp"
#include "support/sim_fixture.hpp"

namespace axb::test {
namespace {

using nlohmann::json;

// w2 has a negative x, so the tests also cover a window left of the origin.
json desk() {
    json s = oneApp({{"w1", window(0, 25, 800, 600)}, {"w2", window(-1440, 0, 700, 500)}});
    s["frontmost"] = 501;
    return s;
}

TEST(SimProcess, LockstepHostGetsEveryAnswer) {
    const TempFile scenario(desk().dump());
    Process process({AXBRIDGE_SIM, scenario.path()});
    ASSERT_TRUE(process.write(R"({"id":1,"action":"list"})" "\n"));
    const auto list = process.readLine();
    ASSERT_TRUE(list);
    // Index 1 is w2, the window at x -1440, which the inspection below must report with its sign.
    const std::string id = json::parse(*list)["data"]["windows"][1]["id"];
    ASSERT_TRUE(process.write(json({{"id", 2}, {"action", "inspect"}, {"window", id}}).dump() + "\n"));
    const auto report = process.readLine();
    ASSERT_TRUE(report);
    EXPECT_EQ(json::parse(*report)["data"]["bounds"]["x"], -1440.0);
    ASSERT_TRUE(process.write(R"({"id":3,"action":"status"})"));  // last line, no terminator
    // The last request has no line feed, so only the end of input tells the simulator that the
    // line is complete. It must still be answered.
    process.closeInput();
    EXPECT_EQ(json::parse(*process.readLine())["id"], 3);
    EXPECT_FALSE(process.readLine());
    const auto exit = process.wait();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.errors, "");
}

TEST(SimProcess, EveryLineGetsOneAnswerInOrderWhateverItHolds) {
    // Each entry is one request line. The one with a NUL is built with an explicit length, since a
    // plain C string would stop at that byte. The bracket runs are made to order: 100000 opened
    // and never closed, against 8000 properly closed.
    const std::vector<std::string> lines{
        R"({"id":1,"action":"status"})",
        "\xFF\xFE{\"id\":2}",
        std::string("{\"id\":3,\"action\":\"status\"\0}", 28),
        R"({"id":4,"x":)" + std::string(100000, '[') ,
        R"({"id":5,"x":)" + std::string(8000, '[') + std::string(8000, ']') + "}",
        R"({"id":6,"n":1e400})",
        R"({"id":7,"n":123456789012345678901234567890})",
        R"({"id":8,"action":["status"]})",
        R"({"id":9,"action":"status"})" "\r",
        "",
        R"({"id":11,"action":"status","s":"\u0000\ud83d\ude00"})",
    };
    std::string input;
    for (const auto& line : lines) input += line + "\n";
    const SimRun run = runSim(desk(), input);
    ASSERT_EQ(run.lines.size(), lines.size());
    // Matched to the lines by position. An id of 0 means that none could be taken from the line,
    // as with 1e400, which no double can hold. The 30-digit number does fit a double, so that line
    // keeps its id 7 and fails only for lack of a usable action. The empty line gets an answer
    // too.
    const std::vector<std::pair<std::int64_t, std::string>> expected{
        {1, "ok"}, {0, "NATIVE_FAILED"}, {0, "NATIVE_FAILED"}, {0, "INVALID_REQUEST"}, {5, "WINDOW_NOT_FOUND"},
        {0, "NATIVE_FAILED"}, {7, "WINDOW_NOT_FOUND"}, {8, "WINDOW_NOT_FOUND"}, {9, "ok"}, {0, "NATIVE_FAILED"},
        {11, "ok"}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const json answer = json::parse(run.lines[i]);
        EXPECT_EQ(answer["id"], expected[i].first) << i;
        // A successful answer need not have an "error" to convert to a string, so it is mapped to
        // "ok" before that field is looked at.
        EXPECT_EQ(answer["ok"] == true ? "ok" : answer["error"].get<std::string>(), expected[i].second) << i;
    }
    EXPECT_EQ(run.exit.status, 0);
    EXPECT_EQ(run.exit.errors, "");
}

TEST(SimProcess, HugeLineIsRefusedAndTheNextLineAnswered) {
    const TempFile scenario(desk().dump());
    Process process({AXBRIDGE_SIM, scenario.path()});
    // 1 MiB, sent 200 times below without a line feed: one line of more than 200 MiB.
    const std::string chunk(1 << 20, 'a');
    ASSERT_TRUE(process.write(R"({"id":1,"action":"status","pad":")"));
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(process.write(chunk));
    // Closes the string and the object, so the long line would be valid JSON and is refused for
    // its length alone. The second request in the same write shows that reading resumes right
    // after the line feed.
    ASSERT_TRUE(process.write("\"}\n{\"id\":2,\"action\":\"status\"}\n"));
    process.closeInput();
    // The refusal carries id 0 although the line starts with id 1: an oversized line is not
    // searched for its id.
    EXPECT_EQ(json::parse(*process.readLine()), json({{"id", 0}, {"ok", false}, {"error", "INVALID_REQUEST"}}));
    EXPECT_EQ(json::parse(*process.readLine())["id"], 2);
    EXPECT_EQ(process.wait().status, 0);
}

TEST(SimProcess, ClosedOutputDoesNotStopTheLoop) {
    const TempFile scenario(desk().dump());
    const TempFile trace;
    Process process({AXBRIDGE_SIM, scenario.path(), "--trace", trace.path()});
    // With the reading end gone, each answer meets a broken pipe. The simulator must neither die
    // of it nor stop reading, so the writes below have to keep succeeding.
    process.closeOutput();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(process.write(R"({"action":"status"})" "\n"));
    process.closeInput();
    const auto exit = process.wait();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.errors, "");
    const std::string records = trace.read();
    // The trace stands in for the answers nobody can read: line number 50 shows that the last
    // request was reached.
    EXPECT_NE(records.find(R"("n":50)"), std::string::npos);
    EXPECT_NE(records.find(R"({"call":"end")"), std::string::npos);
}

TEST(SimProcess, NoInputWritesNothingAndExitsZero) {
    const SimRun run = runSim(desk(), "");
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(run.exit.status, 0);
    ASSERT_EQ(run.trace.size(), 1u);
    EXPECT_EQ(run.trace[0]["call"], "end");
}

// Tests that write window ids down ahead of the listing, or learn them in a separate run, depend
// on this.
TEST(SimProcess, IdsRepeatFromRunToRun) {
    const std::string input = R"({"id":1,"action":"list"})" "\n";
    EXPECT_EQ(runSim(desk(), input).lines, runSim(desk(), input).lines);
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // "$s" is a valid scenario, "$bad" an invalid one, "$f" holds `content`
    // Only has to occur somewhere in the message, so a case can name just the part it is about.
    std::string mentions;
    // When left out, "$f" names an empty file, which is what the cases for an empty scenario and
    // an empty apps file use.
    std::string content = "";
    AXB_CASE_NAME(UsageCase)
};

// Spells the path to an inner array as the messages do. The array at depth n lies behind n - 1
// indices, so deepPath(95) names the 96th array of deepList(96).
std::string deepPath(std::size_t indices) {
    std::string path = "elements.w.attrs.l.list";
    for (std::size_t i = 0; i < indices; ++i) path += "[0]";
    return path;
}

// An attribute holding a list nested `depth` deep: the document nests 5 + depth levels.
std::string deepList(std::size_t depth) {
    return R"({"elements":{"w":{"attrs":{"l":{"list":)" + std::string(depth, '[') + std::string(depth, ']') + "}}}}}";
}

class SimUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SimUsage, OneLineMessageAndStatusTwoBeforeAnyRequest) {
    const TempFile good(desk().dump());
    const TempFile bad(R"({"apps":[{"pid":1,"element":"nowhere"}]})");
    const TempFile given(GetParam().content);
    std::vector<std::string> argv{AXBRIDGE_SIM};
    // Only an argument that is exactly one of the three placeholders is replaced; everything else,
    // such as "--apps", goes through as written.
    for (const auto& a : GetParam().args)
        argv.push_back(a == "$s" ? good.path() : a == "$bad" ? bad.path() : a == "$f" ? given.path() : a);
    Process process(argv);
    // Offered so that a simulator which started in spite of the bad arguments would answer it and
    // fail the next check. The result is not asserted because the process may have exited already.
    process.write(R"({"id":1,"action":"status"})" "\n");
    process.closeInput();
    EXPECT_FALSE(process.readLine());
    const auto exit = process.wait();
    EXPECT_EQ(exit.status, 2);
    ASSERT_FALSE(exit.errors.empty());
    // The first line feed is also the last byte, which makes the message exactly one complete
    // line.
    EXPECT_EQ(exit.errors.find('\n'), exit.errors.size() - 1) << exit.errors;
    EXPECT_NE(exit.errors.find(GetParam().mentions), std::string::npos) << exit.errors;
    // A message about the contents of a file must start its complaint with that file's path; cases
    // without "$f" have no such file to name.
    const bool namesGiven = std::find(GetParam().args.begin(), GetParam().args.end(), "$f") != GetParam().args.end();
    if (namesGiven) {
        EXPECT_NE(exit.errors.find(given.path() + ": "), std::string::npos) << exit.errors;
    }
    // The messages are worded by the simulator itself: the JSON library's own exception text must
    // not come through, and neither may a raw NUL or escape byte taken from the input.
    EXPECT_EQ(exit.errors.find("json.exception"), std::string::npos) << exit.errors;
    EXPECT_EQ(exit.errors.find('\0'), std::string::npos);
    EXPECT_EQ(exit.errors.find('\x1b'), std::string::npos);
}

// Positions in messages count from 1: on the second line of "scenario_not_json", column 14 is the
// second comma, where a value should stand. For the nesting limit, deepList(96) makes 5 + 96 = 101
// levels, one more than the 100 allowed. Strings with a NUL are given their length so that the
// bytes after it reach the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimUsage,
    ::testing::Values(UsageCase{"invalid_scenario", {"$bad"}, "apps[0].element"},
                      UsageCase{"missing_file", {"/nonexistent/s.json"}, "/nonexistent/s.json"},
                      UsageCase{"no_scenario", {}, "usage"},
                      UsageCase{"unknown_argument", {"$s", "--verbose"}, "--verbose"},
                      UsageCase{"trace_without_path", {"$s", "--trace"}, "--trace"},
                      UsageCase{"unwritable_trace", {"$s", "--trace", "/nonexistent/t.jsonl"}, "/nonexistent/t.jsonl"},
                      UsageCase{"unwritable_final", {"$s", "--final", "/nonexistent/f.json"}, "/nonexistent/f.json"},
                      UsageCase{"empty_scenario", {"$f"}, ": is empty"},
                      UsageCase{"scenario_not_json", {"$f"}, ": is not valid JSON at line 2, column 14: expected a value",
                                "{\n  \"apps\": [1,,]\n}"},
                      UsageCase{"number_beyond_double", {"$f"}, "too large", R"({"elements":{"w":{"attrs":{"n":1e400}}}})"},
                      UsageCase{"nul_in_scenario", {"$f"}, "NUL", std::string("{\"elements\":{}}\0junk", 20)},
                      UsageCase{"control_characters_in_a_name_are_quoted", {"$f"}, R"(elements."w\n1\u001b\u0000".bogus)",
                                std::string(R"({"elements":{"w\n1\u001b\u0000":{"bogus":1}}})")},
                      UsageCase{"display_of_zero_width", {"$f"}, "displays[0].frame.width: must be positive",
                                R"({"displays":[{"frame":{"x":0,"y":0,"width":0,"height":900},)"
                                R"("visible":{"x":0,"y":0,"width":1440,"height":900}}]})"},
                      UsageCase{"display_of_negative_height", {"$f"}, "displays[1].visible.height: must be positive",
                                R"({"displays":[{"frame":{"x":0,"y":0,"width":10,"height":9},)"
                                R"("visible":{"x":0,"y":0,"width":10,"height":9}},)"
                                R"({"frame":{"x":0,"y":0,"width":10,"height":9},)"
                                R"("visible":{"x":0,"y":0,"width":10,"height":-9}}]})"},
                      UsageCase{"display_without_visible", {"$f"}, "displays[0].visible: is required",
                                R"({"displays":[{"frame":{"x":0,"y":0,"width":10,"height":9}}]})"},
                      UsageCase{"note_not_a_string", {"$f"}, "note", R"({"note":5})"},
                      UsageCase{"nesting_beyond_the_limit", {"$f"}, "deeper than 100", deepList(100000)},
                      UsageCase{"nesting_one_beyond_the_limit", {"$f"}, deepPath(95) + ": nests", deepList(96)},
                      UsageCase{"apps_without_path", {"$s", "--apps"}, "--apps"},
                      UsageCase{"apps_missing_file", {"$s", "--apps", "/nonexistent/apps.json"},
                                "/nonexistent/apps.json: cannot be read"},
                      UsageCase{"apps_a_folder", {"$s", "--apps", "/"}, "/: cannot be read"},
                      UsageCase{"apps_empty", {"$s", "--apps", "$f"}, ": is not valid JSON"},
                      UsageCase{"apps_not_json", {"$s", "--apps", "$f"}, ": is not valid JSON", R"({"identities": {)"},
                      UsageCase{"apps_nul", {"$s", "--apps", "$f"}, ": holds a NUL byte",
                                std::string("{\"identities\":{}}\0junk", 22)},
                      UsageCase{"apps_not_an_object", {"$s", "--apps", "$f"}, ": must be an object", "[]"},
                      UsageCase{"apps_without_identities", {"$s", "--apps", "$f"}, ": identities: is required", "{}"},
                      UsageCase{"apps_other_key", {"$s", "--apps", "$f"}, R"(: "kinds": is not a key)",
                                R"({"identities": {}, "kinds": {}})"},
                      UsageCase{"apps_identities_not_an_object", {"$s", "--apps", "$f"}, ": identities: must be an object",
                                R"({"identities": ["Code"]})"},
                      UsageCase{"apps_kind_not_a_string", {"$s", "--apps", "$f"},
                                R"(: identities."Code - Insiders": must be a string)",
                                R"({"identities": {"Code - Insiders": ["vscode"]}})"},
                      UsageCase{"apps_unknown_kind", {"$s", "--apps", "$f"},
                                R"(: identities."Code - Insiders": "emacs" is not a kind)",
                                R"({"identities": {"Code - Insiders": "emacs"}})"},
                      UsageCase{"apps_kind_in_other_case", {"$s", "--apps", "$f"}, R"("Terminal" is not a kind)",
                                R"({"identities": {"Gnome-terminal": "vscode", "org.example.Term": "Terminal"}})"},
                      UsageCase{"apps_identity_with_a_line_feed", {"$s", "--apps", "$f"}, R"(identities."a\nb")",
                                R"({"identities": {"a\nb": "nothing"}})"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(SimProcess, AppsFileAddsAndReplacesRowsThatHelloShowsAndListUses) {
    // The built-in table does not know this identity, so its window is listed only when the apps
    // file adds it.
    json s = oneApp({{"w1", window(0, 25, 800, 600)}}, "com.example.Terminal-Nightly");
    s["apps"].push_back({{"pid", 502}, {"bundle", "com.apple.Terminal"}, {"element", "term"}});
    s["elements"]["term"] = {{"attrs", {{"AXWindows", {{"elements", {"t1"}}}}}}};
    s["elements"]["t1"] = {{"attrs", window(900, 25, 500, 400)}};
    const TempFile scenario(s.dump());
    const TempFile apps(R"({"identities": {"com.example.Terminal-Nightly": "terminal", "com.apple.Terminal": "iterm"}})");
    // Sends both requests at once and reads the answers in the same order. Returns the table that
    // hello shows and the kind and pid of each listed window, so that the runs with and without
    // the file can be compared.
    const auto session = [&](std::vector<std::string> argv) {
        Process process(argv);
        process.write(R"({"id":1,"action":"hello"})" "\n" R"({"id":2,"action":"list"})" "\n");
        process.closeInput();
        const json hello = json::parse(process.readLine().value_or("{}"))["data"];
        const json list = json::parse(process.readLine().value_or("{}"));
        std::vector<std::pair<std::string, std::int64_t>> listed;
        for (const json& w : list["data"]["windows"]) listed.emplace_back(w["app"], w["pid"]);
        EXPECT_EQ(process.wait().status, 0);
        return std::pair(hello["apps"], listed);
    };
    const auto [builtIn, builtInList] = session({AXBRIDGE_SIM, scenario.path()});
    const auto [withFile, fileList] = session({AXBRIDGE_SIM, scenario.path(), "--apps", apps.path()});
    EXPECT_EQ(builtInList, (std::vector<std::pair<std::string, std::int64_t>>{{"terminal", 502}}));
    EXPECT_EQ(fileList, (std::vector<std::pair<std::string, std::int64_t>>{{"terminal", 501}, {"iterm", 502}}));
    // The file has two rows but the table grows by one: com.example.Terminal-Nightly is new, while
    // com.apple.Terminal only changes its kind.
    ASSERT_EQ(withFile.size(), builtIn.size() + 1);
    json expected = builtIn;
    for (json& row : expected)
        if (row["identity"] == "com.apple.Terminal") row["kind"] = "iterm";
    expected.push_back({{"identity", "com.example.Terminal-Nightly"}, {"kind", "terminal"}});
    // hello gives its rows in order of identity, so the row appended above has to be sorted into
    // place before the tables can be equal.
    std::sort(expected.begin(), expected.end(),
              [](const json& a, const json& b) { return a["identity"].get<std::string>() < b["identity"].get<std::string>(); });
    EXPECT_EQ(withFile, expected);
}

TEST(SimProcess, NestingAtTheLimitIsReadAndWrittenBack) {
    // 5 + 95 = 100 levels, exactly the limit; the usage cases show that one more is refused.
    const TempFile scenario(deepList(95));
    const TempFile final;
    Process process({AXBRIDGE_SIM, scenario.path(), "--final", final.path()});
    const auto exit = process.wait();
    EXPECT_EQ(exit.status, 0) << exit.errors;
    json list = json::parse(final.read())["elements"]["w"]["attrs"]["l"]["list"];
    std::size_t depth = 0;
    // Goes one array inward per step and counts those that are not empty: of the 95 arrays, 94
    // hold another one. The inner value is copied out before the array that owns it is
    // overwritten.
    for (; list.is_array() && !list.empty(); list = json(list[0])) ++depth;
    EXPECT_EQ(depth, 94u);  // the innermost array is empty
}

TEST(SimProcess, HelpPrintsTheUsageAndSucceeds) {
    for (const char* flag : {"--help", "-h"}) {
        Process process({AXBRIDGE_SIM, flag});
        const auto line = process.readLine();
        ASSERT_TRUE(line) << flag;
        // rfind() with position 0 can match only at the start, so this asks whether the line
        // begins with the usage text.
        EXPECT_EQ(line->rfind("usage: axbridge-sim SCENARIO.json", 0), 0u) << *line;
        const auto exit = process.wait();
        EXPECT_EQ(exit.status, 0) << flag;
        // Usage that was asked for goes to standard output with status 0; a missing scenario gives
        // it on standard error with status 2.
        EXPECT_EQ(exit.errors, "") << flag;
    }
}

TEST(SimProcess, VersionPrintsTheProjectVersionBeforeAnyScenario) {
    Process process({AXBRIDGE_SIM, "--version"});
    // AXBRIDGE_VERSION has to be defined as a string literal, because it is joined to the text
    // before it. If nothing is printed, the empty optional is unequal to the text and the check
    // fails.
    EXPECT_EQ(process.readLine(), "axbridge " AXBRIDGE_VERSION);
    const auto exit = process.wait();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.errors, "");
}

TEST(SimProcess, InvalidScenarioMessageNamesTheFile) {
    const TempFile bad(R"({"apps":[{"pid":1,"element":"nowhere"}]})");
    Process process({AXBRIDGE_SIM, bad.path()});
    const auto exit = process.wait();
    EXPECT_NE(exit.errors.find(bad.path()), std::string::npos);
}

}  // namespace
}  // namespace axb::test
