#!/usr/bin/env bash
# Runs one command on a private Xvfb screen (1280x1024x24, no TCP), with its own runtime folder,
# and stops the server afterwards. The command's exit status is the script's.
# Usage: run-on-xvfb.sh program [args...]
set -euo pipefail
tmp=$(mktemp -d "${TMPDIR:-/tmp}/bg-xvfb.XXXXXX")
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
chmod 700 "$tmp"
mkdir -m 700 "$tmp/runtime"

# Xvfb picks a free display and writes its number to the descriptor given.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
if ! read -r -t 60 -u "$fd" display || [[ -z $display ]]; then
  echo "run-on-xvfb: Xvfb did not start within 60 s" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
exec {fd}<&-

export DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp/runtime"
unset WAYLAND_DISPLAY
"$@"
