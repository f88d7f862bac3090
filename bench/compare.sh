#!/usr/bin/env bash
# Writes one generated input (1 GiB by default, 64 KiB clusters: 40% random, 30% text-like,
# 30% zero) into every container format we build and converts it with qemu-img in the same run;
# prints MB/s, peak memory and our speed relative to qemu-img.
#   bench/compare.sh [BYTES]      (BUILD_DIR, default build; BENCH_DIR, default a temp folder;
#                                  ROUNDS, default 3: each figure is the best of its rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-1073741824}
rounds=${ROUNDS:-3}
build=${BUILD_DIR:-build}
scripts/build.sh >/dev/null
bench=$build/bench/bench_containers
work=${BENCH_DIR:-$(mktemp -d /var/tmp/bgbench.XXXXXX)}
trap 'rm -rf "$work"' EXIT
input=$work/input.raw
"$bench" generate "$input" "$size"

echo "cores: $(nproc)  input: $size bytes"
printf '%-14s %10s %12s %10s %12s %7s\n' format "MB/s" "peak KiB" "qemu MB/s" "qemu KiB" ratio
# Programs built on BenchMain (BenchSupport.h): each lists its formats as
# FORMAT|qemu-img convert options and writes one with "write".
for name in bench_containers bench_vmdk; do
  prog=$build/bench/$name
  while IFS='|' read -r fmt opts; do
    [[ -n $fmt ]] || continue
    ours=0 ours_kib=0 qemu=0 qemu_kib=0
    for ((r = 0; r < rounds; r++)); do
      sync
      read -r _ mbs kib < <("$prog" write "$fmt" "$input" "$work/out.$fmt" </dev/null)
      rm -f "$work"/out.*
      ours=$(awk -v a="$ours" -v b="$mbs" 'BEGIN { print (b > a ? b : a) }')
      ours_kib=$(( kib > ours_kib ? kib : ours_kib ))
      sync
      # shellcheck disable=SC2086
      read -r _ mbs kib < <("$bench" peer qemu -- qemu-img convert -f raw $opts "$input" "$work/q.$fmt" </dev/null)
      rm -f "$work"/q.*
      qemu=$(awk -v a="$qemu" -v b="$mbs" 'BEGIN { print (b > a ? b : a) }')
      qemu_kib=$(( kib > qemu_kib ? kib : qemu_kib ))
    done
    ratio=$(awk -v a="$ours" -v b="$qemu" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-14s %10s %12s %10s %12s %7s\n' "$fmt" "$ours" "$ours_kib" "$qemu" "$qemu_kib" "$ratio"
  done < <("$prog" formats </dev/null)
done
