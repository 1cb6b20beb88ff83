#pragma once

#include <string_view>

namespace axb {

// Standard output for responses: every line is written whole and at once. A
// write that fails (the host stopped reading) is dropped; nothing here ends the
// process.
class Output {
public:
    explicit Output(int fd) : fd_(fd) {}
    void writeLine(std::string_view text);

private:
    int fd_;
};

}  // namespace axb
