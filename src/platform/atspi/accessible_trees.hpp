#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.hpp"

namespace axb::atspi {

// The accessibility trees of X client windows, through AT-SPI: below a window
// element every element is an AT-SPI accessible of the window's application.
// The bus is reached on first use; without one every read fails.
class AccessibleTrees {
public:
    AccessibleTrees();
    ~AccessibleTrees();
    AccessibleTrees(const AccessibleTrees&) = delete;
    AccessibleTrees& operator=(const AccessibleTrees&) = delete;

    // The children of the AT-SPI frame that stands for a client window of the
    // process: among its application's frames the one whose extents are the
    // window's frame or client area, else the one whose name is the window's
    // title when no other frame bears it. Nullopt when there is none, when
    // two match alike, or when the bus is out of reach. Reads after it see
    // every change the applications announced before it.
    std::optional<ElementList> windowChildren(std::int32_t pid, const std::optional<Frame>& frame,
                                              const std::optional<Frame>& client,
                                              const std::optional<std::string>& title);

    // Whether the element is an accessible of these trees.
    static bool holds(const Element& element);

    // "AXRole", "AXChildren", "AXTitle", "AXDescription", "AXHidden",
    // "AXPosition", "AXSize" of an accessible, as the port reads them.
    std::vector<std::optional<Value>> read(const Element& element, const std::vector<std::string_view>& names);

    static std::optional<std::int32_t> ownerPid(const Element& element);
    static bool equal(const Element& a, const Element& b);

    // Whether the latest call ran into the call timeout.
    bool timedOut() const { return timedOut_; }

    // Bounds the reads that follow as Port::boundReads says; an empty `over`
    // lifts the bound.
    void bound(std::function<bool()> over) { bound_ = Bound{std::move(over)}; }
    // Whether a read was cut short since the bound was set.
    bool cut() const { return bound_.cut; }

    // Once `over` says true no further call is made: every call asks first.
    struct Bound {
        std::function<bool()> over;
        bool cut = false;
        // Whether the call about to be made is refused.
        bool refuses() {
            if (!cut && over && over()) cut = true;
            return cut;
        }
    };

private:
    struct Bus;
    std::unique_ptr<Bus> bus_;
    bool timedOut_ = false;
    Bound bound_;
};

}  // namespace axb::atspi
