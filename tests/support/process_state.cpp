/*
 * Looks at another process by its pid, from outside and without its help. One of two sets of the
 * same functions is compiled: the macOS one asks libproc, the other reads files under /proc.
 * Nothing is kept between calls, so each answer is a fresh snapshot, and the cost of some work is
 * the difference between two counts.
 */
#include "support/process_state.hpp"

#include <string>

#if defined(__APPLE__)
#include <libproc.h>
#else
#include <filesystem>
#include <fstream>
#endif

namespace axb::test {

#if defined(__APPLE__)

namespace {

std::optional<proc_taskinfo> taskInfo(int pid) {
    proc_taskinfo info{};
    const int size = static_cast<int>(sizeof info);
    // The call returns the bytes it filled in, so anything but the full size means that info can't
    // be used.
    if (::proc_pidinfo(pid, PROC_PIDTASKINFO, 0, &info, size) != size) return std::nullopt;
    return info;
}

}  // namespace

std::optional<bool> sleepsInKernel(int pid) {
    const auto info = taskInfo(pid);
    if (!info) return std::nullopt;
    return info->pti_numrunning == 0;
}

std::optional<long> callsSoFar(int pid) {
    const auto info = taskInfo(pid);
    if (!info) return std::nullopt;
    return info->pti_syscalls_unix;
}

std::optional<std::vector<int>> pipeDescriptors(int pid) {
    // Asked without a buffer, it tells the room the list needs now; some more
    // for descriptors opened in between.
    const int needed = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, nullptr, 0);
    if (needed <= 0) return std::nullopt;
    // Sizes from libproc are in bytes, so they are divided into entries here and multiplied back
    // for the call.
    std::vector<proc_fdinfo> open(static_cast<std::size_t>(needed) / sizeof(proc_fdinfo) + 64);
    const int filled =
        ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, open.data(), static_cast<int>(open.size() * sizeof(proc_fdinfo)));
    if (filled <= 0) return std::nullopt;
    open.resize(static_cast<std::size_t>(filled) / sizeof(proc_fdinfo));
    std::vector<int> pipes;
    for (const auto& fd : open)
        if (fd.proc_fdtype == PROX_FDTYPE_PIPE) pipes.push_back(fd.proc_fd);
    return pipes;
}

#else

std::optional<bool> sleepsInKernel(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(stat >> pidText >> name >> state)) return std::nullopt;
    // S is interruptible sleep, as in a blocked read or poll; uninterruptible sleep, D, gives
    // false.
    return state == "S";
}

std::optional<long> callsSoFar(int pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    // Each key keeps its colon as it is read: from "rchar: 3012 wchar: 0 syscr: 7" the third round
    // returns 7. A file that didn't open ends the loop at once.
    for (std::string key; io >> key;) {
        long value = 0;
        io >> value;
        if (key == "syscr:") return value;
    }
    return std::nullopt;
}

std::optional<std::vector<int>> pipeDescriptors(int pid) {
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
    if (error) return std::nullopt;
    std::vector<int> pipes;
    for (const auto& entry : entries) {
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        // The link of a pipe reads like "pipe:[4021]", and the entry's own name is the descriptor
        // number. A descriptor closed meanwhile gives an empty target and is skipped.
        if (target.rfind("pipe:", 0) == 0) pipes.push_back(std::stoi(entry.path().filename().string()));
    }
    return pipes;
}

#endif

}  // namespace axb::test
