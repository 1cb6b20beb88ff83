// Virtual-time figures of the simulated desktop, from one run of a given
// axbridge-sim on each of three generated scenarios:
//   - "locate" over a window of 6000 elements, none in the role set, at an
//     application latency of 100 us: elements visited within the time budget;
//   - "list" over 9 applications of 5 windows each at 1 ms: virtual seconds of
//     one listing;
//   - the restoration at end of input of three fitted windows of one
//     application that hangs after the fits (7 s against the 6 s timeout):
//     virtual seconds from end of input to exit.
//   axbridge_bench_virtual_time AXBRIDGE_SIM
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>


namespace {

using nlohmann::json;

const std::vector<std::string> bundles{"com.apple.Terminal",      "com.googlecode.iterm2", "com.microsoft.VSCode",
                                       "com.tamberlox.ghostty",   "dev.warp.Warp-Stable",  "com.openai.codex",
                                       "com.anthropic.claudefordesktop", "com.todesktop.230313mzl4w4u92",
                                       "com.quendrix.app"};

json window(double x) {
    return {{"AXPosition", {{"point", {x, 25}}}}, {"AXSize", {{"size", {800, 600}}}},
            {"AXFullScreen", false}, {"AXMinimized", false}};
}

// Apps of `windows` windows each; the first app's first window holds `tree`
// groups under it.
json desktop(std::size_t apps, std::size_t windows, double latency, std::size_t tree = 0) {
    json elements = json::object();
    json running = json::array();
    for (std::size_t a = 0; a < apps; ++a) {
        json names = json::array();
        for (std::size_t w = 0; w < windows; ++w) {
            const std::string name = "w" + std::to_string(a) + "_" + std::to_string(w);
            names.push_back(name);
            elements[name] = {{"attrs", window(10.0 * static_cast<double>(w))}};
        }
        const std::string app = "app" + std::to_string(a);
        elements[app] = {{"attrs", {{"AXWindows", {{"elements", names}}}, {"AXManualAccessibility", true}}}};
        running.push_back({{"pid", 501 + a}, {"bundle", bundles[a]}, {"element", app}, {"latency", latency}});
    }
    if (tree > 0) {
        json kids = json::array();
        for (std::size_t i = 0; i < tree; ++i) {
            const std::string name = "g" + std::to_string(i);
            kids.push_back(name);
            elements[name] = {{"attrs", {{"AXRole", "AXGroup"}, {"AXChildren", {{"elements", json::array()}}}}}};
        }
        elements["w0_0"]["attrs"]["AXChildren"] = {{"elements", kids}};
    }
    return {{"apps", running}, {"elements", elements}};
}

struct Run {
    std::vector<json> answers;
    std::vector<json> trace;
};

Run session(char* sim, const json& scenario, const std::vector<json>& requests) {
    const std::string scenarioPath = "/tmp/axbridge-virtual-time.json";
    const std::string tracePath = "/tmp/axbridge-virtual-time.jsonl";
    std::ofstream(scenarioPath) << scenario.dump();
    std::string input;
    for (const json& r : requests) input += r.dump() + "\n";
    const std::string command = std::string(sim) + " " + scenarioPath + " --trace " + tracePath;
    Run run;
    if (FILE* pipe = popen(("printf '%s' '" + input + "' | " + command).c_str(), "r")) {
        char line[1 << 16];
        while (std::fgets(line, sizeof line, pipe)) run.answers.push_back(json::parse(line));
        pclose(pipe);
    }
    std::ifstream trace(tracePath);
    for (std::string line; std::getline(trace, line);) run.trace.push_back(json::parse(line));
    return run;
}

double lineStart(const Run& run, int n) {
    for (const json& r : run.trace)
        if (r["call"] == "line" && r["n"] == n) return r["t"].get<double>();
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s AXBRIDGE_SIM\n", argv[0]);
        return 2;
    }
    const json list = {{"id", 1}, {"action", "list"}};
    const std::string first = "E138DF17-7A5D-4484-92C1-13CD1708E4B7";

    const Run locate = session(argv[1], desktop(1, 1, 0.0001, 6000),
                               {list, {{"id", 2}, {"action", "locate"}, {"window", first},
                                       {"roles", {"AXButton"}}, {"needles", {"send"}}}});
    const int nodes = locate.answers.size() == 2 ? locate.answers[1]["data"]["nodes"].get<int>() : -1;

    const Run listing = session(argv[1], desktop(9, 5, 0.001), {list, list, {{"id", 3}, {"action", "status"}}});
    const double perListing = lineStart(listing, 3) - lineStart(listing, 2);

    // Three fits, then the application stops answering.
    json hung = desktop(1, 3, 0.0001);
    hung["events"] = {{{"after", 4}, {"latency", {{"pid", 501}, {"value", 7}}}}};
    std::vector<json> fits{list};
    for (int i = 0; i < 3; ++i) {
        const json ids = session(argv[1], hung, {list}).answers.at(0)["data"]["windows"];
        fits.push_back({{"id", 2 + i}, {"action", "fit"}, {"window", ids[i]["id"]},
                        {"bounds", {{"x", 300}, {"y", 300}, {"width", 500}, {"height", 400}}}});
    }
    const Run restoration = session(argv[1], hung, fits);
    // Every accessibility call on the hung application takes the 6 s timeout:
    // the session ends 6 s after the last one began.
    double end = -1;
    double last = -1;
    for (const json& r : restoration.trace) {
        if (r["call"] == "end") end = r["t"].get<double>();
        const auto call = r["call"].get<std::string>();
        if (end >= 0 && (call == "copy" || call == "copyMany" || call == "set" || call == "perform"))
            last = r["t"].get<double>();
    }
    const double toExit = last < 0 ? 0 : last - end + 6.0;

    std::printf("locate, 6000 elements at 100 us: %d visited\n", nodes);
    std::printf("list, 9 apps x 5 windows at 1 ms: %.4f virtual s per listing\n", perListing);
    std::printf("restoration of 3 windows of a hung app: %.1f virtual s from end of input to exit\n", toExit);
    return 0;
}
