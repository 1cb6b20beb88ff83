#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/line_assembler.hpp"

namespace axb {

// Reads request lines from a file descriptor. Stops at end of input, at a read
// error, or once a stop signal was raised (lines not yet handed out are dropped).
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line, valid until the next call; nothing when the loop must end.
    std::optional<std::string_view> next();

private:
    bool fill();

    int fd_;
    LineAssembler assembler_;
    std::array<char, 65536> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};

}  // namespace axb
