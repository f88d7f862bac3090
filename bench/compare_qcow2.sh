#!/usr/bin/env bash
# QCOW2 against qemu-img beyond what compare.sh measures, on the generated input (1 GiB by
# default): compressed writing (zlib's default level, as qemu uses) against
# "convert -c -m 16 -W" and plain "convert -c" with the output sizes, LUKS writing against
# "convert" with encrypt.format=luks, and converting qemu's compressed image back to a raw file
# through our reader against "convert -O raw". Each figure is the median of ROUNDS; every row
# shows the threads each side ran (ours: transform workers / threads at peak; qemu-img: threads
# at peak, with the coroutines its -m gives, 8 by default) and the load at the row's end.
#
# LUKS: the two sides derive their keys with different iteration counts (ours at most 1,000,000;
# qemu's timed to iter-time, several times more on a fast core), so the key setup is timed
# apart: ours is the container's creation, qemu's a "qemu-img create" with the same options.
# The "data" row compares the writing without it; the counts of both images are printed.
#   bench/compare_qcow2.sh [BYTES]   (BUILD_DIR, default build; BENCH_DIR, default /var/tmp;
#                                     ROUNDS, default and at least 3)
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-1073741824}
rounds=${ROUNDS:-3}
((rounds >= 3)) || rounds=3
build=${BUILD_DIR:-build}
# The machine may be shared: a build at three jobs.
cmake -S . -B "$build" -G Ninja >/dev/null && cmake --build "$build" -j3 >/dev/null
bench=$build/bench/bench_qcow2
# A scratch folder of its own below BENCH_DIR (made when missing): only that is removed.
work=$(mkdir -p "${BENCH_DIR:-/var/tmp}" && mktemp -d "${BENCH_DIR:-/var/tmp}/bgbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
input=$work/input.raw
"$bench" generate "$input" "$size"
secret=(--object "secret,id=s0,data=bench")
luks_opts=encrypt.format=luks,encrypt.key-secret=s0,encrypt.iter-time=1000

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
most() { printf '%s\n' "$@" | sort -g | tail -n 1; }
load() { cut -d' ' -f1 /proc/loadavg; }
# Over the rounds of a benchmark or peer line (see BenchSupport.h), removing OUT before each:
# the medians of MB/s, synced MB/s, setup seconds and data-only MB/s (0 when not printed), the
# most threads, the workers ("-" for a peer) and the median of the processor seconds (user and
# system, a peer's included) the run took. On a busy machine the speeds follow the processor
# share each side gets; the processor seconds do not.
measure() {
  local out=$1; shift
  local all=() synced=() setup=() data=() threads=() cpu=() mbs s t w u d
  for ((r = 0; r < rounds; r++)); do
    # qemu-img may fail to time its key derivation on a busy machine: such a round is run again.
    for ((try = 0; try < 3; try++)); do
      rm -f "$out"; sync
      mbs= s= t= w= u= d=
      read -r _ mbs _ s t w u d _ < <(/usr/bin/time -f '%U %S' -o "$work/cpu" "$@") || true
      [[ -n $mbs ]] && break
    done
    all+=("${mbs:-0}") synced+=("${s:-0}") threads+=("${t:-0}") setup+=("${u:-0}") data+=("${d:-0}")
    cpu+=("$(awk '{ printf "%.2f", $1 + $2 }' "$work/cpu")")
  done
  echo "$(median "${all[@]}") $(median "${synced[@]}") $(most "${threads[@]}") ${w:--}" \
    "$(median "${setup[@]}") $(median "${data[@]}") $(median "${cpu[@]}")"
}
size_of() { stat -c %s "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
now() { date +%s.%N; }

echo "cores: $(nproc)  input: $size bytes  rounds: $rounds  load: $(cut -d' ' -f1-3 /proc/loadavg)"
# Our writer's image is on its medium when Close succeeds; qemu-img syncs nothing by default, so
# it is shown plain and with the fsync of its output counted ("+sync"), with our speed against
# each. Reading back, neither side syncs the raw file.
printf '%-22s %9s %9s %12s %7s %7s %7s %6s\n' case "MB/s" "+sync" "size" "w/thr" speed "speed+" load
ours_row() {  # name MB/s size workers threads
  printf '%-22s %9s %9s %12s %7s %7s %7s %6s\n' "$1" "$2" "" "$3" "$4/$5" "" "" "$(load)"
}
peer_row() {  # name ours qemu qemu-synced size threads
  printf '%-22s %9s %9s %12s %7s %7s %7s %6s\n' "$1" "$3" "$4" "$5" "$6" "$(ratio "$2" "$3")" \
    "${4:+$(ratio "$2" "$4")}" "$(load)"
}

read -r ours _ thr w _ _ ocpu < <(measure "$work/c.qcow2" "$bench" write qcow2-compressed "$input" "$work/c.qcow2")
"$bench" write qcow2-compressed "$input" "$work/c.qcow2" >/dev/null
ours_row "compressed ours" "$ours" "$(size_of "$work/c.qcow2")" "$w" "$thr"
read -r q16 q16s thr _ _ _ qcpu < <(measure "$work/q16.qcow2" "$bench" peer qemu -- qemu-img convert -f raw -O qcow2 -c -m 16 -W \
  "$input" "$work/q16.qcow2")
qemu-img convert -f raw -O qcow2 -c -m 16 -W "$input" "$work/q16.qcow2"
peer_row "qemu -c -m 16 -W" "$ours" "$q16" "$q16s" "$(size_of "$work/q16.qcow2")" "16co/$thr"
read -r q1 q1s thr _ < <(measure "$work/q1.qcow2" "$bench" peer qemu -- qemu-img convert -f raw -O qcow2 -c "$input" \
  "$work/q1.qcow2")
peer_row "qemu -c" "$ours" "$q1" "$q1s" "" "8co/$thr"
echo "processor seconds, compressed: ours $ocpu, qemu -c -m 16 -W $qcpu (qemu / ours $(ratio "$qcpu" "$ocpu"))"
echo "size ours / qemu -c -m 16 -W: $(awk -v a="$(size_of "$work/c.qcow2")" -v b="$(size_of "$work/q16.qcow2")" 'BEGIN { printf "%.4f", a / b }')"

# LUKS, per round: ours (its line carries the setup seconds), then qemu's setup alone and its
# whole conversion; qemu's data-only speed is the size over the difference.
ours_all=() ours_data=() ours_setup=() q_all=() q_sync=() q_data=() q_setup=() othr=() qthr=() ow=-
for ((r = 0; r < rounds; r++)); do
  rm -f "$work/l.qcow2"; sync
  read -r _ mbs _ _ t ow u d _ < <("$bench" write qcow2-luks "$input" "$work/l.qcow2")
  ours_all+=("$mbs") ours_setup+=("$u") ours_data+=("$d") othr+=("$t")
  for ((try = 0; try < 3; try++)); do
    rm -f "$work/qs.qcow2" "$work/ql.qcow2"; sync
    t0=$(now)
    qemu-img create -q -f qcow2 "${secret[@]}" -o "$luks_opts" "$work/qs.qcow2" "$size" || continue
    t1=$(now)
    mbs= s= t=
    read -r _ mbs _ s t _ < <("$bench" peer qemu -- qemu-img convert -f raw -O qcow2 "${secret[@]}" \
      -o "$luks_opts" "$input" "$work/ql.qcow2") || true
    [[ -n $mbs ]] && break
  done
  setup=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
  q_all+=("${mbs:-0}") q_sync+=("${s:-0}") q_setup+=("$setup") qthr+=("${t:-0}")
  # Whole seconds from the synced speed, less the setup.
  q_data+=("$(awk -v m="${s:-0}" -v n="$size" -v u="$setup" \
    'BEGIN { t = (m > 0 ? n / 1e6 / m : 0) - u; printf "%.1f", (t > 0 ? n / 1e6 / t : 0) }')")
done
o=$(median "${ours_all[@]}") od=$(median "${ours_data[@]}")
ours_row "luks ours" "$o" "" "$ow" "$(most "${othr[@]}")"
peer_row "qemu luks" "$o" "$(median "${q_all[@]}")" "$(median "${q_sync[@]}")" "" "8co/$(most "${qthr[@]}")"
ours_row "luks ours, data" "$od" "" "$ow" "$(most "${othr[@]}")"
peer_row "qemu luks, data" "$od" "$(median "${q_data[@]}")" "" "" "8co/$(most "${qthr[@]}")"
iters() {  # image: "slot N, master-key digest M" as qemu-img info reports them
  local info
  info=$(qemu-img info --output=json "$1" 2>/dev/null || true)
  echo "slot $(grep -o '"iters": [0-9]*' <<<"$info" | head -n 1 | grep -o '[0-9]*$')," \
    "master-key digest $(grep -o '"master-key-iters": [0-9]*' <<<"$info" | grep -o '[0-9]*$')"
}
echo "key setup s (median): ours $(median "${ours_setup[@]}"), qemu $(median "${q_setup[@]}")"
echo "iterations: ours $(iters "$work/l.qcow2"); qemu $(iters "$work/ql.qcow2")"

read -r ours _ thr _ < <(measure "$work/r1.raw" "$bench" read "$work/q16.qcow2" "$work/r1.raw")
read -r qr _ qthr _ < <(measure "$work/r2.raw" "$bench" peer qemu -- qemu-img convert -f qcow2 -O raw "$work/q16.qcow2" \
  "$work/r2.raw")
# The peer runner counts the bytes of its input file: scale to the disk size, as ours counts.
qr=$(awk -v m="$qr" -v d="$size" -v f="$(size_of "$work/q16.qcow2")" 'BEGIN { printf "%.1f", m * d / f }')
ours_row "read compressed ours" "$ours" "" 0 "$thr"
peer_row "qemu -O raw" "$ours" "$qr" "" "" "8co/$qthr"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
