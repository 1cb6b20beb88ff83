/*
 * Sends a line and its line feed from one buffer, so that they normally leave in a single write.
 */
#include "core/output.hpp"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace axb {

void Output::writeLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd_, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace axb
