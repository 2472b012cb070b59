#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build=${NORDEL_BUILD_DIR:-$top/build}
export QT_QPA_PLATFORM=offscreen
# The tests make their task folders and keys under the user's folders: give
# them a home of their own so that a run leaves the real one untouched.
test_home="$build/test-home"
rm -rf "$test_home" && mkdir -p "$test_home"
HOME="$test_home" XDG_CONFIG_HOME="$test_home/.config" \
    ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
