#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/port.hpp"

namespace axb {

// The entry point's work: creates the process state with the application
// table in force, answers request lines from inFd on outFd until input ends
// (or a stop signal), then runs the shutdown restoration. With a journal
// path, the records of the fits are kept there too, and what it holds at
// start is recovered first. Returns the exit status: 0, or 2 when the start
// failed (a line on standard error says why).
int serve(Port& port, std::map<std::string, std::string, std::less<>> apps, int inFd, int outFd,
          const std::string& journal = {});

// Only the recovery from the journal at the path: 0 when done (or there was
// none), 2 when it was refused.
int recover(Port& port, std::map<std::string, std::string, std::less<>> apps, const std::string& journal);

}  // namespace axb
