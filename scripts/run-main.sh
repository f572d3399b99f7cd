#!/usr/bin/env bash
# Builds the tree: every library, the console batch-transcode program and the
# build's registry, and says how to run the program on a batch-transcode file.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
echo "Built the libraries, the console program and the registry in $root/build."
echo "Run a batch-transcode file with: TOVALINE_REGISTRY=$root/build/registry.db $root/build/bin/Tovaline [-debug] batch.xml"
