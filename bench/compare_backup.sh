#!/usr/bin/env bash
# Full VM backups from the test host (compressed QCOW2, stream-optimized VMDK) against qemu-img
# convert of the same data, and an incremental backup after 5% scattered change; medians.
#   bench/compare_backup.sh [BYTES] [ROUNDS]   (BUILD_DIR, default build; BENCH_DIR for
#                                               scratch, made when missing, default $TMPDIR)
set -euo pipefail
# shellcheck source=bench/bench_program.sh
source "$(dirname "$0")/bench_program.sh"
run_bench_program bench_backup "$@"
