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

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# Medians over the rounds of a command printing "NAME MB/s KiB [MB/s-with-sync]": the MB/s and
# the synced MB/s (0 when not printed); removes OUT before each round.
measure() {
  local out=$1; shift
  local all=() synced=() mbs s
  for ((r = 0; r < rounds; r++)); do
    # qemu-img may fail to time its key derivation on a busy machine: such a round is run again.
    for ((try = 0; try < 3; try++)); do
      rm -f "$out"; sync
      mbs= s=
      read -r _ mbs _ s < <("$@") || true
      [[ -n $mbs ]] && break
    done
    all+=("${mbs:-0}") synced+=("${s:-0}")
  done
  echo "$(median "${all[@]}") $(median "${synced[@]}")"
}
size_of() { stat -c %s "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "cores: $(nproc)  input: $size bytes  rounds: $rounds  load: $(cut -d' ' -f1-3 /proc/loadavg)"
# Our writer's image is on its medium when Close succeeds; qemu-img syncs nothing by default, so
# it is shown plain and with the fsync of its output counted ("+sync"), with our speed against
# each. Reading back, neither side syncs the raw file.
printf '%-22s %9s %9s %12s %7s %7s\n' case "MB/s" "+sync" "size" speed "speed+"
ours_row() { printf '%-22s %9s %9s %12s\n' "$1" "$2" "" "$3"; }
peer_row() {  # name ours qemu qemu-synced size
  printf '%-22s %9s %9s %12s %7s %7s\n' "$1" "$3" "$4" "$5" "$(ratio "$2" "$3")" "${4:+$(ratio "$2" "$4")}"
}

read -r ours _ < <(measure "$work/c.qcow2" "$bench" write qcow2-compressed "$input" "$work/c.qcow2")
"$bench" write qcow2-compressed "$input" "$work/c.qcow2" >/dev/null
read -r q16 q16s < <(measure "$work/q16.qcow2" "$bench" peer qemu -- qemu-img convert -f raw -O qcow2 -c -m 16 -W \
  "$input" "$work/q16.qcow2")
qemu-img convert -f raw -O qcow2 -c -m 16 -W "$input" "$work/q16.qcow2"
read -r q1 q1s < <(measure "$work/q1.qcow2" "$bench" peer qemu -- qemu-img convert -f raw -O qcow2 -c "$input" \
  "$work/q1.qcow2")
ours_row "compressed ours" "$ours" "$(size_of "$work/c.qcow2")"
peer_row "qemu -c -m 16 -W" "$ours" "$q16" "$q16s" "$(size_of "$work/q16.qcow2")"
peer_row "qemu -c" "$ours" "$q1" "$q1s" ""
echo "size ours / qemu -c -m 16 -W: $(awk -v a="$(size_of "$work/c.qcow2")" -v b="$(size_of "$work/q16.qcow2")" 'BEGIN { printf "%.4f", a / b }')"

read -r ours _ < <(measure "$work/l.qcow2" "$bench" write qcow2-luks "$input" "$work/l.qcow2")
read -r ql qls < <(measure "$work/ql.qcow2" "$bench" peer qemu -- qemu-img convert -f raw -O qcow2 "${secret[@]}" \
  -o encrypt.format=luks,encrypt.key-secret=s0,encrypt.iter-time=1000 "$input" "$work/ql.qcow2")
ours_row "luks ours" "$ours" ""
peer_row "qemu luks" "$ours" "$ql" "$qls" ""

read -r ours _ < <(measure "$work/r1.raw" "$bench" read "$work/q16.qcow2" "$work/r1.raw")
read -r qr _ < <(measure "$work/r2.raw" "$bench" peer qemu -- qemu-img convert -f qcow2 -O raw "$work/q16.qcow2" \
  "$work/r2.raw")
# The peer runner counts the bytes of its input file: scale to the disk size, as ours counts.
qr=$(awk -v m="$qr" -v d="$size" -v f="$(size_of "$work/q16.qcow2")" 'BEGIN { printf "%.1f", m * d / f }')
ours_row "read compressed ours" "$ours" ""
peer_row "qemu -O raw" "$ours" "$qr" "" ""
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
