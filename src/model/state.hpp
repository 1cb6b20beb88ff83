#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/app_tables.hpp"
#include "model/bounds.hpp"
#include "platform/value.hpp"

namespace axb {

// One listed window.
struct Entry {
    Element element;
    std::int32_t pid = 0;
    std::string app;
    std::int64_t number = 0;
    // The application's bundle identifier (on Linux its class or app id).
    std::string identity;
};

// What a window's first fit saved, for the shutdown restoration.
struct Original {
    Element element;
    std::int32_t pid = 0;  // its application's
    Bounds bounds;
    bool fullscreen = false;
    // For the journal: how a later process finds the window again, and where
    // this one left it. While writes are under way, `toward` holds the bounds
    // being written: the window may then be at any mix of the two.
    std::string identity;
    std::int64_t number = 0;
    std::optional<std::string> title;
    Bounds left;
    std::optional<Bounds> toward;
};

// The original of one window id. `originals` keeps its records in the order
// they were made, which the shutdown restoration relies on.
struct OriginalRecord {
    std::string windowId;
    Original original;
};

// Everything the process remembers between requests.
struct State {
    State() = default;
    // With the application table of a platform other than macOS.
    explicit State(std::map<std::string, std::string, std::less<>> table) : bundles(std::move(table)) {}

    const std::map<std::string, std::string, std::less<>> bundles = managedBundles();
    // The kind of an application by its identity; nothing when the table in
    // force does not manage it (or it has no identity).
    std::optional<std::string> managedKind(const std::optional<std::string>& identity) const {
        if (!identity) return std::nullopt;
        const auto kind = bundles.find(*identity);
        if (kind == bundles.end()) return std::nullopt;
        return kind->second;
    }
    const std::set<std::string, std::less<>> guided = guidedKinds();
    std::map<std::string, Entry, std::less<>> windows;
    std::vector<OriginalRecord> originals;
    std::map<std::int32_t, bool> enabledTrees;
    // The journal's path; empty: none is kept.
    std::string journal;
    // Whether "watch" is on: event lines are written.
    bool watching = false;

    const Original* findOriginal(std::string_view windowId) const;
};

}  // namespace axb
