#pragma once

namespace axb {

// Whether the process has room to run at all. The C++ runtime sets aside a
// reserve for throwing std::bad_alloc before main; under a limit so tight that
// it could not, the first failed allocation aborts instead of throwing. Such a
// limit leaves less free than this check asks for, so an entry point that
// passes it can answer every later shortage with an error.
bool memoryToStart();

}  // namespace axb
