#!/usr/bin/env bash
# Full VM backups from the test host (compressed QCOW2, stream-optimized VMDK) against qemu-img
# convert of the same data, and an incremental backup after 5% scattered change; medians.
#   bench/compare_backup.sh [BYTES] [ROUNDS]   (BUILD_DIR, default build; BENCH_DIR for
#                                               scratch, made when missing, default $TMPDIR)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
# The benchmark and its test host keep their scratch folders below TMPDIR and remove them.
if [[ -n ${BENCH_DIR:-} ]]; then
  mkdir -p "$BENCH_DIR"
  export TMPDIR=$BENCH_DIR
fi
cmake --build "$build" --target bench_backup >/dev/null
exec "$build/bench/bench_backup" "${1:-1073741824}" "${2:-3}"
