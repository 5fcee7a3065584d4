#!/usr/bin/env bash
# Installs what building, testing and the demo need, from Debian's packages, when missing.
set -euo pipefail
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libzip-dev zip lrzsz tmux clang
          libclang-rt-14-dev libbenchmark-dev python3 strace time valgrind telnet
          mandoc groff-base man-db systemd dpkg-dev file)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
