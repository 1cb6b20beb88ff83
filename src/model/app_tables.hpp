#pragma once

#include <map>
#include <set>
#include <string>

namespace axb {

// The bundle identifiers the system manages and their app kinds.
std::map<std::string, std::string, std::less<>> managedBundles();

// The app kinds whose accessibility tree is switched on before use.
std::set<std::string, std::less<>> guidedKinds();

}  // namespace axb
