#!/usr/bin/env bash
# The main job: builds the package and runs the demo exchange (demo/exchange.sh): the sample
# board in demo/board calls citnode, a simulated Citadel node on 127.0.0.1, through the
# emulated Hayes modem, and both sides show what happened. Everything runs in demo/run. The
# whole package is built, so that the install step of the README follows.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh plain
bin=$PWD/build/plain
PATH=$bin/netcall:$bin/tools/citnode:$bin/tools/roomdump:$PATH exec demo/exchange.sh demo/board "$PWD/demo/run"
