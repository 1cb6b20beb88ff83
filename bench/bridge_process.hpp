#pragma once

// Starts the bridge under test with pipes on its standard input and output.
#include <cstdio>
#include <optional>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

struct BridgeProcess {
    pid_t pid = 0;
    std::FILE* input = nullptr;   // its standard input
    std::FILE* output = nullptr;  // its standard output
};

// Runs `program scenario` (just `program` when scenario is null); nothing when
// it cannot be started.
inline std::optional<BridgeProcess> startBridge(char* program, char* scenario) {
    signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (const int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    char* args[] = {program, scenario, nullptr};  // a null scenario ends the list early
    BridgeProcess bridge;
    const int spawned = posix_spawn(&bridge.pid, program, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (spawned != 0) return std::nullopt;
    bridge.input = fdopen(in[1], "w");
    bridge.output = fdopen(out[0], "r");
    return bridge;
}
