#!/usr/bin/env bash
# The layer check refuses a listed link whose headers the library never includes: a library
# linked for what only one of its nested libraries offers, a system library, and a link the check
# cannot judge. Every such link is named; the used links of the same tree pass.
set -euo pipefail
src=$1
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/cmake" "$tmp/platform" "$tmp/vsphere/data" "$tmp/vsphere" "$tmp/engine"
table() {
  { echo 'set(BG_LAYERS'; printf '  "%s"\n' "$@"; echo ')'; } > "$tmp/cmake/Layers.cmake"
}
echo 'int p;' > "$tmp/platform/Platform.h"
printf '#include <zlib.h>\n#include "platform/Platform.h"\n' > "$tmp/vsphere/data/Data.cpp"
printf '#include "vsphere/data/Data.h"\n' > "$tmp/vsphere/Soap.cpp"
printf '#include <mutex>\n#include "vsphere/data/Data.h"\n' > "$tmp/engine/Backup.cpp"

table "platform|platform|" "vsphere/data|vsphere_data|platform ZLIB::ZLIB" "vsphere|vsphere|vsphere_data" \
      "engine|engine|vsphere_data Threads::Threads"
"$src/scripts/check-layers.sh" "$tmp" >/dev/null || { echo "a table of used links failed"; exit 1; }

table "platform|platform|" "vsphere/data|vsphere_data|platform ZLIB::ZLIB OpenSSL::Crypto" \
      "vsphere|vsphere|vsphere_data" "engine|engine|vsphere vsphere_data Threads::Threads PkgConfig::NOSUCH"
if out=$("$src/scripts/check-layers.sh" "$tmp" 2>&1); then
  echo "a table with unused links passed the check"; exit 1
fi
expected=(
  "vsphere_data links OpenSSL::Crypto, but no file of vsphere/data includes one of its headers"
  "engine links vsphere, but no file of engine includes one of its headers"
  "engine links PkgConfig::NOSUCH, whose headers scripts/check-layers.sh does not know"
)
for e in "${expected[@]}"; do grep -qF "cmake/Layers.cmake: $e" <<<"$out" || { echo "missing: $e"; echo "$out"; exit 1; }; done
[[ $(grep -c '^cmake/Layers.cmake:' <<<"$out") == "${#expected[@]}" ]] || { echo "$out"; exit 1; }
echo "2 passed, 0 failed"
