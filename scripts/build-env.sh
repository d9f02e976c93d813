# Sourced by run.sh and test.sh: ccache settings that let a fresh clone in another folder hit the cache.
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$top"
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_NOHASHDIR=1
: "${VORTELAN_BUILD_DIR:=$top/build}"
export VORTELAN_BUILD_DIR

vortelan_configure_and_build() {
  if [ ! -f "$VORTELAN_BUILD_DIR/build.ninja" ]; then
    cmake -S "$top" -B "$VORTELAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
  fi
  cmake --build "$VORTELAN_BUILD_DIR" "$@" >&2
}
