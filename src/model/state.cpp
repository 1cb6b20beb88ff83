/*
 * Looks up a window's saved original by linear scan, giving null when none is recorded.
 */
#include "model/state.hpp"

#include <algorithm>

namespace axb {

const Original* State::findOriginal(std::string_view windowId) const {
    const auto it = std::find_if(originals.begin(), originals.end(),
                                 [&](const OriginalRecord& r) { return r.windowId == windowId; });
    // Points into `originals`, so adding a record later may invalidate it.
    return it == originals.end() ? nullptr : &it->original;
}

}  // namespace axb
