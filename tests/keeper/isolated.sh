#!/bin/sh
# Runs a test in a process namespace of its own where the system allows it
# (as root), so that ending programs by name reaches only the test's own
# programs and never another test's core; elsewhere it runs as it is.
if unshare --pid --fork --mount-proc true 2>/dev/null; then
    exec unshare --pid --fork --mount-proc "$@"
fi
exec "$@"
