#!/usr/bin/env bash
# Checks that every library includes and links only libraries of earlier rows of the layer
# table in cmake/Layers.cmake, that the rows of one top folder stand together, so that the
# tree's folders are its layers, that only the window libraries include Qt, and that a library
# includes a header of every library it links.
# Usage: check-layers.sh [source root]. Exit 1 on a violation.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

folders=() targets=() links=()
while IFS='|' read -r folder target link; do
  folders+=("$folder"); targets+=("$target"); links+=("$link")
done < <(sed -n 's/^ *"\([^|"]*\)|\([^|"]*\)|\([^"]*\)" *$/\1|\2|\3/p' cmake/Layers.cmake)
((${#folders[@]})) || { echo "check-layers: no layer table in cmake/Layers.cmake" >&2; exit 2; }

declare -A target_folder
for i in "${!folders[@]}"; do target_folder[${targets[$i]}]=${folders[$i]}; done
while IFS='|' read -r alias folder; do target_folder[$alias]=$folder; done \
  < <(sed -n 's/^set(BG_LAYER_ALIASES "\([^|"]*\)|\([^"]*\)")$/\1|\2/p' cmake/Layers.cmake)

# Row of the library a path belongs to: the longest table folder that holds it; -1 for none.
row_of() {
  local path=$1 best=-1 len=0 i f
  for i in "${!folders[@]}"; do
    f=${folders[$i]}
    if [[ $path == "$f"/* ]] && ((${#f} > len)); then best=$i; len=${#f}; fi
  done
  echo "$best"
}

# The headers (<...> names, by prefix) that show a library uses a system or third-party link.
declare -A link_headers=(
  [Threads::Threads]="thread mutex shared_mutex condition_variable future stop_token semaphore latch barrier pthread.h"
  [OpenSSL::Crypto]="openssl/"
  [OpenSSL::SSL]="openssl/ssl.h"
  [ZLIB::ZLIB]="zlib.h"
  [PkgConfig::BLKID]="blkid/"
  [PkgConfig::ISAL]="isa-l/ isa-l.h"
  [PkgConfig::LIBDEFLATE]="libdeflate.h"
  [PkgConfig::LIBSSH]="libssh/"
  [PkgConfig::CURL]="curl/"
  [pugixml::pugixml]="pugixml.hpp"
  ['${CMAKE_DL_LIBS}']="dlfcn.h"
  [Qt6::Widgets]="Q"
  [Qt6::Svg]="QSvg"
)

# The libraries that may include Qt; their Qt-free parts (controls/core, ...) are rows of their own.
qt_folders=" controls wizards window "

fail=0
# A top folder that comes back after another one's rows would let a sub-folder sit below a
# layer its name places it above.
declare -A top_seen
prev_top=
for f in "${folders[@]}"; do
  top=${f%%/*}
  [[ $top == "$prev_top" ]] && continue
  if [[ -n ${top_seen[$top]:-} ]]; then
    echo "cmake/Layers.cmake: row $f stands apart from the earlier rows of $top/; a top folder's rows go together" >&2
    fail=1
  fi
  top_seen[$top]=1
  prev_top=$top
done

for i in "${!folders[@]}"; do
  f=${folders[$i]}
  [[ -d $f ]] || continue
  own_files=()
  declare -A rows_included=()
  while IFS= read -r file; do
    (($(row_of "$file") == i)) || continue   # belongs to a nested library of its own
    own_files+=("$file")
    while IFS=: read -r line inc; do
      r=$(row_of "$inc")
      rows_included[$r]=1
      if ((r > i)); then
        echo "$file:$line: includes \"$inc\" of ${folders[$r]}, a later layer than $f" >&2
        fail=1
      fi
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/[^"]*"' "$file" |
             sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
    if [[ $qt_folders != *" $f "* ]]; then
      while IFS=: read -r line inc; do
        echo "$file:$line: includes Qt ($inc) outside the window libraries" >&2
        fail=1
      done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q[A-Za-z]' "$file" |
               sed 's/^\([0-9]*\):[^<]*\(<[^>]*>\).*/\1:\2/' || true)
    fi
  done < <(find "$f" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort)
  # The <...> names the library's own files include, one a line.
  system_includes=$'\n'
  if ((${#own_files[@]})); then
    system_includes+=$(grep -h -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "${own_files[@]}" |
                       sed 's/^[^<]*<\([^>]*\)>.*/\1/' | sort -u || true)$'\n'
  fi
  for t in ${links[$i]}; do
    lf=${target_folder[$t]:-}
    if [[ -z $lf ]]; then                     # a system or third-party library
      if [[ -z ${link_headers[$t]:-} ]]; then
        echo "cmake/Layers.cmake: ${targets[$i]} links $t, whose headers scripts/check-layers.sh does not know" >&2
        fail=1
        continue
      fi
      used=0
      for h in ${link_headers[$t]}; do
        [[ $system_includes == *$'\n'"$h"* ]] && { used=1; break; }
      done
    else
      r=$(row_of "$lf/x")
      if ((r >= i)) && [[ $lf != "$f" ]]; then
        echo "cmake/Layers.cmake: ${targets[$i]} links $t of $lf, not an earlier layer" >&2
        fail=1
        continue
      fi
      used=${rows_included[$r]:-0}
    fi
    if ((!used)); then
      echo "cmake/Layers.cmake: ${targets[$i]} links $t, but no file of $f includes one of its headers" >&2
      fail=1
    fi
  done
  unset rows_included
done
if ((fail)); then echo "check-layers: layer violations found" >&2; exit 1; fi
echo "check-layers: every include and link follows the layer order"
