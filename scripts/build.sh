#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR): everything, or only the targets named with
# "--target NAME" (repeatable); the other arguments go to CMake.
#   scripts/build.sh [--target NAME]... [CMAKE ARGUMENTS]...
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
targets=()
cmake_args=()
while (($#)); do
  case $1 in
    --target)
      [[ $# -ge 2 ]] || { echo "build: --target needs a name" >&2; exit 2; }
      targets+=(--target "$2")
      shift 2
      ;;
    *)
      cmake_args+=("$1")
      shift
      ;;
  esac
done
cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
