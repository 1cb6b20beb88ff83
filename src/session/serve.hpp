#pragma once

#include "platform/port.hpp"

namespace axb {

// The entry point's work: creates the process state, answers request lines
// from inFd on outFd until input ends (or a stop signal), then runs the
// shutdown restoration. Returns the exit status, always 0.
int serve(Port& port, int inFd, int outFd);

}  // namespace axb
