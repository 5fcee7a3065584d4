#!/usr/bin/env bash
# package.sh: builds the package in release mode and makes its Debian package with CPack:
# build/release/velmora-net_VERSION_ARCH.deb (install it with apt-get install ./FILE.deb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
cd build/release
cpack -G DEB
