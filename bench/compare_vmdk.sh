#!/usr/bin/env bash
# VMDK against qemu-img beyond what compare.sh measures, on the generated input (1 GiB by
# default): the compressed kinds (zlib's default level, as qemu uses) against
# "convert -o subformat=streamOptimized" with the output sizes, and the sparse and flat kinds
# with theirs. Each figure is the median of ROUNDS; the load average is printed before and
# after, as the figures mean little on a busy machine.
#   bench/compare_vmdk.sh [BYTES]   (BUILD_DIR, default build; BENCH_DIR, default a temp folder;
#                                    ROUNDS, default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-1073741824}
rounds=${ROUNDS:-3}
build=${BUILD_DIR:-build}
# The machine may be shared: a build at three jobs.
cmake -S . -B "$build" -G Ninja >/dev/null && cmake --build "$build" -j3 >/dev/null
bench=$build/bench/bench_vmdk
work=${BENCH_DIR:-$(mktemp -d /var/tmp/bgbench.XXXXXX)}
trap 'rm -rf "$work"' EXIT
input=$work/input.raw
"$bench" generate "$input" "$size"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Median MB/s of a command printing "NAME MB/s KiB" over the rounds; the files of the last round
# stay in $work/$1 for sizing.
measure() {
  local dir=$work/$1; shift
  local all=() mbs
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$dir"; mkdir -p "$dir"; sync
    read -r _ mbs _ < <("$@")
    all+=("$mbs")
  done
  median "${all[@]}"
}
size_of() { du -b --apparent-size -s "$1" | cut -f1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "cores: $(nproc)  input: $size bytes  rounds: $rounds  load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-20s %10s %12s %10s %12s %7s %7s\n' case "MB/s" "size" "qemu MB/s" "qemu size" speed size
row() {  # name format qemu-subformat
  local ours qemu
  ours=$(measure ours "$bench" write "$2" "$input" "$work/ours/d.vmdk")
  qemu=$(measure qemu "$bench" peer qemu -- qemu-img convert -f raw -O vmdk -o "subformat=$3" \
    "$input" "$work/qemu/d.vmdk")
  printf '%-20s %10s %12s %10s %12s %7s %7s\n' "$1" "$ours" "$(size_of "$work/ours")" "$qemu" \
    "$(size_of "$work/qemu")" "$(ratio "$ours" "$qemu")" \
    "$(ratio "$(size_of "$work/ours")" "$(size_of "$work/qemu")")"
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
printf '%-20s %10s %12s %10s %12s %7s\n' read "MB/s" "" "qemu MB/s" "" speed
for sub in streamOptimized monolithicSparse; do
  qemu-img convert -f raw -O vmdk -o "subformat=$sub" "$input" "$work/r.vmdk"
  ours=$(measure out "$bench" read "$work/r.vmdk" "$work/out/r.raw")
  qemu=$(measure out "$bench" peer qemu -- qemu-img convert -f vmdk -O raw "$work/r.vmdk" \
    "$work/out/r.raw")
  # The peer runner counts the bytes of its input file: scale to the disk size, as ours counts.
  qemu=$(awk -v m="$qemu" -v d="$size" -v f="$(size_of "$work/r.vmdk")" 'BEGIN { printf "%.1f", m * d / f }')
  printf '%-20s %10s %12s %10s %12s %7s\n' "$sub" "$ours" "" "$qemu" "" "$(ratio "$ours" "$qemu")"
  rm -f "$work/r.vmdk"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
