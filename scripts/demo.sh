#!/usr/bin/env bash
# The main job: builds the package and runs netcall in debug mode on the sample board in demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh plain
rm -rf demo/run && mkdir -p demo/run && cp -r demo/board/. demo/run/
cd demo/run
exec ../../build/plain/netcall/netcall 1 2400 -d
