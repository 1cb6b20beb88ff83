/*
 * Holds the built-in table from bundle identifier to application kind, the subset of kinds that
 * are guided, and the lookup of a window's recorded original.
 */
#include "core/state.hpp"

#include <algorithm>

namespace axb {

// The transparent std::less<> lets a lookup take a string_view without building a string.
std::map<std::string, std::string, std::less<>> managedBundles() {
    return {
        {"com.anthropic.claudefordesktop", "claude-code"},
        {"com.openai.codex", "codex"},
        {"com.apple.Terminal", "terminal"},
        {"com.googlecode.iterm2", "iterm"},
        {"com.tamberlox.ghostty", "ghostty"},
        {"dev.warp.Warp-Stable", "warp"},
        {"com.microsoft.VSCode", "vscode"},
        {"com.todesktop.230313mzl4w4u92", "cursor"},
        {"com.quendrix.app", "quendrix"},
    };
}

std::set<std::string, std::less<>> guidedKinds() { return {"claude-code", "codex"}; }

// Gives the first record with this window id, or null. The pointer leads into `originals`, so it
// must not be kept across changes to that container.
const Original* State::findOriginal(std::string_view windowId) const {
    const auto it = std::find_if(originals.begin(), originals.end(),
                                 [&](const OriginalRecord& r) { return r.windowId == windowId; });
    return it == originals.end() ? nullptr : &it->original;
}

}  // namespace axb
