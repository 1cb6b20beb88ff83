#include "model/app_tables.hpp"

namespace axb {

namespace {

std::map<std::string, std::string, std::less<>> x11Identities() {
    return {
            {"XTerm", "terminal"},
            {"Xfce4-terminal", "terminal"},
            {"Gnome-terminal", "terminal"},
            {"org.gnome.Terminal", "terminal"},
            {"konsole", "terminal"},
            {"kitty", "terminal"},
            {"Alacritty", "terminal"},
            {"com.tamberlox.ghostty", "ghostty"},
            {"dev.warp.Warp", "warp"},
            {"Code", "vscode"},
            {"Cursor", "cursor"},
    };
}

// The app ids native Wayland windows of the same applications bear, where
// they differ from the X11 class; XWayland windows keep the class.
std::map<std::string, std::string, std::less<>> waylandIdentities() {
    return {
            {"foot", "terminal"},
            {"xfce4-terminal", "terminal"},
            {"org.kde.konsole", "terminal"},
            {"code", "vscode"},
            {"cursor", "cursor"},
    };
}

std::map<std::string, std::string, std::less<>> macosBundles() {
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

}  // namespace

std::map<std::string, std::string, std::less<>> managedBundles(std::string_view platform) {
    if (platform == "x11") return x11Identities();
    if (platform == "sway") {
        auto table = x11Identities();
        table.merge(waylandIdentities());
        return table;
    }
    auto table = macosBundles();
    // The simulated desktop replays snapshots of both kinds of desktop; where
    // the two tables share an identity they agree on its kind.
    if (platform == "simulated") table.merge(x11Identities());
    return table;
}

std::set<std::string, std::less<>> appKinds() {
    std::set<std::string, std::less<>> kinds;
    for (const auto& [identity, kind] : macosBundles()) kinds.insert(kind);
    return kinds;
}

std::set<std::string, std::less<>> guidedKinds() { return {"claude-code", "codex"}; }

}  // namespace axb
