#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "locator/text.hpp"
#include "model/bounds.hpp"
#include "model/context.hpp"

namespace axb {

// Limits of the search; the most elements it queues is the walk's treeElementLimit.
inline constexpr double locateTimeBudget = 0.6;  // seconds
inline constexpr std::size_t locateCandidateLimit = 60;
inline constexpr std::size_t locateEditableLimit = 12;
inline constexpr double editableMinimumWidth = 120;
inline constexpr double editableMinimumHeight = 4;
inline constexpr double candidateMinimumSide = 4;

// What to look for. Needles and exclusions are normalized on construction, so
// the search compares them with normalized texts as they are; roles are
// compared as given.
class LocateQuery {
public:
    LocateQuery(std::vector<std::string> needles, std::vector<std::string> exclude,
                std::set<std::string, std::less<>> roles);

    const std::vector<std::string>& needles() const { return needles_; }
    const std::vector<std::string>& exclude() const { return exclude_; }
    const std::set<std::string, std::less<>>& roles() const { return roles_; }

private:
    std::vector<std::string> needles_;
    std::vector<std::string> exclude_;
    std::set<std::string, std::less<>> roles_;
};

// An element of a requested role whose title or description matched.
struct Candidate {
    Bounds rect;
    std::string role;
    std::size_t needle = 0;  // index of the needle that matched
    MatchKind kind = MatchKind::exact;
};

struct LocateResult {
    std::size_t nodes = 0;  // elements visited
    std::vector<Candidate> candidates;
    std::vector<Bounds> editables;  // visible text areas and fields passed
    // Every element reachable from the window was visited: neither the time
    // budget nor the queue limit cut the walk short, and no read failed for
    // want of an answer from the application.
    bool complete = true;
    // The window's own children could be read: false when that read failed
    // (no accessibility tree to reach, or an application that does not
    // answer), so that "nothing found" is told from "could not look".
    bool reachable = true;
};

// The "locate" search: walks the window's accessibility tree breadth-first and
// collects the candidates and the editables, within its limits.
LocateResult locate(Context& context, const Entry& entry, const LocateQuery& query);

}  // namespace axb
