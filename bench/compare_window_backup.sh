#!/usr/bin/env bash
# A full backup of the test host's 1 GiB disk into compressed QCOW2 by the main window's run
# path (off-screen, in process) against the engine's BackupVM, alternating; medians, the main
# thread's processor share during the wait, thread counts and load.
#   bench/compare_window_backup.sh [BYTES] [ROUNDS]   (BUILD_DIR, default build; BENCH_DIR for
#                                                      scratch, made when missing, default $TMPDIR)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
if [[ -n ${BENCH_DIR:-} ]]; then
  mkdir -p "$BENCH_DIR"
  export TMPDIR=$BENCH_DIR
fi
cmake --build "$build" --target bench_window_backup >/dev/null
exec "$build/bench/bench_window_backup" "${1:-1073741824}" "${2:-3}"
