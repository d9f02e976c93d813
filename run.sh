#!/usr/bin/env bash
# Installs what is missing, builds, and runs vortelan with the given arguments from the caller's folder.
# Without a display it starts a virtual one.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/install-deps.sh" >&2
source "$top/scripts/build-env.sh"
vortelan_configure_and_build --target vortelan
exec "$top/scripts/with-display.sh" "$VORTELAN_BUILD_DIR/vortelan" "$@"
