#pragma once

#include <optional>
#include <vector>

namespace axb::test {

// What the kernel tells of a running process: /proc on Linux, libproc on
// macOS. Nothing where it does not tell.

// Whether it sleeps in the kernel: its main thread on Linux; on macOS, none
// of its threads runs.
std::optional<bool> sleepsInKernel(int pid);

// The system calls it has made so far: its reads on Linux; on macOS, which
// counts no reads apart, all of its BSD calls.
std::optional<long> callsSoFar(int pid);

// Of those calls, what one request may cost a process that waits for its
// input between requests: it makes about one read, two waits and one write
// for each (axbridge-sim on Linux, as strace counts them), thrice that is
// room; a spinning wait costs far more.
#if defined(__APPLE__)
inline constexpr long callsPerRequest = 12;
#else
inline constexpr long callsPerRequest = 4;
#endif

// Its open descriptors that are pipes.
std::optional<std::vector<int>> pipeDescriptors(int pid);

}  // namespace axb::test
