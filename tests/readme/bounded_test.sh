#!/bin/sh
# bounded.js keeps the command's exit status and ends one that outlives its
# deadline with status 124 (a deadline of 0: the hang is ended at once).
#   bounded_test.sh
set -eu
bounded="$(dirname "$0")/bounded.js"
status=0
node "$bounded" 30 sh -c 'exit 3' || status=$?
[ "$status" -eq 3 ] || { echo "a command's own status came back as $status" >&2; exit 1; }
status=0
errors=$(node "$bounded" 0 node -e 'setInterval(() => {}, 1000)' 2>&1) || status=$?
[ "$status" -eq 124 ] || { echo "a hang ended with status $status, not 124" >&2; exit 1; }
case "$errors" in *"did not end within 0 s"*) ;; *) echo "no message for the hang: $errors" >&2; exit 1 ;; esac
echo "bounded.js keeps the status and ends a hang"
