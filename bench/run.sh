#!/usr/bin/env bash
# The benchmark table: builds with optimisation, generates the synthetic DEMs deterministically
# and runs each main-road program in batch on them and on the bundled sample.
#   bash bench/run.sh            # sample, 1, 4 and 16 million cells
#   bash bench/run.sh --100m     # the same and 100 million cells (needs about 5 GB of disk)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DHS_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target road_bench make_dem make_uniform_grid sinkfiller flow-routing travel-time tova
sizes=1,4,16
[ "${1:-}" = "--100m" ] && sizes=1,4,16,100
work="$build/work"
mkdir -p "$work"
echo "$(date -u '+%Y-%m-%d'), $(nproc) cores"
"$build/bench/road_bench" "$build" "$work" --sizes "$sizes"
