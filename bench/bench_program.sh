# Sourced by the compare scripts that run one benchmark program: run_bench_program PROGRAM
# [BYTES] [ROUNDS] builds it and runs it in its place (BUILD_DIR, default build; BENCH_DIR for
# scratch, made when missing, default $TMPDIR).
run_bench_program() {
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  local build=${BUILD_DIR:-build}
  # The benchmark and its test host keep their scratch folders below TMPDIR and remove them.
  if [[ -n ${BENCH_DIR:-} ]]; then
    mkdir -p "$BENCH_DIR"
    export TMPDIR=$BENCH_DIR
  fi
  cmake --build "$build" --target "$1" >/dev/null
  exec "$build/bench/$1" "${2:-1073741824}" "${3:-3}"
}
