#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test headless and in parallel.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/install-deps.sh"
source "$top/scripts/build-env.sh"
vortelan_configure_and_build
cd "$VORTELAN_BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" --timeout 600 "$@"
