#!/usr/bin/env bash
# Runs the system on this machine against the emulated Shtrih-M register:
# installs what is missing, builds, starts the register emulator and the
# supervisor Nordel.GUI, whose keeper starts the core (with the Shtrih-M
# plug-in on the emulator's port). Without a display the supervisor runs
# offscreen. Ctrl-C stops everything.
#
# The run folder holds the two programs' working folders side by side, as
# an installation does: Nordel.GUI/ (nordel.gui.ini) and Nordel.CORE/
# (nordel.core.cfg.xml and links to the built core and its plug-ins), so
# that the supervisor finds its core at ../Nordel.CORE/Nordel.CORE.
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

gui_dir="$run/Nordel.GUI"
core_dir="$run/Nordel.CORE"
mkdir -p "$gui_dir" "$core_dir" "$run/tasks" "$run/tmp"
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

# --- The core's folder ------------------------------------------------------
write_file "$core_dir/nordel.core.cfg.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Brenmor tcpPort="$port" listenAddress="127.0.0.1">
    <connection pluginLibrary="plugin_shtrih_brenmor.dll" portName="$tty_link" boudrate="$baud" password="58"/>
</Brenmor>
EOF
for file in Nordel.CORE libplugin_shtrih_brenmor.so libplugin_atol54_brenmor.so bins; do
    if [ -e "$build/bin/$file" ]; then
        ln -sfn "$build/bin/$file" "$core_dir/$file"
    fi
done

# --- The supervisor ---------------------------------------------------------
write_file "$gui_dir/nordel.gui.ini" <<EOF
[Connect]
isUseKkm=true
host=127.0.0.1
port=$port
path=$run/tasks
EOF
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
(cd "$gui_dir" && TMPDIR="$run/tmp" exec "$build/bin/Nordel.GUI" isDebug) > "$run/gui.log" 2>&1 &
pids+=($!)
core_up=no
for _ in $(seq 300); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        core_up=yes
        break
    fi
    sleep 0.1
done
if [ "$core_up" = yes ]; then
    core_note="127.0.0.1:$port, started by the supervisor"
else
    core_note="not answering on 127.0.0.1:$port yet; see $run/gui.log"
fi

cat <<EOF

Nordel runs against the emulated register ($(sed -n 's/^READY //p' "$emulator_out") at $baud baud).
  supervisor: $gui_dir, log $run/gui.log (the core's lines included)
  core:       $core_note
  register:   byte log $run/emulator.log
  tasks:      $run/tasks
  The administrator password is [Connect] pswd of nordel.gui.ini (7315 unless set).

Drop a task file (prints one line):
  printf 'p;Hello from a task file;\n' > $run/tasks/hello.txt

See what the register printed:
  $python -c 'import socket; s = socket.socket(socket.AF_UNIX); s.connect("$run/emulator.sock"); s.sendall(b"paper\n"); print(s.makefile(encoding="utf-8").readline())'

Press Ctrl-C to stop.
EOF

# Ends when any of the programs ends, or on Ctrl-C.
wait -n "${pids[@]}" || true
