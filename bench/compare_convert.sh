#!/usr/bin/env bash
# Conversion of a stored chain against qemu-img convert, on a chain our writer makes from the
# generated input (1 GiB by default): a compressed QCOW2 full backup and an incremental one
# rewriting a tenth of its clusters. The chain goes to a raw image and to a monolithic sparse
# VMDK; qemu-img converts the same chain with "-O raw" and "-O vmdk -o subformat=monolithicSparse".
# The outputs are compared first (qemu-img compare), then each figure is the median of ROUNDS,
# in MB/s of the disk's size. Our outputs are on their medium when the conversion ends; qemu's
# are shown plain and with the fsync of its output ("+sync"). Load at each row's end.
#   bench/compare_convert.sh [BYTES]   (BUILD_DIR, default build; BENCH_DIR, default
#                                       /var/tmp; ROUNDS, default and at least 3)
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-1073741824}
rounds=${ROUNDS:-3}
((rounds >= 3)) || rounds=3
build=${BUILD_DIR:-build}
# The machine may be shared: a build at three jobs.
cmake -S . -B "$build" -G Ninja >/dev/null && cmake --build "$build" -j3 --target bench_convert >/dev/null
bench=$build/bench/bench_convert
# A scratch folder of its own below BENCH_DIR (made when missing): only that is removed.
work=$(mkdir -p "${BENCH_DIR:-/var/tmp}" && mktemp -d "${BENCH_DIR:-/var/tmp}/bgbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bench" chain "$work" "$size"
rm -f "$work/input.raw"
top=$work/incr.qcow2

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
load() { cut -d' ' -f1 /proc/loadavg; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# The peer runner counts the bytes of its input file (the chain's top): scale to the disk size.
scale() { awk -v m="$1" -v d="$size" -v f="$(stat -c %s "$top")" 'BEGIN { printf "%.1f", m * d / f }'; }

echo "cores: $(nproc)  disk: $size bytes  chain: $(stat -c %s "$work/full.qcow2") +" \
  "$(stat -c %s "$top") bytes  rounds: $rounds  load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %9s %9s %9s %10s %7s %7s %6s\n' format ours qemu "qemu+sync" "peak KiB" speed speed+ load
for fmt in raw vmdk; do
  qemu_opts=(-O raw)
  [[ $fmt == vmdk ]] && qemu_opts=(-O vmdk -o subformat=monolithicSparse)
  ours_out=$work/ours.$fmt qemu_out=$work/qemu.$fmt
  "$bench" convert "$fmt" "$top" "$ours_out" >/dev/null
  qemu-img convert -f qcow2 "${qemu_opts[@]}" "$top" "$qemu_out"
  if ! qemu-img compare -f "$fmt" -F "$fmt" "$ours_out" "$qemu_out" >/dev/null; then
    echo "$fmt: outputs differ" >&2
    exit 1
  fi
  ours=() peak=() q=() qs=()
  for ((r = 0; r < rounds; r++)); do
    rm -f "$ours_out"; sync
    read -r _ mbs kib _ < <("$bench" convert "$fmt" "$top" "$ours_out")
    ours+=("$mbs") peak+=("$kib")
    rm -f "$qemu_out"; sync
    read -r _ mbs _ s _ < <("$bench" peer qemu -- qemu-img convert -f qcow2 "${qemu_opts[@]}" "$top" "$qemu_out")
    q+=("$(scale "$mbs")") qs+=("$(scale "$s")")
  done
  o=$(median "${ours[@]}") qm=$(median "${q[@]}") qsm=$(median "${qs[@]}")
  printf '%-8s %9s %9s %9s %10s %7s %7s %6s\n' "$fmt" "$o" "$qm" "$qsm" "$(median "${peak[@]}")" \
    "$(ratio "$o" "$qm")" "$(ratio "$o" "$qsm")" "$(load)"
  rm -f "$ours_out" "$qemu_out"
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
