#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: when every package is
# already present it only runs one dpkg-query (about a second) and changes nothing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
list="$here/debian-packages.txt"

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$list")
# One dpkg-query and no process per package: on a busy machine each fork costs a good part of a second.
declare -A installed=()
while read -r name status; do
  [ "$status" = installed ] && installed["$name"]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for p in "${wanted[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

# vsftpd is only ever used by tests that start their own loopback servers; Debian's system
# service must not run beside them.
if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
  $sudo systemctl disable --now vsftpd >/dev/null 2>&1 || true
elif command -v service >/dev/null 2>&1; then
  $sudo service vsftpd stop >/dev/null 2>&1 || true
fi
