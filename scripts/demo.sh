#!/usr/bin/env bash
# The program's main job, start to end, against the vSphere test host: an unattended backup of
# the host's first VM into a local folder.
#
#   scripts/demo.sh [FOLDER]
#
# Makes FOLDER/<date-time>/ (FOLDER defaults to build/demo) as the program's own folder with a
# copy of the program and the stand-in disk library, starts the test host, writes a job for it
# (demo.dbw) and runs "BrontavexG2 demo.dbw -cB" without a display. Prints the host's address
# with the user and password the wizards ask for, then the run's result,
# its exit status, the backup's files and the run log's path. With a display it then opens the
# main window on the job. Stops the test host and exits with the run's status. Needs a build
# (scripts/build.sh --target demo); BUILD_DIR names another build folder.
set -euo pipefail
umask 077  # the job and the host announcement hold the host's password

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
case $build in /*) ;; *) build=$repo/$build ;; esac
program=$build/window/BrontavexG2
standin=$build/vddk/libvixDiskLib.so
testhost=$build/tests/testhost/testhost
demojob=$build/tests/window/demo_job
for f in "$program" "$standin" "$testhost" "$demojob"; do
  [[ -x $f || -f $f ]] || { echo "demo: $f is missing; build first (scripts/build.sh --target demo)" >&2; exit 2; }
done

parent=${1:-$repo/build/demo}
mkdir -p "$parent"
parent=$(cd "$parent" && pwd)
stamp=$(date +%Y%m%d-%H%M%S)
dir=$parent/$stamp
n=1
while ! mkdir "$dir" 2>/dev/null; do
  dir=$parent/$stamp-$n
  n=$((n + 1))
done
mkdir "$dir/Logs" "$dir/testhost"
cp "$program" "$standin" "$dir/"

host_pid=
stop_host() {
  [[ -n $host_pid ]] || return 0
  kill -TERM "$host_pid" 2>/dev/null || true
  # The host removes its datastore folders on the way out; give it a bounded while.
  for _ in $(seq 300); do
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$host_pid" 2>/dev/null || true
  exec 7>&- || true
  host_pid=
  rm -rf "$dir/testhost"
}
trap stop_host EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The host reads its standard input, a pipe this script holds: it ends with the script,
# however the script ends. Programs started later do not inherit the pipe (7>&-).
exec 7> >(TMPDIR=$dir/testhost exec "$testhost" -stdin >"$dir/testhost.json" 2>"$dir/testhost.log")
host_pid=$!
for _ in $(seq 600); do
  [[ $(wc -l <"$dir/testhost.json") -ge 1 ]] && break
  kill -0 "$host_pid" 2>/dev/null || { echo "demo: the test host ended:" >&2; cat "$dir/testhost.log" >&2; exit 2; }
  sleep 0.1
done
[[ $(wc -l <"$dir/testhost.json") -ge 1 ]] || { echo "demo: the test host did not start within 60 s" >&2; exit 2; }
chmod 600 "$dir/testhost.json"
announced() { grep -o "\"$1\":\"[^\"]*\"" "$dir/testhost.json" | head -n1 | cut -d'"' -f4; }
url=$(announced url)
echo "Test host: pid $host_pid, $url"
# The wizards ask for these; they are the throw-away host's own and die with it.
hostport=${url#*://}
hostport=${hostport%%/*}
echo "  Log in with server \"$hostport\", user \"$(announced user)\", password \"$(announced password)\" (this test host's own, gone when the demo ends)"

job=$("$demojob" "$dir/testhost.json" "$dir" 7>&-)
echo "Job: $job"
echo "Running: BrontavexG2 demo.dbw -cB (no display)"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM BG_VDDK_MAP="$dir/vix-map.ini" \
  "$dir/BrontavexG2" "$job" -cB 7>&- || status=$?

log=$(ls -t "$dir"/Logs/*.dbl 2>/dev/null | head -n1 || true)
echo
if [[ -n $log ]]; then
  result=$(tr -d '\r' <"$log" | grep -o 'Result: .*' | head -n1 || true)
  echo "${result:-Result: (none in the run log)}"
else
  echo "Result: (no run log)"
fi
echo "Exit status: $status"
echo "Backup folder: $dir/backups"
if [[ -d $dir/backups ]]; then
  (cd "$dir/backups" && find . -type f -printf '  %P  (%s bytes)\n' | sort)
fi
echo "Run log: ${log:-(none)}"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  echo
  echo "Opening the main window on $job (close it to end the demo)"
  BG_VDDK_MAP="$dir/vix-map.ini" "$dir/BrontavexG2" "$job" 7>&- || true
fi
exit "$status"
