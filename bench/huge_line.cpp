// Peak RSS of axbridge-sim answering one huge request line: the reader keeps
// at most the first 16385 bytes of a line, however long it is.
//
//   axbridge_huge_line AXBRIDGE_SIM SCENARIO [MEGABYTES]
#include <cstdio>
#include <iostream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bridge_process.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: axbridge_huge_line AXBRIDGE_SIM SCENARIO [MEGABYTES]\n";
        return 2;
    }
    const int megabytes = argc > 3 ? std::stoi(argv[3]) : 200;
    const auto bridge = startBridge(argv[1], argv[2]);
    if (!bridge) return 1;
    const pid_t pid = bridge->pid;
    std::FILE* toBridge = bridge->input;
    std::FILE* fromBridge = bridge->output;

    const std::string chunk(1 << 20, 'a');
    std::fputs(R"({"id":1,"action":"status","pad":")", toBridge);
    for (int i = 0; i < megabytes; ++i) std::fwrite(chunk.data(), 1, chunk.size(), toBridge);
    std::fputs("\"}\n{\"id\":2,\"action\":\"status\"}\n", toBridge);
    std::fclose(toBridge);

    char line[256];
    while (std::fgets(line, sizeof line, fromBridge)) std::cout << "answer: " << line;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
#ifdef __APPLE__
    const long peakKb = usage.ru_maxrss / 1024;  // bytes there
#else
    const long peakKb = usage.ru_maxrss;
#endif
    std::cout << "line of " << megabytes << " MB: exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
              << ", peak RSS " << peakKb << " kB\n";
    return 0;
}
