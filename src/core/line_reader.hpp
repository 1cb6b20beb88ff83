#pragma once

#include <array>
#include <string>

#include "core/line_assembler.hpp"

namespace axb {

// Reads request lines from a file descriptor. Stops at end of input, at a read
// error, or once a stop signal was raised (lines not yet handed out are dropped).
class LineReader {
public:
    // stopFd: readable once a stop was requested; -1 for none.
    LineReader(int fd, int stopFd);

    // The next line; false when the loop must end.
    bool next(std::string& line);

private:
    bool fill();

    int fd_;
    int stopFd_;
    LineAssembler assembler_;
    std::array<char, 65536> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};

}  // namespace axb
