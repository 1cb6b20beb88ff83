#pragma once

// Waits of the desktop tests on the private desktop's programs, each with a
// deadline, and what to say about a program that did not come up.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace axb::test {

// How long any wait of the desktop tests lasts at most, in seconds: a program
// coming up, a line it answers. AXBRIDGE_DESKTOP_DEADLINE, else a time that
// is generous on a loaded machine.
double deadline();

// A program of the private desktop and the title of its window (none for the
// window manager).
struct Program {
    std::string title;
    const Process* process = nullptr;
};

// What a program that did not come up tells: its command, whether it still
// runs or how it ended, and what it wrote on standard error.
std::string report(const Process& process);

// The next line the program writes on standard output, within `seconds`;
// nothing when none comes. A program that closes its output instead is
// given the rest of the time to exit, so that its report tells how it ended.
std::optional<std::string> awaitLine(Process& process, double seconds);

// Waits until the window manager of the display in DISPLAY speaks EWMH and
// manages at least `clients` windows. Empty when it does; otherwise what did
// not happen, at once when one of `programs` exits, else once `seconds` have
// passed, with the report of each program whose window is not managed.
std::string awaitManaged(std::size_t clients, const std::vector<Program>& programs, double seconds);

// Waits until the window manager manages `count` windows titled `title` (a
// client may set its title after its window is mapped). Empty when it does;
// otherwise what did not happen, at once when `program` exits.
std::string awaitTitled(const std::string& title, std::size_t count, const Program& program, double seconds);

// Waits until a window manager's frame holds the window titled `title`:
// one that speaks no EWMH shows itself so. Empty when it does; otherwise what
// did not happen, at once when one of `programs` exits.
std::string awaitFramed(const std::string& title, const std::vector<Program>& programs, double seconds);

// Waits until `holds` is true, trying it again on each notification of the X
// server about `window` (its configuration, mapping and properties, and those
// of the windows that hold it) or about the root window's properties. Empty
// when it holds; otherwise that `what` did not happen within `seconds`.
std::string awaitWindow(std::uint32_t window, const std::function<bool()>& holds, const std::string& what,
                        double seconds);

}  // namespace axb::test
