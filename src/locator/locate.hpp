#pragma once

#include <nlohmann/json.hpp>

#include "model/context.hpp"

namespace axb {

// Limits of the search.
inline constexpr std::size_t locateVisitLimit = 6000;  // also the most ever queued
inline constexpr double locateTimeBudget = 0.6;        // seconds
inline constexpr std::size_t locateCandidateLimit = 60;
inline constexpr std::size_t locateEditableLimit = 12;
inline constexpr double editableMinimumWidth = 120;
inline constexpr double editableMinimumHeight = 4;
inline constexpr double candidateMinimumSide = 4;

// The "locate" action: walks the window's accessibility tree breadth-first and
// reports the elements of the requested roles whose title or description
// matches a needle, the visible text areas and fields it passed, and how many
// elements it visited.
nlohmann::json locate(Context& context, const Entry& entry, const nlohmann::json& request);

}  // namespace axb
