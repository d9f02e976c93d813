#!/usr/bin/env bash
# Installs what is missing, builds, and runs vortelan with the given arguments from the caller's folder:
# it never changes folder, so a relative script path means what it means to the caller. Without a
# display it starts a virtual one, on which nobody can answer a dialog (VORTELAN_NONINTERACTIVE=1).
# The exit code is vortelan's own (1: the run completed).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/install-deps.sh" >&2
source "$top/scripts/build-env.sh"
vortelan_configure_and_build --target vortelan
# The workbench is for a person at a screen: without one, only a script run makes sense.
if [ "$#" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "The workbench needs a display. A script runs without one: ./run.sh script.vtx -s 1 -g 1 -m monkey" >&2
  exit 0
fi
exec "$top/scripts/with-display.sh" "$VORTELAN_BUILD_DIR/vortelan" "$@"
