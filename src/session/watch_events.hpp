#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "io/output.hpp"
#include "model/context.hpp"

namespace axb {

// The event lines of a "watch", from the platform's changes to the output.
// Lines wait here while the output does not take them at once (a host that
// does not read): waiting changes of one window's frame (or title) become one
// line with the latest value, as do those of the focus and of the permission,
// and past a bound the oldest line is dropped. An answer never waits for them.
class WatchEvents {
public:
    // Turns changes into lines: only the managed applications' windows, and
    // of those the listed ones under their ids; the rest tells the host nothing.
    void add(Context& context, const std::vector<DesktopChange>& changes);

    // Writes the waiting lines, oldest first, while the output takes them
    // without waiting.
    void write(Port& port, Output& output, int outFd);

    void clear() { waiting_.clear(); }
    std::size_t waiting() const { return waiting_.size(); }

    // At most this many lines wait.
    static constexpr std::size_t limit = 4096;

private:
    struct Line {
        std::string kind;
        std::string key;  // lines with the same key merge; empty: never
        nlohmann::json body;
    };
    void push(std::string kind, std::string key, nlohmann::json body);

    std::deque<Line> waiting_;
};

}  // namespace axb
