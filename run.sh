#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
prog="${BUILD_DIR:-build}/app/BrontavexG2"
if [[ -x "$prog" ]]; then
  exec "$prog" "$@"
fi
echo "Built all libraries and tests; the program itself is not part of the build yet."
