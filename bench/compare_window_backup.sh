#!/usr/bin/env bash
# A full backup of the test host's 1 GiB disk into compressed QCOW2 by the main window's run
# path (off-screen, in process) against the engine's BackupVM, alternating; medians, the main
# thread's processor share during the wait, thread counts and load.
#   bench/compare_window_backup.sh [BYTES] [ROUNDS]   (BUILD_DIR, default build; BENCH_DIR for
#                                                      scratch, made when missing, default $TMPDIR)
set -euo pipefail
# shellcheck source=bench/bench_program.sh
source "$(dirname "$0")/bench_program.sh"
run_bench_program bench_window_backup "$@"
