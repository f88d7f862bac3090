#!/usr/bin/env bash
# VMDK against qemu-img beyond what compare.sh measures, on the generated input (1 GiB by
# default): the compressed kinds (zlib's default level, as qemu uses) against
# "convert -o subformat=streamOptimized" with the output sizes, and the sparse and flat kinds
# with theirs. Each figure is the median of ROUNDS; the threads each side ran (ours: transform
# workers / threads at peak; qemu-img: threads at peak, with its default 8 coroutines) and the
# load at the end of each row are printed, as the figures mean little on a busy machine.
#   bench/compare_vmdk.sh [BYTES]   (BUILD_DIR, default build; BENCH_DIR, default /var/tmp;
#                                    ROUNDS, default and at least 3)
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-1073741824}
rounds=${ROUNDS:-3}
((rounds >= 3)) || rounds=3
build=${BUILD_DIR:-build}
# The machine may be shared: a build at three jobs.
cmake -S . -B "$build" -G Ninja >/dev/null && cmake --build "$build" -j3 >/dev/null
bench=$build/bench/bench_vmdk
# A scratch folder of its own below BENCH_DIR (made when missing): only that is removed.
work=$(mkdir -p "${BENCH_DIR:-/var/tmp}" && mktemp -d "${BENCH_DIR:-/var/tmp}/bgbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
input=$work/input.raw
"$bench" generate "$input" "$size"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Over the rounds of a benchmark or peer line (see BenchSupport.h): the medians of MB/s and
# synced MB/s, the most threads and the workers ("-" for a peer); the files of the last round
# stay in $work/$1 for sizing.
measure() {
  local dir=$work/$1; shift
  local all=() synced=() threads=() mbs s t w
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$dir"; mkdir -p "$dir"; sync
    read -r _ mbs _ s t w _ < <("$@")
    all+=("$mbs") synced+=("${s:-0}") threads+=("${t:-0}")
  done
  echo "$(median "${all[@]}") $(median "${synced[@]}") $(printf '%s\n' "${threads[@]}" | sort -g | tail -n 1) ${w:--}"
}
size_of() { du -b --apparent-size -s "$1" | cut -f1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "cores: $(nproc)  input: $size bytes  rounds: $rounds  load: $(cut -d' ' -f1-3 /proc/loadavg)"
# Our containers are on their medium when Close succeeds; qemu-img syncs nothing by default, so
# it is shown plain and with the fsync of its output counted ("qemu+sync"), with a speed-up
# against each.
printf '%-18s %8s %11s %6s %9s %9s %11s %5s %6s %6s %5s %6s\n' case "MB/s" "size" "w/thr" \
  "qemu MB/s" "qemu+sync" "qemu size" "q thr" speed "speed+" size load
row() {  # name format qemu-subformat
  local ours othr ow qemu qemus qthr
  read -r ours _ othr ow < <(measure ours "$bench" write "$2" "$input" "$work/ours/d.vmdk")
  read -r qemu qemus qthr _ < <(measure qemu "$bench" peer qemu -- qemu-img convert -f raw \
    -O vmdk -o "subformat=$3" "$input" "$work/qemu/d.vmdk")
  printf '%-18s %8s %11s %6s %9s %9s %11s %5s %6s %6s %5s %6s\n' "$1" "$ours" \
    "$(size_of "$work/ours")" "$ow/$othr" "$qemu" "$qemus" "$(size_of "$work/qemu")" "$qthr" \
    "$(ratio "$ours" "$qemu")" "$(ratio "$ours" "$qemus")" \
    "$(ratio "$(size_of "$work/ours")" "$(size_of "$work/qemu")")" "$(cut -d' ' -f1 /proc/loadavg)"
}
row "stream-optimized" vmdk-stream streamOptimized
row "compressed sparse" vmdk-compressed streamOptimized
row "sparse" vmdk-sparse monolithicSparse
row "split sparse" vmdk-split-sparse twoGbMaxExtentSparse
row "ESXi sparse" vmdk-esx-sparse monolithicSparse
row "flat" vmdk-flat monolithicFlat
row "VMFS flat" vmdk-vmfs monolithicFlat
row "split flat" vmdk-split-flat twoGbMaxExtentFlat

# Reading: qemu's images converted back to a raw file, ours through ReadCluster_x64.
printf '%-18s %8s %11s %6s %9s %9s %11s %5s %6s\n' read "MB/s" "" "thr" "qemu MB/s" "" "" \
  "q thr" speed
for sub in streamOptimized monolithicSparse; do
  qemu-img convert -f raw -O vmdk -o "subformat=$sub" "$input" "$work/r.vmdk"
  read -r ours _ othr _ < <(measure out "$bench" read "$work/r.vmdk" "$work/out/r.raw")
  read -r qemu _ qthr _ < <(measure out "$bench" peer qemu -- qemu-img convert -f vmdk -O raw \
    "$work/r.vmdk" "$work/out/r.raw")
  # The peer runner counts the bytes of its input file: scale to the disk size, as ours counts.
  qemu=$(awk -v m="$qemu" -v d="$size" -v f="$(size_of "$work/r.vmdk")" 'BEGIN { printf "%.1f", m * d / f }')
  printf '%-18s %8s %11s %6s %9s %9s %11s %5s %6s %6s\n' "$sub" "$ours" "" "$othr" "$qemu" "" "" \
    "$qthr" "$(ratio "$ours" "$qemu")" "$(cut -d' ' -f1 /proc/loadavg)"
  rm -f "$work/r.vmdk"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
