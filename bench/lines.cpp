// Per-line cost: sessions of 1 and of 1 + LINES "status" lines into
// `axbridge-sim SCENARIO`, beside a minimal C program answering the same
// lines, all four measured alternately in one run. A line's cost is the
// difference of the two sessions' medians over LINES.
//   axbridge_bench_lines AXBRIDGE_SIM SCENARIO ECHO_LINES [LINES] [RUNS]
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

// The whole input goes into the pipe before any answer is read: it must fit.
constexpr int maxLines = 2000;

// Seconds from spawn to exit of one session of `lines` "status" lines; negative on failure.
double session(char* program, char* scenario, int lines) {
    std::string input;
    for (int i = 1; i <= lines; ++i) input += "{\"id\":" + std::to_string(i) + ",\"action\":\"status\"}\n";
    const auto start = std::chrono::steady_clock::now();
    const auto bridge = startBridge(program, scenario);
    if (!bridge) return -1;
    std::fwrite(input.data(), 1, input.size(), bridge->input);
    std::fclose(bridge->input);
    int answered = 0;
    char answer[256] = {};
    while (std::fgets(answer, sizeof answer, bridge->output))
        if (std::strstr(answer, "\"ok\":true")) ++answered;
    std::fclose(bridge->output);
    int status = 0;
    waitpid(bridge->pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = answered == lines && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return ok ? seconds : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s AXBRIDGE_SIM SCENARIO ECHO_LINES [LINES] [RUNS]\n", argv[0]);
        return 2;
    }
    const int lines = argc > 4 ? std::atoi(argv[4]) : 200;
    const int runs = argc > 5 ? std::atoi(argv[5]) : 300;
    if (lines < 1 || lines > maxLines || runs < 1) {
        std::fprintf(stderr, "LINES must be 1 to %d, RUNS at least 1\n", maxLines);
        return 2;
    }
    // Sessions of one line and of 1 + lines: [program][long].
    std::vector<double> times[2][2];
    char* const programs[2] = {argv[1], argv[3]};
    for (int i = 0; i < runs; ++i) {
        for (int isLong = 0; isLong < 2; ++isLong) {
            for (int p = 0; p < 2; ++p) {
                const double t = session(programs[p], argv[2], isLong ? 1 + lines : 1);
                if (t < 0) {
                    std::fprintf(stderr, "run %d of %s failed\n", i, programs[p]);
                    return 1;
                }
                times[p][isLong].push_back(t);
            }
        }
    }
    double perLine[2];
    for (int p = 0; p < 2; ++p) perLine[p] = (median(times[p][1]) - median(times[p][0])) / lines;
    std::printf("runs %d  lines %d  axbridge-sim %.2f us a line (sessions %.3f / %.3f ms)  "
                "minimal C %.2f us a line (%.3f / %.3f ms)  ratio %.2f\n",
                runs, lines, perLine[0] * 1e6, median(times[0][0]) * 1e3, median(times[0][1]) * 1e3,
                perLine[1] * 1e6, median(times[1][0]) * 1e3, median(times[1][1]) * 1e3, perLine[0] / perLine[1]);
    return 0;
}
