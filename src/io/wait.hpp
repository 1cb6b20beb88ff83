#pragma once

namespace axb {

enum class Direction { read, write };
enum class Waited { ready, stopped, failed };

// Waits until fd can be read (or written) without blocking, or until a stop
// signal arrives. Takes any descriptor number. `ready` also stands for an end
// of input or an error, which the next read or write reports.
Waited waitFor(int fd, Direction direction);

// Whether fd can be read (or written) at once, stop signal or not; as with
// waitFor, an end of input or an error counts as ready.
bool readyNow(int fd, Direction direction);

// Whether waitFor can serve this descriptor: on macOS a terminal needs
// select, and select takes no descriptor at or above FD_SETSIZE.
bool canWaitFor(int fd);

}  // namespace axb
