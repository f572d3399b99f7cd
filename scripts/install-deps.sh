#!/usr/bin/env bash
# Installs the Debian packages of the lists named, files beside this script:
# debian-packages.txt (the build and the main job's) unless told, and
# debian-test-packages.txt beside it for the tests, the benchmarks and the fuzz
# build. Idempotent and quiet.
# Usage: scripts/install-deps.sh [list ...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lists=("$@")
((${#lists[@]})) || lists=(debian-packages.txt)
wanted=()
for list in "${lists[@]}"; do
  mapfile -t -O "${#wanted[@]}" wanted < <(grep -vE '^\s*(#|$)' "$here/$list")
done
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    # A user who can neither be root nor ask sudo is told what the script needs
    # rather than meeting a shell's "command not found".
    if ! command -v sudo >/dev/null 2>&1; then
      echo "install-deps.sh: run as root (or with sudo): it installs Debian packages (missing: ${missing[*]})" >&2
      exit 1
    fi
    sudo="sudo"
  fi
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
