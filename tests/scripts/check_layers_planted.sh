#!/usr/bin/env bash
# The layer check passes on the tree and fails once a library includes a header of a later row.
set -euo pipefail
src=$1
"$src/scripts/check-layers.sh" "$src" >/dev/null
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/cmake" "$tmp/platform" "$tmp/storage/vio"
cp "$src/cmake/Layers.cmake" "$tmp/cmake/"
echo '#include "storage/vio/VirtualIO.h"' > "$tmp/platform/Planted.cpp"
echo 'int x;' > "$tmp/storage/vio/VirtualIO.h"
if out=$("$src/scripts/check-layers.sh" "$tmp" 2>&1); then
  echo "a planted include of a later layer passed the check"; exit 1
fi
grep -q 'platform/Planted.cpp:1: includes "storage/vio/VirtualIO.h"' <<<"$out" || { echo "$out"; exit 1; }

# Qt outside the window libraries, also in a Qt-free part of one.
rm "$tmp/platform/Planted.cpp"
mkdir -p "$tmp/controls/core"
echo '#include <QWidget>' > "$tmp/controls/core/Planted.cpp"
echo '#include <QWidget>' > "$tmp/controls/Allowed.cpp"
if out=$("$src/scripts/check-layers.sh" "$tmp" 2>&1); then
  echo "a planted Qt include passed the check"; exit 1
fi
grep -q 'controls/core/Planted.cpp:1: includes Qt (<QWidget>) outside the window libraries' <<<"$out" || { echo "$out"; exit 1; }
grep -q 'Allowed.cpp' <<<"$out" && { echo "$out"; exit 1; }
echo "2 passed, 0 failed"
