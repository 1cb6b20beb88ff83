#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "io/line_assembler.hpp"

namespace axb {

// Reads request lines from a file descriptor. Stops at end of input, at a read
// error, or once a stop signal was raised (lines not yet handed out are dropped).
class LineReader {
public:
    // Its buffer is allocated here, once, and never zeroed: a session's start
    // pays nothing for bytes it has not read yet.
    explicit LineReader(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(bufferSize)) {}

    // The next line, valid until the next call; nothing when the loop must end.
    std::optional<std::string_view> next();

    // Whether bytes already read wait to be handed out, so that next() may
    // not have to wait for input.
    bool holdsInput() const { return begin_ != end_; }

private:
    bool fill();

    int fd_;
    LineAssembler assembler_;
    static constexpr std::size_t bufferSize = 65536;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};

}  // namespace axb
