#pragma once

#include "model/context.hpp"

namespace axb {

// At end of input: every window that a fit saved goes back to its first
// bounds (and into full screen where asked), and the trees switched on are
// switched off again. The journal, when one is kept, then goes.
void restoreAtShutdown(Context& context);

}  // namespace axb
