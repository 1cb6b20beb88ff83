/*
 * Walks a tree breadth first with one growing vector as both queue and visit order, so an
 * element's position there is its index for good.
 */
#include "ax/walk.hpp"

#include <algorithm>
#include <utility>

namespace axb {

void TreeVisitor::placed(std::size_t, const ChildPlaces&) {}

WalkEnd walkTree(Port& port, const Element& root, const WalkLimits& limits, TreeVisitor& visitor) {
    WalkEnd end;
    std::vector<Element> queue{root};
    queue.reserve(64);
    const bool placing = visitor.wantsPlaces();
    const std::optional<double> deadline = limits.seconds ? std::optional(port.now() + *limits.seconds) : std::nullopt;
    std::size_t cursor = 0;
    for (; cursor < queue.size(); ++cursor) {
        if (deadline && port.now() >= *deadline) {
            end.outOfTime = true;
            break;
        }
        // The visitor's reference points into the queue and must not be kept: the pushes below may
        // move the elements.
        std::optional<ElementList> children = visitor.visit(cursor, queue[cursor]);
        if (!children) continue;
        ChildPlaces places;
        if (placing) places.reserve(children->size());
        for (Element& child : *children) {
            if (limits.joinEqual) {
                const auto seen = std::find_if(queue.begin(), queue.end(),
                                               [&](const Element& queued) { return port.equal(queued, child); });
                if (seen != queue.end()) {
                    if (placing) places.emplace_back(static_cast<std::size_t>(seen - queue.begin()));
                    continue;
                }
            }
            // The walk goes on after the limit is met, visiting what is queued. With a limit of 3,
            // a root with four children gets places 1, 2, none, none.
            if (queue.size() >= limits.elements) {
                end.leftOut = true;
                if (placing) places.emplace_back(std::nullopt);
                continue;
            }
            if (placing) places.emplace_back(queue.size());
            queue.push_back(std::move(child));
        }
        if (placing) visitor.placed(cursor, places);
    }
    // On a timeout the cursor stands at the first unvisited element, so it equals the number
    // visited in either case.
    end.visited = cursor;
    return end;
}

}  // namespace axb
