#!/usr/bin/env bash
# Compares a cold build of a fresh clone with a second fresh clone, in another folder, built from a
# warm ccache; also times the install check with every package present.
# Usage: bench/build-time.sh [repeat]   (prints medians in seconds and the warm/cold ratio)
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
repeat="${1:-1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_NOHASHDIR=1

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); awk -v s="$s" -v e="$e" 'BEGIN {print e - s}'; }

build_clone() { # folder
  git clone -q "$top" "$1"
  export CCACHE_BASEDIR="$1"
  cmake -S "$1" -B "$1/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$1/build" >/dev/null
}

cold=(); warm=(); check=()
for i in $(seq 1 "$repeat"); do
  export CCACHE_DIR="$work/ccache-$i"
  cold+=("$(seconds build_clone "$work/cold-$i")")
  warm+=("$(seconds build_clone "$work/warm-$i")")
  rm -rf "$work/cold-$i" "$work/warm-$i" "$CCACHE_DIR"
  check+=("$(seconds "$top/scripts/install-deps.sh")")
done
c=$(printf '%s\n' "${cold[@]}" | median)
w=$(printf '%s\n' "${warm[@]}" | median)
k=$(printf '%s\n' "${check[@]}" | median)
printf 'cold build median: %.1f s\nwarm build median: %.1f s\nwarm/cold: %.0f %%\ninstall check median: %.2f s\n' \
  "$c" "$w" "$(awk -v w="$w" -v c="$c" 'BEGIN {print 100 * w / c}')" "$k"
