#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ax/walk.hpp"
#include "model/state.hpp"
#include "platform/port.hpp"

namespace axb {

struct SnapshotOptions {
    // Titles and descriptions become placeholders: equal texts equal ones,
    // empty stays empty, and the length class is kept.
    bool redact = false;
    // The most elements written of one window's tree, in the search's walk order.
    std::size_t maxElements = treeElementLimit;
};

// The desktop in front of the port as a scenario that the simulated desktop
// replays: the managed applications in the workspace's order, their windows,
// and each window's tree as the search walks it. Touches nothing it does not
// put back (a guided application's tree is switched on for the walk only).
// `progress`, when given, hears one line per application walked.
nlohmann::json snapshot(Port& port, State& state, const SnapshotOptions& options,
                        const std::function<void(std::string_view)>& progress = {});

// The entry points' "--snapshot": writes the snapshot of the applications
// that the table manages as one line to standard output, with progress on
// standard error when that is a terminal; the exit status.
int writeSnapshot(Port& port, std::map<std::string, std::string, std::less<>> apps, const SnapshotOptions& options);

}  // namespace axb
