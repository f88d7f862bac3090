#!/usr/bin/env bash
# The settings wizard's folder tree on folder chains of a host's answer (one VM in the last
# folder), this build and another side by side, the two taking turns round by round: for each
# chain and step (model: taken over, built, sorted, freed; widget: shown, laid out, painted,
# cleared) the step's seconds and the resident memory it added, and the process's peak resident
# memory, medians of the rounds; a process that ends on a signal shows the signal instead.
#   bench/compare_settings_chain.sh OTHER_BUILD [FOLDERS...]   (BUILD_DIR, default build;
#       ROUNDS, default and at least 3; default chains 25000 27500 76000; off-screen)
set -euo pipefail
cd "$(dirname "$0")/.."
other=${1:?usage: compare_settings_chain.sh OTHER_BUILD [FOLDERS...]}
shift
chains=("$@")
((${#chains[@]})) || chains=(25000 27500 76000)
rounds=${ROUNDS:-3}
((rounds >= 3)) || rounds=3
build=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One round of one side: "SECONDS ADDED_KIB PROCESS_KIB", or "signal N at S s" (S: the process's
# wall time), or "exit N".
run() {
  local bin=$1/bench/bench_settings_tree out=$work/out time=$work/time wall peak
  if /usr/bin/time -o "$time" -f '%e %M' timeout 600 "$bin" chain "$2" "$3" >"$out" 2>/dev/null; then
    read -r added seconds _ <"$out"
    read -r wall peak < <(tail -n 1 "$time")
    echo "$seconds $added $peak"
  else
    read -r wall peak < <(tail -n 1 "$time")
    local signal
    signal=$(grep -o 'signal [0-9]*' "$time" || true)
    echo "${signal:-exit} at ${wall}s"
  fi
}

# The medians of a side's rounds, or how its rounds ended when one did not get through.
summary() {
  local -a s=() a=() p=() ends=()
  local line
  for line in "$@"; do
    if [[ $line == *" at "* ]]; then
      ends+=("$line")
    else
      read -r x y z <<<"$line"
      s+=("$x") a+=("$y") p+=("$z")
    fi
  done
  if ((${#ends[@]})); then
    printf '%-30s  ' "${ends[0]} (${#ends[@]} of $#)"
  else
    printf '%8s %9s %9s  ' "$(median "${s[@]}")" "$(median "${a[@]}")" "$(median "${p[@]}")"
  fi
}

echo "cores: $(nproc)  rounds: $rounds (medians)  this: $build  other: $other  load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %-7s %8s %9s %9s   %8s %9s %9s\n' folders step "this s" "add KiB" "peak KiB" "other s" "add KiB" "peak KiB"
for n in "${chains[@]}"; do
  for step in model widget; do
    mine=() theirs=()
    for ((r = 0; r < rounds; r++)); do
      mine+=("$(run "$build" "$n" "$step")")
      theirs+=("$(run "$other" "$n" "$step")")
    done
    printf '%-8s %-7s ' "$n" "$step"
    summary "${mine[@]}"
    summary "${theirs[@]}"
    echo
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
