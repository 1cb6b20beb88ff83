#pragma once

namespace axb::atspi {

// What GLib and libatspi have to say (their log, g_printerr and g_print) goes
// to standard error without ever waiting there: a line the descriptor does
// not take at once is dropped, and each distinct message is said once. A
// host that never reads axbridge's standard error cannot stop it, and
// nothing the libraries print reaches standard output, where the answers go.
// Takes effect once per process; call it before the first call into them.
void routeLibraryMessages();

}  // namespace axb::atspi
