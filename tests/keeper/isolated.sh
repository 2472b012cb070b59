#!/bin/sh
# Runs a test in a process namespace of its own where the system allows it
# (as root), so that ending programs by name reaches only the test's own
# programs and never another test's core; elsewhere it runs as it is. When
# the test is ended from outside (a time-out), everything it started ends
# with it.
if unshare --pid --fork --kill-child --mount-proc true 2>/dev/null; then
    exec unshare --pid --fork --kill-child --mount-proc "$@"
fi
exec "$@"
