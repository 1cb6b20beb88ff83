// A small host: starts a bridge process (axbridge, or axbridge-sim on a
// scenario), drives a scripted session over its standard streams, and prints
// every request and its answer. It doubles as an example of a host.
//
//   axbridge-demo [--final-state FILE] BRIDGE [ARGS...]
//
// With --final-state, FILE is the final state that axbridge-sim wrote
// (pass the same FILE to its --final); the demo prints the windows from it.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using nlohmann::json;

class Bridge {
public:
    explicit Bridge(const std::vector<std::string>& argv) {
        // A closed standard stream would let a pipe take its number.
        for (int fd = 0; fd <= 2; ++fd)
            if (::fcntl(fd, F_GETFD) == -1) ::open("/dev/null", O_RDWR);
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (const int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
        in_ = ::fdopen(in[1], "w");
        out_ = ::fdopen(out[0], "r");
    }

    // Writes one request line and waits for its answer line.
    json call(const json& request) {
        const std::string line = request.dump();
        std::cout << "-> " << line << '\n';
        std::fprintf(in_, "%s\n", line.c_str());
        std::fflush(in_);
        std::string answer;
        for (int c = std::fgetc(out_); c != EOF && c != '\n'; c = std::fgetc(out_)) answer.push_back(static_cast<char>(c));
        std::cout << "<- " << answer << "\n\n";
        return json::parse(answer);
    }

    // Closing standard input tells the bridge to put every window back.
    int finish() {
        std::fclose(in_);
        std::fclose(out_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }

private:
    pid_t pid_ = -1;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
};

// Runs a program with these arguments (no shell) and waits for it.
void runAndWait(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return;
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// The windows of a final state, one line each.
void printWindows(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return;
    const json state = json::parse(file);
    std::fclose(file);
    std::cout << "final state after end of input (t = " << state["t"] << " s):\n";
    for (const auto& [name, element] : state["elements"].items()) {
        const json& attrs = element["attrs"];
        if (attrs.contains("AXWindows")) {
            if (attrs.contains("AXManualAccessibility"))
                std::cout << "  " << name << ": AXManualAccessibility " << attrs["AXManualAccessibility"] << '\n';
            continue;
        }
        if (attrs.value("AXRole", "") != "AXWindow") continue;
        std::cout << "  " << name << ": position " << attrs["AXPosition"] << ", size " << attrs["AXSize"] << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> finalState;
    std::optional<std::string> checkpoint;
    std::optional<std::string> searched;
    while (args.size() >= 2 && (args[0] == "--final-state" || args[0] == "--checkpoint" || args[0] == "--search")) {
        (args[0] == "--final-state" ? finalState : args[0] == "--checkpoint" ? checkpoint : searched) = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        std::cerr << "usage: axbridge-demo [--final-state FILE] [--checkpoint PROGRAM] [--search TITLE] BRIDGE [ARGS...]\n";
        return 2;
    }
    // PROGRAM NAME runs at "before-fit", "after-fit" and "after-exit" (the
    // demo on a real desktop takes a screenshot there).
    const auto reach = [&](const std::string& name) {
        if (checkpoint) runAndWait({*checkpoint, name});
    };

    Bridge bridge(args);
    std::int64_t id = 0;
    bridge.call({{"id", ++id}, {"action", "hello"}});
    bridge.call({{"id", ++id}, {"action", "status"}});
    // Where windows may go: the primary display's visible frame (without the
    // menu bar and the Dock).
    const json screens = bridge.call({{"id", ++id}, {"action", "displays"}});
    json area = {{"x", 0}, {"y", 25}, {"width", 1512}, {"height", 957}};
    for (const json& display : screens["data"].value("displays", json::array()))
        if (display.value("primary", false)) area = display["visible"];
    const json list = bridge.call({{"id", ++id}, {"action", "list"}});
    const json windows = list["data"].value("windows", json::array());
    if (!windows.empty()) bridge.call({{"id", ++id}, {"action", "inspect"}, {"window", windows[0]["id"]}});

    // Fit the first window of a guided application (its accessibility tree is
    // switched on first) and the last window of any other, side by side in
    // the primary display's visible frame, then inspect the first of them.
    std::optional<json> guided;
    std::optional<json> other;
    for (const json& window : windows) {
        const bool isGuided = window["app"] == "claude-code" || window["app"] == "codex";
        if (isGuided && !guided) guided = window;
        if (!isGuided) other = window;
    }
    // Without a guided application (as on Linux), the first window takes its place.
    std::optional<json> first = guided;
    if (!first && windows.size() >= 2) first = windows[0];
    const auto search = [&](const json& window, const json& roles, const json& needles, const json& exclude) {
        const json found = bridge.call({{"id", ++id},       {"action", "locate"}, {"window", window["id"]},
                                        {"roles", roles},   {"needles", needles}, {"exclude", exclude}});
        const json data = found.value("data", json::object());
        std::cout << "searched " << window["title"] << ": visited " << data.value("nodes", 0) << " elements\n";
        for (const json& c : data.value("candidates", json::array())) {
            const std::size_t needle = c.value("needle", needles.size());
            std::cout << "  candidate " << c["role"] << " needle " << c["needle"] << " "
                      << (needle < needles.size() ? needles[needle] : json()) << " (" << c["kind"] << ") at "
                      << c["rect"] << '\n';
        }
        for (const json& e : data.value("editables", json::array())) std::cout << "  editable at " << e << '\n';
        std::cout << '\n';
    };
    // Search the guided window for its buttons and text fields.
    if (guided) search(*guided, {"AXButton"}, {"Send", "Stop", "New chat", "Settings"}, {"disabled"});
    // And the window asked for (the GTK test window on a private desktop) for
    // its menu items and buttons: its "Secret Action" is hidden, "Cancel Run" excluded.
    for (const json& window : windows)
        if (searched && window["title"] == *searched)
            search(window, {"AXButton", "AXMenuItem"}, {"Run Tests", "Open Project", "Secret Action", "Cancel", "Deploy"},
                   {"cancel"});

    reach("before-fit");
    const double half = area["width"].get<double>() / 2;
    double x = area["x"].get<double>();
    for (const auto& window : {first, other}) {
        if (!window) continue;
        bridge.call({{"id", ++id}, {"action", "fit"}, {"window", (*window)["id"]},
                     {"bounds", {{"x", x}, {"y", area["y"]}, {"width", half}, {"height", area["height"]}}}});
        x += half;
    }
    if (first) bridge.call({{"id", ++id}, {"action", "inspect"}, {"window", (*first)["id"]}});
    reach("after-fit");

    std::cout << "closing standard input: the bridge puts every fitted window back\n";
    const int status = bridge.finish();
    std::cout << "bridge exited with status " << status << "\n";
    reach("after-exit");
    if (finalState) printWindows(*finalState);
    return status;
}
