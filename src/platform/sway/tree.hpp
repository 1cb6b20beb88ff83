#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/value.hpp"

namespace axb::sway {

// A window of sway's tree (a view: native Wayland or XWayland).
struct Window {
    std::int64_t id = 0;  // con_id
    std::int32_t pid = 0;
    // The app_id of a native window, the X11 class of an XWayland one.
    std::optional<std::string> identity;
    std::optional<std::string> title;
    // The outer frame, title bar and borders included: what `resize set`
    // takes and `move absolute position` places.
    Frame frame;
    // The client's own surface on screen (`rect` moved by `window_rect`).
    Frame content;
    bool fullscreen = false;
    bool floating = false;
    bool focused = false;
    bool scratchpad = false;  // hidden away, sway's form of minimized
    bool shown = false;       // on its output's current workspace
    bool operator==(const Window&) const = default;
};

// The windows of a `get_tree` reply, front to back: the order in which the
// tree's `focus` lists put them. Nodes that are not what sway sends are left
// out; a reply that is no tree gives none.
std::vector<Window> windowsOf(const nlohmann::json& tree);

// The displays of `get_outputs` and `get_workspaces` replies: each active
// output's rect, and the rect of its current workspace as what windows may
// use; the output at the origin first.
std::vector<Display> displaysOf(const nlohmann::json& outputs, const nlohmann::json& workspaces);

// Whether a `run_command` reply says every command succeeded.
bool succeeded(const nlohmann::json& reply);

}  // namespace axb::sway
