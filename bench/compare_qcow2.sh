#!/usr/bin/env bash
# QCOW2 against qemu-img beyond what compare.sh measures, on the generated input (1 GiB by
# default): compressed writing (zlib's
# default level, as qemu uses) against "convert -c -m 16 -W" and plain "convert -c" with the
# output sizes, LUKS writing against "convert" with encrypt.format=luks (key derivation
# included on both sides, see bench_qcow2.cpp), and converting qemu's compressed image back to
# a raw file through our reader against "convert -O raw". Each figure is the median of ROUNDS.
#   bench/compare_qcow2.sh [BYTES]   (BUILD_DIR, default build; BENCH_DIR, default a temp folder;
#                                     ROUNDS, default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-1073741824}
rounds=${ROUNDS:-3}
build=${BUILD_DIR:-build}
# The machine may be shared: a build at three jobs.
cmake -S . -B "$build" -G Ninja >/dev/null && cmake --build "$build" -j3 >/dev/null
bench=$build/bench/bench_qcow2
work=${BENCH_DIR:-$(mktemp -d /var/tmp/bgbench.XXXXXX)}
trap 'rm -rf "$work"' EXIT
input=$work/input.raw
"$bench" generate "$input" "$size"
secret=(--object "secret,id=s0,data=bench")

# Median MB/s of a command printing "NAME MB/s KiB" over the rounds; removes OUT before each.
measure() {
  local out=$1; shift
  local all=() mbs
  for ((r = 0; r < rounds; r++)); do
    # qemu-img may fail to time its key derivation on a busy machine: such a round is run again.
    for ((try = 0; try < 3; try++)); do
      rm -f "$out"; sync
      mbs=
      read -r _ mbs _ < <("$@") || true
      [[ -n $mbs ]] && break
    done
    all+=("${mbs:-0}")
  done
  printf '%s\n' "${all[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
size_of() { stat -c %s "$1"; }

echo "cores: $(nproc)  input: $size bytes  rounds: $rounds  load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %10s %12s %7s\n' case "MB/s" "size" ratio

ours=$(measure "$work/c.qcow2" "$bench" write qcow2-compressed "$input" "$work/c.qcow2")
"$bench" write qcow2-compressed "$input" "$work/c.qcow2" >/dev/null
q16=$(measure "$work/q16.qcow2" "$bench" peer qemu -- qemu-img convert -f raw -O qcow2 -c -m 16 -W "$input" "$work/q16.qcow2")
qemu-img convert -f raw -O qcow2 -c -m 16 -W "$input" "$work/q16.qcow2"
q1=$(measure "$work/q1.qcow2" "$bench" peer qemu -- qemu-img convert -f raw -O qcow2 -c "$input" "$work/q1.qcow2")
printf '%-22s %10s %12s %7s\n' "compressed ours" "$ours" "$(size_of "$work/c.qcow2")" ""
printf '%-22s %10s %12s %7s\n' "qemu -c -m 16 -W" "$q16" "$(size_of "$work/q16.qcow2")" \
  "$(awk -v a="$ours" -v b="$q16" 'BEGIN { printf "%.2f", a / b }')"
printf '%-22s %10s %12s %7s\n' "qemu -c" "$q1" "" "$(awk -v a="$ours" -v b="$q1" 'BEGIN { printf "%.2f", a / b }')"
echo "size ours / qemu -c -m 16 -W: $(awk -v a="$(size_of "$work/c.qcow2")" -v b="$(size_of "$work/q16.qcow2")" 'BEGIN { printf "%.4f", a / b }')"

ours=$(measure "$work/l.qcow2" "$bench" write qcow2-luks "$input" "$work/l.qcow2")
ql=$(measure "$work/ql.qcow2" "$bench" peer qemu -- qemu-img convert -f raw -O qcow2 "${secret[@]}" \
  -o encrypt.format=luks,encrypt.key-secret=s0,encrypt.iter-time=1000 "$input" "$work/ql.qcow2")
printf '%-22s %10s %12s %7s\n' "luks ours" "$ours" "" ""
printf '%-22s %10s %12s %7s\n' "qemu luks" "$ql" "" "$(awk -v a="$ours" -v b="$ql" 'BEGIN { printf "%.2f", a / b }')"

ours=$(measure "$work/r1.raw" "$bench" read "$work/q16.qcow2" "$work/r1.raw")
qr=$(measure "$work/r2.raw" "$bench" peer qemu -- qemu-img convert -f qcow2 -O raw "$work/q16.qcow2" "$work/r2.raw")
# The peer runner counts the bytes of its input file: scale to the disk size, as ours counts.
qr=$(awk -v m="$qr" -v d="$size" -v f="$(size_of "$work/q16.qcow2")" 'BEGIN { printf "%.1f", m * d / f }')
printf '%-22s %10s %12s %7s\n' "read compressed ours" "$ours" "" ""
printf '%-22s %10s %12s %7s\n' "qemu -O raw" "$qr" "" "$(awk -v a="$ours" -v b="$qr" 'BEGIN { printf "%.2f", a / b }')"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
