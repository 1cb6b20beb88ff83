// One running axbridge against the usual X11 tools spawned per operation, on
// the desktop in DISPLAY (scripts/private-desktop gives a private one):
// "list" against `wmctrl -lGp`, "fit" against `wmctrl -i -r ID -e`, "inspect"
// against `xdotool getwindowgeometry`; time per operation and the ratio, then
// the frame of one window as axbridge, `xwininfo` with the frame extents, and
// `xdotool` on the window manager's frame window report it.
//   scripts/private-desktop build/bin/axbridge_bench_x11 build/bin/axbridge [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include "bridge_session.hpp"
#include "support/x11_frame.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A command's standard output (no shell: arguments as given).
std::string run(std::vector<std::string> argv) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    close(out[0]);
    if (spawned == 0) waitpid(pid, nullptr, 0);
    return text;
}

double number(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? std::stod(m[1]) : -1;
}

template <class Op>
double perOperation(int runs, Op op) {
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i) op(i);
    return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "usage: DISPLAY=... %s AXBRIDGE [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 40;
    auto started = startBridge(argv[1], nullptr);
    if (!started) return 1;
    Session session{*started};
    // The "code" window of the private desktop.
    const json list = session.call({{"action", "list"}});
    json window;
    for (const json& w : list["data"]["windows"])
        if (w["title"] == "code") window = w;
    if (window.is_null()) {
        std::fprintf(stderr, "no window titled \"code\"\n");
        return 1;
    }
    // The mapped window only: the GTK window's program leader (an unmapped
    // window of its own) bears the program's name "code" too.
    std::istringstream found(run({"xdotool", "search", "--onlyvisible", "--name", "^code$"}));
    std::vector<std::string> ids{std::istream_iterator<std::string>(found), std::istream_iterator<std::string>()};
    if (ids.size() != 1) {
        std::fprintf(stderr, "xdotool finds %zu mapped windows titled \"code\", not one\n", ids.size());
        return 1;
    }
    const std::string wid = ids[0];

    const auto bounds = [](int i) {
        return json{{"x", 300 + 10 * (i % 2)}, {"y", 200}, {"width", 600}, {"height", 400}};
    };
    const double listOurs = perOperation(runs, [&](int) { session.call({{"action", "list"}}); });
    const double listTheirs = perOperation(runs, [&](int) { run({"wmctrl", "-lGp"}); });
    const double fitOurs =
        perOperation(runs, [&](int i) { session.call({{"action", "fit"}, {"window", window["id"]}, {"bounds", bounds(i)}}); });
    const double fitTheirs = perOperation(runs, [&](int i) {
        run({"wmctrl", "-i", "-r", wid, "-e", "0," + std::to_string(300 + 10 * (i % 2)) + ",200,600,400"});
    });
    const double inspectOurs = perOperation(runs, [&](int) { session.call({{"action", "inspect"}, {"window", window["id"]}}); });
    const double inspectTheirs = perOperation(runs, [&](int) { run({"xdotool", "getwindowgeometry", wid}); });

    std::printf("%d runs each, milliseconds per operation (axbridge / tool, ratio):\n", runs);
    std::printf("  list     %.3f / %.3f (wmctrl -lGp)               %.1fx\n", listOurs * 1e3, listTheirs * 1e3,
                listTheirs / listOurs);
    std::printf("  fit      %.3f / %.3f (wmctrl -i -r ID -e)        %.1fx\n", fitOurs * 1e3, fitTheirs * 1e3,
                fitTheirs / fitOurs);
    std::printf("  inspect  %.3f / %.3f (xdotool getwindowgeometry) %.1fx\n", inspectOurs * 1e3, inspectTheirs * 1e3,
                inspectTheirs / inspectOurs);

    // One window, three reports of its frame.
    const json fitted =
        session.call({{"action", "fit"}, {"window", window["id"]}, {"bounds", {{"x", 300}, {"y", 200}, {"width", 600}, {"height", 400}}}});
    const json& b = fitted["data"]["bounds"];
    const std::string info = run({"xwininfo", "-id", wid});
    const axb::test::Frame frame = axb::test::frameFromXwininfo(info, run({"xprop", "-id", wid, "_NET_FRAME_EXTENTS"}));
    std::printf("frames of the fitted window (x, y, width, height):\n");
    std::printf("  axbridge        %.0f, %.0f, %.0f, %.0f\n", b["x"].get<double>(), b["y"].get<double>(),
                b["width"].get<double>(), b["height"].get<double>());
    std::printf("  xwininfo        %.0f, %.0f, %.0f, %.0f  (the client and _NET_FRAME_EXTENTS)\n", frame.x, frame.y,
                frame.width, frame.height);
    // xdotool and wmctrl give a reparented client's position off by its place
    // in the frame: xdotool is asked about the frame window itself, a child of
    // the root, whose position it reads as it is.
    std::smatch parent;
    const std::string tree = run({"xwininfo", "-tree", "-id", wid});
    const std::string frameWindow =
        std::regex_search(tree, parent, std::regex(R"(Parent window id: (0x[0-9a-fA-F]+))")) ? parent[1].str() : wid;
    const std::string geometry = run({"xdotool", "getwindowgeometry", frameWindow});
    std::printf("  xdotool         %.0f, %.0f, %.0f, %.0f  (the window manager's frame window)\n",
                number(geometry, R"(Position: (-?\d+))"),
                number(geometry, R"(Position: -?\d+,(-?\d+))"), number(geometry, R"(Geometry: (\d+))"),
                number(geometry, R"(Geometry: \d+x(\d+))"));
    std::fclose(session.bridge.input);
    std::fclose(session.bridge.output);
    waitpid(session.bridge.pid, nullptr, 0);
    return 0;
}
