// Start-up cost: the median time from spawn to exit of `axbridge-sim SCENARIO`
// answering one "status" line, beside a minimal C program doing the same
// exchange, measured alternately in one run.
//   axbridge_bench_startup AXBRIDGE_SIM SCENARIO ECHO_ONE [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "bridge_process.hpp"

namespace {

// Seconds from spawn to exit of one session of one "status" line; negative on failure.
double session(char* program, char* scenario) {
    const auto start = std::chrono::steady_clock::now();
    const auto bridge = startBridge(program, scenario);
    if (!bridge) return -1;
    std::fputs("{\"id\":1,\"action\":\"status\"}\n", bridge->input);
    std::fclose(bridge->input);
    char answer[256] = {};
    const bool answered = std::fgets(answer, sizeof answer, bridge->output) != nullptr;
    std::fclose(bridge->output);
    int status = 0;
    waitpid(bridge->pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = answered && std::strstr(answer, "\"ok\":true") && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return ok ? seconds : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s AXBRIDGE_SIM SCENARIO ECHO_ONE [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 4 ? std::atoi(argv[4]) : 300;
    std::vector<double> bridge;
    std::vector<double> floor;
    for (int i = 0; i < runs; ++i) {
        const double b = session(argv[1], argv[2]);
        const double f = session(argv[3], argv[2]);
        if (b < 0 || f < 0) {
            std::fprintf(stderr, "run %d failed\n", i);
            return 1;
        }
        bridge.push_back(b);
        floor.push_back(f);
    }
    const double b = median(bridge);
    const double f = median(floor);
    std::printf("runs %d  axbridge-sim median %.3f ms  minimal C median %.3f ms  ratio %.2f\n", runs, b * 1e3,
                f * 1e3, b / f);
    return 0;
}
