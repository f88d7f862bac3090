#!/usr/bin/env bash
# The settings wizard's page 1 over a vCenter test host with many VMs: inventory load, re-apply
# of a job selecting every VM, both tree shapes, and the dialog's login and type switch; wall
# and processor time, medians of the rounds.
#   bench/compare_settings_tree.sh [VMS] [ROUNDS]   (BUILD_DIR, default build; default 5000 VMs, 3 rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake --build "$build" --target bench_settings_tree >/dev/null
exec "$build/bench/bench_settings_tree" "${1:-5000}" "${2:-3}"
