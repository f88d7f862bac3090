#!/usr/bin/env bash
# The demo as a test: run without a display or a runtime folder into a temporary folder, it
# exits 0, writes nothing to standard error, prints the host's own login, a run log that says
# "ALL VM BACKUPED" and a backup folder whose QCOW2 files qemu-img accepts, and leaves neither
# the test host, its temporary folder nor anything in TMPDIR behind.
#   test_demo.sh <source folder> <build folder>
set -euo pipefail
repo=$1
build=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/bgdemo.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

mkdir "$tmp/tmp"
status=0
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR BUILD_DIR="$build" TMPDIR="$tmp/tmp" \
  timeout -s TERM 480 "$repo/scripts/demo.sh" "$tmp/demo" 2>"$tmp/stderr") || status=$?
printf '%s\n' "$out"
cat "$tmp/stderr" >&2
[[ $status -eq 0 ]] || fail "the demo exited with $status"
[[ ! -s $tmp/stderr ]] || fail "the demo wrote to standard error"
[[ -z $(ls -A "$tmp/tmp") ]] || fail "left in TMPDIR: $(ls -A "$tmp/tmp")"
grep -qx 'Exit status: 0' <<<"$out" || fail "no exit status 0 printed"
grep -qx 'Result: ALL VM BACKUPED' <<<"$out" || fail "no result printed"

log=$(sed -n 's/^Run log: //p' <<<"$out")
[[ -f $log ]] || fail "the run log \"$log\" is missing"
grep -q 'ALL VM BACKUPED' "$log" || fail "the run log does not say ALL VM BACKUPED"

folder=$(sed -n 's/^Backup folder: //p' <<<"$out")
mapfile -t images < <(find "$folder" -name '*.qcow2' ! -name '*_mount_me*' | sort)
[[ ${#images[@]} -ge 1 ]] || fail "no QCOW2 image in $folder"
for image in "${images[@]}"; do
  qemu-img check -q "$image" || fail "qemu-img check refused $image"
done

pid=$(sed -n 's/^Test host: pid \([0-9]*\),.*/\1/p' <<<"$out")
[[ -n $pid ]] || fail "no test host pid printed"
! kill -0 "$pid" 2>/dev/null || fail "the test host (pid $pid) still runs"
demo=$(dirname "$folder")
# The login the wizards ask for is printed, and is the host's own.
announced() { grep -o "\"$1\":\"[^\"]*\"" "$demo/testhost.json" | head -n1 | cut -d'"' -f4; }
url=$(sed -n 's/^Test host: pid [0-9]*, //p' <<<"$out")
hostport=${url#https://}
hostport=${hostport%%/*}
login="  Log in with server \"$hostport\", user \"$(announced user)\", password \"$(announced password)\" (this test host's own, gone when the demo ends)"
[[ -n $(announced password) ]] || fail "no password in the host's announcement"
grep -qxF "$login" <<<"$out" || fail "the login line is missing or wrong; expected: $login"
[[ ! -e $demo/testhost ]] || fail "the test host's TMPDIR $demo/testhost is left"
[[ ! -e $demo/LastSettings.dbw ]] || fail "an unattended run wrote LastSettings.dbw"
echo "demo test passed"
