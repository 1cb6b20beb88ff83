#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/port.hpp"

namespace axb {

// The entry point's work: creates the process state with the application
// table in force, answers request lines from inFd on outFd until input ends
// (or a stop signal), then runs the shutdown restoration. Returns the exit
// status, always 0.
int serve(Port& port, std::map<std::string, std::string, std::less<>> apps, int inFd, int outFd);

}  // namespace axb
