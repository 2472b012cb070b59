#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the run need,
# but only those that are missing, so that a second run costs nothing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5sql5-sqlite
    qttools5-dev qttools5-dev-tools
    libssl-dev openssl libcurl4-openssl-dev
    python3 python3-pyftpdlib
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
