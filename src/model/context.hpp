#pragma once

#include "model/state.hpp"
#include "platform/port.hpp"

namespace axb {

// What every handler works with: the desktop and the process state.
struct Context {
    Port& port;
    State& state;
};

}  // namespace axb
