#!/usr/bin/env bash
# Runs the system on this machine against the emulated Shtrih-M register:
# installs what is missing, builds, starts the register emulator, the core
# (with the Shtrih-M plug-in on the emulator's port, in debug mode) and the
# task engine serving a task folder. Ctrl-C stops everything.
#
# Environment:
#   NORDEL_BUILD_DIR  build folder (default: build/ at the top of the tree)
#   NORDEL_RUN_DIR    run folder (default: run/ in the build folder)
#   NORDEL_PORT       the core's TCP port (default 20000)
#   NORDEL_BAUD       the emulated register's speed (default 115200)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${NORDEL_BUILD_DIR:-$top/build}
run=${NORDEL_RUN_DIR:-$build/run}
port=${NORDEL_PORT:-20000}
baud=${NORDEL_BAUD:-115200}
python=/usr/bin/python3

"$top/scripts/install-deps.sh"
NORDEL_BUILD_DIR="$build" "$top/scripts/build.sh"

mkdir -p "$run/core" "$run/engine" "$run/tasks" "$run/tmp"
tty_link="$run/ttyKKM"
emulator_out="$run/emulator.out"
pids=()

stop_all() {
    trap - INT TERM EXIT
    echo
    echo "Stopping..."
    # The programs this script started, newest first.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[$i]}" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap stop_all INT TERM EXIT

# Writes a file under its final name only once it is whole: the programs
# that read it never see half of it.
write_file() {
    local target=$1
    cat > "$target.tmp"
    mv -f "$target.tmp" "$target"
}

# --- The register -----------------------------------------------------------
: > "$emulator_out"
"$python" "$top/tests/emulator/shtrih_emulator.py" \
    --link "$tty_link" --log "$run/emulator.log" --control "$run/emulator.sock" \
    --baud "$baud" > "$emulator_out" &
pids+=($!)
for _ in $(seq 100); do
    grep -q '^READY ' "$emulator_out" && break
    sleep 0.1
done
grep -q '^READY ' "$emulator_out" || { echo "The register emulator did not start." >&2; exit 1; }

# --- The core ---------------------------------------------------------------
write_file "$run/core/nordel.core.cfg.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Brenmor tcpPort="$port" listenAddress="127.0.0.1">
    <connection pluginLibrary="plugin_shtrih_brenmor.dll" portName="$tty_link" boudrate="$baud" password="58"/>
</Brenmor>
EOF
(cd "$run/core" && TMPDIR="$run/tmp" exec "$build/bin/Nordel.CORE" debug) > "$run/core.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do
    grep -q 'Сервер запущен в режиме' "$run/core.log" 2>/dev/null && break
    sleep 0.1
done
grep -q 'Сервер запущен в режиме' "$run/core.log" || { echo "The core did not start; see $run/core.log" >&2; exit 1; }

# --- The task engine --------------------------------------------------------
engine="$build/bin/nordel-engine"
if [ -x "$engine" ]; then
    write_file "$run/engine/nordel.gui.ini" <<EOF
[Connect]
isUseKkm=true
host=127.0.0.1
port=$port
path=$run/tasks
EOF
    (cd "$run/engine" && TMPDIR="$run/tmp" exec "$engine") > "$run/engine.log" 2>&1 &
    pids+=($!)
    engine_note="The task engine serves $run/tasks (log: $run/engine.log)."
else
    engine_note="The task engine was not built; only the core runs."
fi

cat <<EOF

Nordel runs against the emulated register ($(sed -n 's/^READY //p' "$emulator_out") at $baud baud).
  core:      127.0.0.1:$port, log $run/core.log
  register:  byte log $run/emulator.log
  $engine_note

Send a request (a beep):
  $python -c 'import socket; s = socket.create_connection(("127.0.0.1", $port)); s.sendall(b"<ControlProtocol messageType=\"request\"><Beep/></ControlProtocol>"); print(s.makefile(encoding="utf-8").read())'

Drop a task file (prints one line):
  printf 'p;Hello from a task file;\n' > $run/tasks/hello.txt

See what the register printed:
  $python -c 'import socket; s = socket.socket(socket.AF_UNIX); s.connect("$run/emulator.sock"); s.sendall(b"paper\n"); print(s.makefile(encoding="utf-8").readline())'

Press Ctrl-C to stop.
EOF

# Ends when any of the programs ends, or on Ctrl-C.
wait -n "${pids[@]}" || true
