#!/usr/bin/env bash
# Builds the tree. There is no console batch-transcode program to run on media;
# this command builds every library and the build's registry, and says so.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
echo "Built the libraries and the registry in $root/build; there is no console program to run on media."
