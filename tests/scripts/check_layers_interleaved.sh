#!/usr/bin/env bash
# The layer check refuses a table whose top folders' rows are interleaved, and accepts the same
# rows once each top folder's rows stand together.
set -euo pipefail
src=$1
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/cmake"
table() {
  { echo 'set(BG_LAYERS'; printf '  "%s"\n' "$@"; echo ')'; } > "$tmp/cmake/Layers.cmake"
}
table "platform|platform|" "storage/disks|storage_disks|platform" "vsphere/records|vsphere_records|storage_disks" \
      "storage/vio|storage_vio|vsphere_records"
if out=$("$src/scripts/check-layers.sh" "$tmp" 2>&1); then
  echo "an interleaved table passed the check"; exit 1
fi
grep -q 'row storage/vio stands apart from the earlier rows of storage/' <<<"$out" || { echo "$out"; exit 1; }
[[ $(grep -c 'stands apart' <<<"$out") == 1 ]] || { echo "$out"; exit 1; }

table "platform|platform|" "storage/disks|storage_disks|platform" "storage/vio|storage_vio|platform" \
      "records|records|storage_vio" "vsphere/records|vsphere_records|records" "vsphere|vsphere|vsphere_records"
"$src/scripts/check-layers.sh" "$tmp" >/dev/null || { echo "a table of contiguous top folders failed"; exit 1; }
echo "2 passed, 0 failed"
