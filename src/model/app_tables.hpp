#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace axb {

// The application identities the system manages and their app kinds: on
// macOS (and on the simulated desktop) bundle identifiers; on X11 the
// window's application id or the class of its WM_CLASS; under sway those and
// the app ids of native Wayland windows. `platform` is the port's platform
// name; the simulated desktop knows the macOS and X11 tables.
std::map<std::string, std::string, std::less<>> managedBundles(std::string_view platform = "macos");

// Every app kind there is: the nine of the macOS table, which has a row for each.
std::set<std::string, std::less<>> appKinds();

// The app kinds whose accessibility tree is switched on before use.
std::set<std::string, std::less<>> guidedKinds();

}  // namespace axb
