// Peak RSS of axbridge-sim answering one huge request line: the reader keeps
// at most the first 16385 bytes of a line, however long it is.
//
//   axbridge_huge_line AXBRIDGE_SIM SCENARIO [MEGABYTES]
#include <cstdio>
#include <iostream>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: axbridge_huge_line AXBRIDGE_SIM SCENARIO [MEGABYTES]\n";
        return 2;
    }
    const int megabytes = argc > 3 ? std::stoi(argv[3]) : 200;
    signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (const int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    char* args[] = {argv[1], argv[2], nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[1], &actions, nullptr, args, environ) != 0) return 1;
    close(in[0]);
    close(out[1]);
    std::FILE* toBridge = fdopen(in[1], "w");
    std::FILE* fromBridge = fdopen(out[0], "r");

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
