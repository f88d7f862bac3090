#!/usr/bin/env bash
# Writes one generated input (1 GiB by default, 64 KiB clusters: 40% random, 30% text-like,
# 30% zero) into every container format the benchmark programs list and converts it with
# qemu-img convert in the same run, the two sides taking turns round by round; prints MB/s, peak
# memory, the threads each side ran (ours: transform workers / threads at peak; qemu-img:
# threads at peak, with its 8 coroutines, -m, unless the options say otherwise), the median
# cores each side kept busy (processor time / wall time in 100 ms windows), our speed relative
# to qemu-img and the load at the row's end.
#   bench/compare.sh [BYTES]   (BUILD_DIR, default build; BENCH_DIR, default /var/tmp;
#                               ROUNDS, default and at least 3: each figure is the median of its
#                               rounds; ONLY, a regular expression: only the formats it matches;
#                               CPUS, a taskset list such as 0,1: both sides run on those
#                               processors only)
# Our containers are on their medium when Close succeeds. qemu-img does not sync every output
# (raw files stay in the page cache), so it is shown both plain and with the fsync of its
# output counted ("qemu+sync"); the ratio is taken against the synced figure, like for like.
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-1073741824}
rounds=${ROUNDS:-3}
((rounds >= 3)) || rounds=3
only=${ONLY:-}
build=${BUILD_DIR:-build}
pin=()
[[ -n ${CPUS:-} ]] && pin=(taskset -c "$CPUS")
scripts/build.sh >/dev/null
# A scratch folder of its own below BENCH_DIR (made when missing): only that is removed.
work=$(mkdir -p "${BENCH_DIR:-/var/tmp}" && mktemp -d "${BENCH_DIR:-/var/tmp}/bgbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
input=$work/input.raw
"$build/bench/bench_containers" generate "$input" "$size"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
max() { printf '%s\n' "$@" | sort -g | tail -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "cores: $(nproc)${CPUS:+ (both sides on processors $CPUS)}  input: $size bytes  rounds: $rounds (medians)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-18s %9s %10s %7s %5s %10s %10s %10s %7s %5s %7s %6s\n' format "MB/s" "peak KiB" "w/thr" \
  cores "qemu+sync" "qemu MB/s" "qemu KiB" "q thr" "q cor" ratio load
# Only programs built on BenchMain (BenchSupport.h) answer "formats" with lines of
# FORMAT|qemu-img convert options; the others (the SFTP benchmark) take other arguments.
for src in bench/bench_*.cpp; do
  grep -q 'BenchMain(' "$src" || continue
  prog=$build/bench/$(basename "$src" .cpp)
  [[ -x $prog ]] || continue
  while IFS= read -r line; do
    [[ $line =~ ^([A-Za-z0-9._-]+)\|(-O .*)$ ]] || continue
    fmt=${BASH_REMATCH[1]} opts=${BASH_REMATCH[2]}
    [[ -z $only || $fmt =~ $only ]] || continue
    ours=() ours_kib=() ours_thr=() ours_cores=() workers= qemu=() qemu_sync=() qemu_kib=()
    qemu_thr=() qemu_cores=() failed=
    for ((r = 0; r < rounds; r++)); do
      sync
      if ! read -r _ mbs kib _ thr workers _ _ cores < <("${pin[@]}" "$prog" write "$fmt" "$input" \
        "$work/out.$fmt" </dev/null); then
        failed=ours; break
      fi
      rm -f "$work"/out.*
      ours+=("$mbs") ours_kib+=("$kib") ours_thr+=("$thr") ours_cores+=("$cores")
      sync
      # shellcheck disable=SC2086
      if ! read -r _ mbs kib synced thr cores < <("${pin[@]}" "$prog" peer qemu -- qemu-img convert \
        -f raw $opts "$input" "$work/q.$fmt" </dev/null); then
        failed=qemu-img; break
      fi
      rm -f "$work"/q.*
      qemu+=("$mbs") qemu_sync+=("$synced") qemu_kib+=("$kib") qemu_thr+=("$thr")
      qemu_cores+=("$cores")
    done
    rm -f "$work"/out.* "$work"/q.*
    if [[ -n $failed ]]; then
      printf '%-18s %s failed (see above)\n' "$fmt" "$failed"
      continue
    fi
    o=$(median "${ours[@]}") q=$(median "${qemu[@]}") qs=$(median "${qemu_sync[@]}")
    printf '%-18s %9s %10s %7s %5s %10s %10s %10s %7s %5s %7s %6s\n' "$fmt" "$o" \
      "$(max "${ours_kib[@]}")" "$workers/$(max "${ours_thr[@]}")" "$(median "${ours_cores[@]}")" \
      "$qs" "$q" "$(max "${qemu_kib[@]}")" "$(max "${qemu_thr[@]}")" \
      "$(median "${qemu_cores[@]}")" "$(ratio "$o" "$qs")" "$(cut -d' ' -f1 /proc/loadavg)"
  done < <("$prog" formats </dev/null)
done
[[ -z $only || qcow2-luks =~ $only ]] &&
  echo "qcow2-luks counts each side's key setup, at different iteration counts (ours capped," \
    "qemu-img's timed): compare_qcow2.sh times it apart."
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
