#pragma once

#include <string_view>

namespace axb::atspi {

// Writes the line to the descriptor if it takes it at once, without waiting
// and without changing the descriptor's flags (the host shares them): true
// when it was written. A line longer than PIPE_BUF is cut there.
bool writeAtOnce(int fd, std::string_view line);

}  // namespace axb::atspi
