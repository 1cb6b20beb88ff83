/*
 * Reads whole files through POSIX calls, retrying those that a signal interrupts and returning
 * errno values instead of throwing.
 */
#include "io/file_contents.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace axb {

int openRetrying(const char* path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

FileContents readToEnd(int fd, std::size_t limit) {
    FileContents out;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        // Bytes read before the error are dropped, so a result holds either text or an error.
        if (got < 0) return {{}, errno};
        if (got == 0) return out;
        out.text.append(chunk, static_cast<std::size_t>(got));
        // Checked after each chunk: exactly `limit` bytes pass, and the text outgrows the limit by
        // at most one chunk.
        if (out.text.size() > limit) return {{}, EFBIG};
    }
}

FileContents readFileAt(const std::string& path) {
    const int fd = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {{}, errno};
    FileContents out = readToEnd(fd);
    ::close(fd);
    return out;
}

}  // namespace axb
