#!/usr/bin/env bash
# Builds the suite and runs the main road on the bundled sample DEM: pit removal, flow
# directions, travel times and a flood hydrograph, all in batch from data/demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target sinkfiller flow-routing catchment-outline travel-time channel-network tova tova-plot \
  percent-reclass cell-probe class-frequency make_uniform_grid
bash "$root/data/demo/run.sh" "$build"
