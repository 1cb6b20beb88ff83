#!/bin/sh
# A program of the private desktop that cannot start makes the set-up fail by
# itself, saying which program it was and what it wrote on standard error,
# instead of waiting for it forever. A stand-in for the program comes first
# (PATH for Xvfb, openbox and xterm; PYTHONPATH for the GTK test window's
# GObject bindings): it writes one line on standard error, then exits at once
# or hangs without ever showing a window.
#   cannot_start.sh SOURCE_DIR DESKTOP_TESTS TARGET PROGRAM MODE
# TARGET: script (scripts/private-desktop) or tests (the desktop tests);
# PROGRAM: Xvfb, openbox, xterm or gtk; MODE: exits or hangs.
set -u
source=$1 tests=$2 target=$3 program=$4 mode=$5
stand=$(mktemp -d)
trap 'rm -rf "$stand"' EXIT
mkdir "$stand/bin" "$stand/python"
# Its line names no program: the name must come from the set-up.
line="cannot start here (a stand-in that $mode)"
if [ "$program" = gtk ]; then
    name=gtk_window.py
    mkdir "$stand/python/gi"
    cat >"$stand/python/gi/__init__.py" <<EOF
# Enough PyGObject for the check that GTK is there; the GTK test window
# itself cannot start.
import os
import signal
import sys


def require_version(*_):
    pass


if os.path.basename(sys.argv[0]) == "gtk_window.py":
    sys.stderr.write("$line\n")
    sys.stderr.flush()
    if "$mode" == "hangs":
        signal.pause()
    sys.exit(3)
EOF
else
    name=$program
    if [ "$mode" = hangs ]; then ending='exec sleep 3600'; else ending='exit 3'; fi
    printf '#!/bin/sh\necho "%s" >&2\n%s\n' "$line" "$ending" >"$stand/bin/$program"
    chmod +x "$stand/bin/$program"
fi

# A hanging program waits for the deadline: a short one here. The bound of
# `timeout` only keeps a set-up that would wait forever from holding the run.
export AXBRIDGE_DESKTOP_DEADLINE=3
export PATH="$stand/bin:$PATH"
export PYTHONPATH="$stand/python"
out="$stand/out"
if [ "$target" = script ]; then
    timeout -k 5 60 sh "$source/scripts/private-session" sh "$source/scripts/private-desktop" true >"$out" 2>&1
else
    timeout -k 5 60 sh "$source/scripts/private-session" "$tests" \
        --gtest_filter=Desktop.DisplaysGiveTheScreenAndItsWorkArea >"$out" 2>&1
fi
status=$?
failed=0
say() { echo "$target with $program that $mode: $1"; failed=1; }
[ "$status" -eq 124 ] || [ "$status" -eq 137 ] && say "still waiting after 60 s"
[ "$status" -eq 0 ] && say "set-up did not fail"
grep -q "$name" "$out" || say "no word of $name"
grep -qF "$line" "$out" || say "not what it wrote on standard error"
if [ "$failed" -ne 0 ]; then
    echo "status $status; the output:"
    cat "$out"
    exit 1
fi
grep -F "$name" "$out" | head -3
echo "$target with $program that $mode: set-up failed (status $status) naming it, with its standard error"
