#!/usr/bin/env bash
# Builds the suite and runs the demo on the bundled sample DEM: the main road (pit removal, flow
# directions, travel times and a flood hydrograph) and every other program that reads a command
# file, all in batch from data/demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
# The targets the demo's script runs, and tova-plot, which its last line offers for the hydrograph.
read -r -a targets <<<"$(bash "$root/data/demo/run.sh" --targets)"
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" tova-plot
bash "$root/data/demo/run.sh" "$build"
