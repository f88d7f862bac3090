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
# Medians over the rounds of a command printing "NAME MB/s KiB [MB/s-with-sync]": the MB/s and
# the synced MB/s (0 when not printed); the files of the last round stay in $work/$1 for sizing.
measure() {
  local dir=$work/$1; shift
  local all=() synced=() mbs s
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$dir"; mkdir -p "$dir"; sync
    read -r _ mbs _ s < <("$@")
    all+=("$mbs") synced+=("${s:-0}")
  done
  echo "$(median "${all[@]}") $(median "${synced[@]}")"
}
size_of() { du -b --apparent-size -s "$1" | cut -f1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "cores: $(nproc)  input: $size bytes  rounds: $rounds  load: $(cut -d' ' -f1-3 /proc/loadavg)"
# Our containers are on their medium when Close succeeds; qemu-img syncs nothing by default, so
# it is shown plain and with the fsync of its output counted ("qemu+sync"), with a speed-up
# against each.
printf '%-18s %8s %11s %9s %9s %11s %6s %6s %5s\n' case "MB/s" "size" "qemu MB/s" "qemu+sync" \
  "qemu size" speed "speed+" size
row() {  # name format qemu-subformat
  local ours qemu qemus
  read -r ours _ < <(measure ours "$bench" write "$2" "$input" "$work/ours/d.vmdk")
  read -r qemu qemus < <(measure qemu "$bench" peer qemu -- qemu-img convert -f raw -O vmdk \
    -o "subformat=$3" "$input" "$work/qemu/d.vmdk")
  printf '%-18s %8s %11s %9s %9s %11s %6s %6s %5s\n' "$1" "$ours" "$(size_of "$work/ours")" \
    "$qemu" "$qemus" "$(size_of "$work/qemu")" "$(ratio "$ours" "$qemu")" \
    "$(ratio "$ours" "$qemus")" "$(ratio "$(size_of "$work/ours")" "$(size_of "$work/qemu")")"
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
printf '%-18s %8s %11s %9s %9s %11s %6s\n' read "MB/s" "" "qemu MB/s" "" "" speed
for sub in streamOptimized monolithicSparse; do
  qemu-img convert -f raw -O vmdk -o "subformat=$sub" "$input" "$work/r.vmdk"
  read -r ours _ < <(measure out "$bench" read "$work/r.vmdk" "$work/out/r.raw")
  read -r qemu _ < <(measure out "$bench" peer qemu -- qemu-img convert -f vmdk -O raw \
    "$work/r.vmdk" "$work/out/r.raw")
  # The peer runner counts the bytes of its input file: scale to the disk size, as ours counts.
  qemu=$(awk -v m="$qemu" -v d="$size" -v f="$(size_of "$work/r.vmdk")" 'BEGIN { printf "%.1f", m * d / f }')
  printf '%-18s %8s %11s %9s %9s %11s %6s\n' "$sub" "$ours" "" "$qemu" "" "" \
    "$(ratio "$ours" "$qemu")"
  rm -f "$work/r.vmdk"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
