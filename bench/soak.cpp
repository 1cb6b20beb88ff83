// A long mixed host session piped through axbridge-sim: every line must be
// answered once and in order; reports the process's RSS along the way.
//
//   axbridge_soak AXBRIDGE_SIM SCENARIO [LINES]
//
// RSS is read from /proc (Linux); elsewhere it is reported as unknown.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bridge_process.hpp"

namespace {

using nlohmann::json;

// A field of /proc/PID/status in kB, or -1.
long statusKb(pid_t pid, const std::string& field) {
    // Where the file cannot be opened, the first getline fails and the result is -1.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The colon keeps a field from matching a longer name that starts the same way. stol skips the
    // blanks before the number and stops at the unit after it.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

struct Line {
    std::string text;
    std::int64_t expectedId;  // 0 for the malformed ones
};

// The session after the first "list": a deterministic mix of every action.
std::vector<Line> session(const std::vector<std::string>& ids, std::size_t count) {
    // The fixed seed makes the same ids and count give the same session on each run.
    std::mt19937_64 random(42);
    std::vector<Line> lines;
    lines.reserve(count);
    // Needs at least one id, since the modulo divides by ids.size(); main puts in "none" when the
    // bridge lists no window.
    const auto pick = [&] { return ids[random() % ids.size()]; };
    const auto bounds = [&] {
        // The cast comes before the subtraction because random() is unsigned and would wrap below
        // zero. x runs from -1500 to 1499, so frames left of the origin occur too.
        return json{{"x", static_cast<int>(random() % 3000) - 1500},
                    {"y", static_cast<int>(random() % 800)},
                    {"width", 200 + static_cast<int>(random() % 1200)},
                    {"height", 200 + static_cast<int>(random() % 800)}};
    };
    for (std::size_t i = 0; i < count; ++i) {
        // Id 1 went to main's opening "list", so the line at index 0 carries 2. Malformed lines
        // use up a number as well.
        const auto id = static_cast<std::int64_t>(i + 2);
        json request{{"id", id}};
        switch (random() % 20) {
            case 0: request["action"] = "list"; break;
            case 1: case 2: request["action"] = "status"; break;
            case 3: case 4: case 5: case 6: request["action"] = "inspect"; request["window"] = pick(); break;
            case 7: case 8: case 9:
                request["action"] = "fit"; request["window"] = pick(); request["bounds"] = bounds();
                break;
            case 10: case 11:
                request["action"] = "restore"; request["window"] = pick(); request["bounds"] = bounds();
                break;
            case 12: request["action"] = "exit-fullscreen"; request["window"] = pick(); break;
            case 13: case 14: case 15:
                request["action"] = "locate"; request["window"] = pick();
                request["roles"] = {"AXButton"}; request["needles"] = {"send", "stop", "new chat"};
                break;
            // JSON cut off in the middle, then a complete array that is no request object. Both
            // expect id 0 although they contain a number, and continue skips the push_back below
            // the switch.
            case 16: lines.push_back({R"({"id":)" + std::to_string(id) + R"(,"action":)", 0}); continue;
            case 17: lines.push_back({"[" + std::to_string(id) + "]", 0}); continue;
            default: request["action"] = "zoom"; request["window"] = pick(); break;
        }
        lines.push_back({request.dump(), id});
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: axbridge_soak AXBRIDGE_SIM SCENARIO [LINES]\n";
        return 2;
    }
    const std::size_t total = argc > 3 ? std::stoul(argv[3]) : 1'000'000;
    const auto bridge = startBridge(argv[1], argv[2]);
    if (!bridge) return 1;
    const pid_t pid = bridge->pid;
    std::FILE* toBridge = bridge->input;
    std::FILE* fromBridge = bridge->output;

    // Reads a line of any length, without its newline. False means the output ended; a last piece
    // with no newline does not count as an answer.
    const auto readLine = [&](std::string& line) {
        line.clear();
        for (int c = std::fgetc(fromBridge); c != EOF; c = std::fgetc(fromBridge)) {
            if (c == '\n') return true;
            line.push_back(static_cast<char>(c));
        }
        return false;
    };

    // This request goes alone because the rest of the session needs the window ids in its answer.
    // Without the flush it could stay in the buffer while readLine waits.
    std::fprintf(toBridge, "{\"id\":1,\"action\":\"list\"}\n");
    std::fflush(toBridge);
    std::string answer;
    if (!readLine(answer)) return 1;
    std::vector<std::string> ids;
    for (const json& w : json::parse(answer)["data"]["windows"]) ids.push_back(w["id"]);
    if (ids.empty()) ids.push_back("none");

    const std::vector<Line> lines = session(ids, total - 1);
    // Writing and reading must overlap: with both pipes full, the bridge would block on its output
    // and stop reading, and a single thread would block on its input. The writer alone uses
    // toBridge until the join; lines is only read by both threads.
    std::thread writer([&] {
        for (const Line& line : lines) {
            std::fputs(line.text.c_str(), toBridge);
            std::fputc('\n', toBridge);
        }
        // The input stays open until all answers are read, so lines left in the buffer would never
        // be answered and the loop below would wait forever.
        std::fflush(toBridge);
    });

    long rss10 = -1;
    long rss50 = -1;
    long rss100 = -1;
    long peak = -1;
    // Starts at 1 for the "list" answered above, so a full run ends at total.
    std::size_t answered = 1;
    std::size_t wrong = 0;
    for (const Line& line : lines) {
        // When the bridge ends early, answered stays below total and the run fails.
        if (!readLine(answer)) break;
        ++answered;
        // With exceptions off, bad JSON gives a discarded value, which must be tested before
        // value() is called on it. A missing id becomes -1, which no line expects.
        const json envelope = json::parse(answer, nullptr, false);
        if (envelope.is_discarded() || envelope.value("id", std::int64_t{-1}) != line.expectedId) ++wrong;
        // With 1,000,000 lines the samples fall at answers 100,000 and 500,000. Below 20 lines the
        // first one is never reached and rss10 stays -1.
        if (answered == total / 10) rss10 = statusKb(pid, "VmRSS");
        if (answered == total / 2) rss50 = statusKb(pid, "VmRSS");
    }
    // Sampled before the input is closed, since the memory fields are gone once the process has
    // exited.
    rss100 = statusKb(pid, "VmRSS");
    peak = statusKb(pid, "VmHWM");
    writer.join();
    // End of input lets the bridge finish, so the next read returns either a surplus answer or the
    // end of its output.
    std::fclose(toBridge);
    const bool extra = readLine(answer);
    int status = 0;
    waitpid(pid, &status, 0);

    std::cout << "lines " << total << ", answered " << answered << ", out of order or malformed " << wrong
              << ", extra answers " << (extra ? "yes" : "no") << ", exit status "
              << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << '\n'
              << "RSS kB at 10% " << rss10 << ", 50% " << rss50 << ", 100% " << rss100 << "; growth 10%..100% "
              << rss100 - rss10 << " kB; peak " << peak << " kB\n";
    // The memory figures are only reported; they do not affect the result.
    const bool ok = answered == total && wrong == 0 && !extra && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return ok ? 0 : 1;
}
