#!/usr/bin/env bash
# The "demo" target that ./run.sh builds holds the program, the stand-in disk library, the test
# host and the demo's job maker, and no test program or benchmark.
#   check_demo_target.sh <ninja> <build folder>
set -euo pipefail
inputs=$("$1" -C "$2" -t inputs demo)
for needed in window/main.cpp vddk/VixDiskLibExports.cpp tests/testhost/main.go tests/window/demo/demo_job.cpp; do
  grep -q "/$needed\$" <<<"$inputs" || { echo "the demo target lacks $needed"; exit 1; }
done
if extra=$(grep -E '(/test_[^/]*\.cpp|/bench/.*)$' <<<"$inputs"); then
  echo "the demo target builds tests or benchmarks:"
  head -n 20 <<<"$extra"
  exit 1
fi
