/*
 * Turns sway's JSON replies into windows and displays, and tells whether a command reply reports
 * success. Small readers give an empty or false result for a key that is missing or of the wrong
 * type, so one odd node is dropped and the rest still read. The window walk goes depth first,
 * sorts each node's children by focus before descending, and hands down what only ancestors know:
 * floating, scratchpad and shown. Nothing is kept between calls.
 */
#include "platform/sway/tree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace axb::sway {
namespace {

using nlohmann::json;

// Deeper than any layout a person builds; a tree nested further is not walked
// below it.
constexpr int depthLimit = 256;

std::optional<double> number(const json& node, std::string_view key) {
    const auto found = node.find(key);
    if (found == node.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> integer(const json& node, std::string_view key) {
    const auto found = node.find(key);
    if (found == node.end() || !found->is_number_integer()) return std::nullopt;
    // The parser stores non-negative numbers as unsigned; one above the signed maximum would turn
    // negative in the conversion below.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return found->get<std::int64_t>();
}

std::optional<std::string> text(const json& node, std::string_view key) {
    const auto found = node.find(key);
    if (found == node.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

bool truth(const json& node, std::string_view key) {
    const auto found = node.find(key);
    return found != node.end() && found->is_boolean() && found->get<bool>();
}

std::optional<Frame> rectOf(const json& node, std::string_view key) {
    const auto found = node.find(key);
    if (found == node.end() || !found->is_object()) return std::nullopt;
    const auto x = number(*found, "x");
    const auto y = number(*found, "y");
    const auto width = number(*found, "width");
    const auto height = number(*found, "height");
    if (!x || !y || !width || !height) return std::nullopt;
    return Frame{*x, *y, *width, *height};
}

// Builds a window from its own node plus the three flags that the walk gathered from its
// ancestors. Id, pid and all three rects are required; the pid's range check makes the narrowing
// cast below lossless.
std::optional<Window> windowOf(const json& node, bool floating, bool scratchpad, bool shown) {
    const auto id = integer(node, "id");
    const auto pid = integer(node, "pid");
    const auto rect = rectOf(node, "rect");
    const auto inner = rectOf(node, "window_rect");
    const auto deco = rectOf(node, "deco_rect");
    if (!id || !pid || *pid <= 0 || *pid > std::numeric_limits<std::int32_t>::max() || !rect || !inner || !deco)
        return std::nullopt;
    Window window;
    window.id = *id;
    window.pid = static_cast<std::int32_t>(*pid);
    window.identity = text(node, "app_id");
    // A null `app_id` is not a string, so it leads to the X11 class as a missing one does.
    if (!window.identity) {
        const auto properties = node.find("window_properties");
        if (properties != node.end() && properties->is_object()) window.identity = text(*properties, "class");
    }
    window.title = text(node, "name");
    // The title bar sits above `rect`, as tall as `deco_rect`.
    window.frame = {rect->x, rect->y - deco->height, rect->width, rect->height + deco->height};
    // `window_rect` is relative to `rect`. With `rect` (100, 130, 800, 570), a `deco_rect` height
    // of 24 and `window_rect` (2, 0, 796, 568), the frame is (100, 106, 800, 594) and the content
    // (102, 130, 796, 568).
    window.content = {rect->x + inner->x, rect->y + inner->y, inner->width, inner->height};
    const auto mode = integer(node, "fullscreen_mode");
    window.fullscreen = mode && *mode != 0;
    window.floating = floating;
    window.focused = truth(node, "focused");
    window.scratchpad = scratchpad;
    // The scratchpad test wins even where the walk passed down `shown` as true.
    window.shown = shown && !scratchpad;
    return window;
}

// The children of a node, most recently focused first (the node's `focus`
// list), then those the list lacks in their own order; each with whether it
// floats.
std::vector<std::pair<const json*, bool>> childrenOf(const json& node) {
    // The pointers lead into `node`, which must outlive the list.
    std::vector<std::pair<const json*, bool>> children;
    for (const auto& [key, floating] : {std::pair{"nodes", false}, std::pair{"floating_nodes", true}}) {
        const auto list = node.find(key);
        if (list == node.end() || !list->is_array()) continue;
        for (const json& child : *list)
            if (child.is_object()) children.emplace_back(&child, floating);
    }
    const auto focus = node.find("focus");
    if (focus == node.end() || !focus->is_array()) return children;
    // The rank is the position in `focus`; a child without an id or not listed gets the list's
    // size and so sorts last. Children 5, 6, 7 with focus [7, 5] rank 1, 2, 0 and come out as 7,
    // 5, 6.
    const auto rank = [&](const json& child) {
        const auto id = integer(child, "id");
        for (std::size_t i = 0; id && i < focus->size(); ++i)
            if ((*focus)[i].is_number_integer() && (*focus)[i].get<std::int64_t>() == *id) return i;
        return focus->size();
    };
    // The sort must be stable, since all unlisted children share one rank.
    std::stable_sort(children.begin(), children.end(),
                     [&](const auto& a, const auto& b) { return rank(*a.first) < rank(*b.first); });
    return children;
}

struct Walk {
    std::vector<Window> out;

    void visit(const json& node, int depth, bool floating, bool scratchpad, bool shown) {
        if (depth > depthLimit) return;
        const auto type = text(node, "type").value_or("");
        // Each workspace sets the flag afresh for everything below it.
        if (type == "workspace") scratchpad = text(node, "name") == "__i3_scratch";
        // A container without a `pid` key only groups others, so the walk goes on into it.
        if ((type == "con" || type == "floating_con") && node.contains("pid")) {
            if (auto window = windowOf(node, floating || type == "floating_con", scratchpad, shown))
                out.push_back(std::move(*window));
            // Returns even when windowOf refused the node: nothing below a node with a pid is
            // searched.
            return;
        }
        const auto children = childrenOf(node);
        // Index 0 is the most recently focused child, so this relies on the order from childrenOf.
        // If an output's focus is [2, 1], windows under workspace 2 are shown and those under 1
        // are not.
        for (std::size_t i = 0; i < children.size(); ++i) {
            // An output shows the workspace it focused last.
            const bool childShown = type == "output" ? i == 0 : shown;
            // Floating is inherited: a window tiled inside a floating container counts as
            // floating.
            visit(*children[i].first, depth + 1, children[i].second || floating, scratchpad, childShown);
        }
    }
};

}  // namespace

std::vector<Window> windowsOf(const json& tree) {
    Walk walk;
    if (tree.is_object()) walk.visit(tree, 0, false, false, true);
    // A member is not moved implicitly on return, so without std::move the vector would be copied.
    return std::move(walk.out);
}

std::vector<Display> displaysOf(const json& outputs, const json& workspaces) {
    std::vector<Display> out;
    if (!outputs.is_array()) return out;
    for (const json& output : outputs) {
        if (!output.is_object() || !truth(output, "active")) continue;
        const auto frame = rectOf(output, "rect");
        if (!frame || !(frame->width > 0) || !(frame->height > 0)) continue;
        // The visible area starts as the whole output and stays so when no workspace matches or
        // the match has no usable rect.
        Display display{*frame, *frame};
        const auto current = text(output, "current_workspace");
        if (current && workspaces.is_array()) {
            for (const json& workspace : workspaces) {
                if (!workspace.is_object() || text(workspace, "name") != current) continue;
                if (const auto visible = rectOf(workspace, "rect")) display.visible = *visible;
            }
        }
        out.push_back(display);
    }
    // Outputs at x 1920, 0 and 3840 (y 0) become 0, 1920, 3840: the others keep their order, and
    // without one at the origin nothing moves.
    std::stable_partition(out.begin(), out.end(),
                          [](const Display& display) { return display.frame.x == 0 && display.frame.y == 0; });
    return out;
}

bool succeeded(const json& reply) {
    // all_of is true for an empty array, so a reply without results has to be refused here.
    if (!reply.is_array() || reply.empty()) return false;
    return std::all_of(reply.begin(), reply.end(),
                       [](const json& result) { return result.is_object() && truth(result, "success"); });
}

}  // namespace axb::sway
