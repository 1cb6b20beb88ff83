#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace axb {

// What a read to the end gave: the bytes, or the errno value that stopped it
// (EFBIG when there were more than the limit).
struct FileContents {
    std::string text;
    int error = 0;
};

// Opens a path, retrying an open that a stop signal interrupted: the
// handlers do not restart calls, and a file behind a FIFO must still open.
int openRetrying(const char* path, int flags);

// Reads an open descriptor to its end; it stays open.
FileContents readToEnd(int fd, std::size_t limit = std::numeric_limits<std::size_t>::max());

// The whole file at a path.
FileContents readFileAt(const std::string& path);

}  // namespace axb
