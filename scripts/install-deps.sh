#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the suite.
# Runs as root (apt-get); does nothing when every package is already there.
set -euo pipefail
packages=(g++ cmake make libeigen3-dev libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
