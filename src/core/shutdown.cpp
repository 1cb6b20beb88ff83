#include "core/shutdown.hpp"

namespace axb {

void restoreAtShutdown(Context&) {}

}  // namespace axb
