#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/port.hpp"

namespace axb {

// The most elements one walk of a window's tree queues, the window included:
// the search's limit and the snapshot's default.
inline constexpr std::size_t treeElementLimit = 6000;

struct WalkLimits {
    std::size_t elements = treeElementLimit;  // the most ever queued
    // Measured on the port's clock from the start: no element is visited
    // once they have passed. None: no budget, and no clock read.
    std::optional<double> seconds;
    // A child equal (by the port's comparison) to an element queued before is
    // not queued again but placed where that one is: a tree that names one
    // element twice, or points back up, is walked once.
    bool joinEqual = false;
};

struct WalkEnd {
    std::size_t visited = 0;
    bool outOfTime = false;  // the time budget stopped the walk
    bool leftOut = false;    // some child was not queued: the element limit was reached
};

// The children of one element as the walk placed them: for each, its index
// in the walk order, or nothing where the element limit left it out.
using ChildPlaces = std::vector<std::optional<std::size_t>>;

class TreeVisitor {
public:
    virtual ~TreeVisitor() = default;
    // Reads the element, the index-th of the walk order (the root is 0), and
    // gives its children: nothing or an empty list for none.
    virtual std::optional<ElementList> visit(std::size_t index, const Element& element) = 0;
    // Where the children that visit() gave were placed; told only to a
    // visitor that asks, since the search has no use for it.
    virtual bool wantsPlaces() const { return false; }
    virtual void placed(std::size_t index, const ChildPlaces& children);
};

// The one breadth-first walk of an accessibility tree: each element is
// visited (read) before any child of it is queued, in the order queued.
WalkEnd walkTree(Port& port, const Element& root, const WalkLimits& limits, TreeVisitor& visitor);

}  // namespace axb
