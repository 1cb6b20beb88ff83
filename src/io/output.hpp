#pragma once

#include <string_view>

namespace axb {

// Standard output for responses. Every line is written whole, in one write
// where the output takes it: a write that would block (a non-blocking output,
// a full pipe) waits until the output takes more, and goes on where it
// stopped. A closed output (the host stopped reading) drops the line, and so
// does a stop signal once a line would have to wait, since nobody reads it
// then; what the output takes at once is still written after a stop.
// Nothing here allocates or ends the process.
class Output {
public:
    explicit Output(int fd) : fd_(fd) {}
    void writeLine(std::string_view text);

private:
    int fd_;
};

}  // namespace axb
