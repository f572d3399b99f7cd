#!/usr/bin/env bash
# Builds the programs. The console batch-transcode program is not built yet;
# this command builds every library and reports so.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
echo "Built the libraries in $root/build/bin; the console program is not part of the tree yet."
