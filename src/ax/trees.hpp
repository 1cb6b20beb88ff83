#pragma once

#include "model/context.hpp"

namespace axb {

// For a guided application: remembers what "AXManualAccessibility" was before
// the first touch, then switches the tree on. Any other application is left alone.
void enableTree(Context& context, const Entry& entry);

// Switches the tree back off wherever it had been off, and forgets every record.
void releaseTrees(Context& context);

}  // namespace axb
