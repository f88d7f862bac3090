#!/usr/bin/env bash
# Installs what is missing, builds the program and what its demo needs (the "demo" target; the
# tests are test.sh's), and runs the demo (scripts/demo.sh): an unattended backup of a test-host
# VM. Given arguments, starts the program with them instead (./run.sh job.dbw -cB).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh --target demo
if [[ $# -gt 0 ]]; then
  exec "${BUILD_DIR:-build}/window/BrontavexG2" "$@"
fi
exec scripts/demo.sh
