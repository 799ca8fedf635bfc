#!/usr/bin/env bash
# The main job: builds the programs and runs what exists under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" win64
cd "$root/build/win64" && ctest --output-on-failure -j "$(nproc)"
