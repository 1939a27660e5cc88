#!/usr/bin/env bash
# Makes data/demo/streams.dxf: the main streams of the bundled DEM as a DXF drawing. Runs the
# demo's pit removal and flow routing (data/demo/demo.pit.qzk, demo.adr) in a scratch folder,
# then traces the cells draining at least 2500 cells (20.25 km2) down their D8 directions;
# lines ending on at least 20000 cells (162 km2) lie on the layer RIVER, the others on CREEK.
# Usage: make_streams_dxf.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/data/jacksboro_90m.flt" "$root/data/jacksboro_90m.hdr" "$root/data/demo/demo.pit.qzk" \
  "$root/data/demo/demo.adr" "$work/"
cd "$work"
"$build/terrain/sinkfiller/sinkfiller" demo.pit.qzk >sinkfiller.out
"$build/terrain/flow-routing/flow-routing" demo.adr >flow-routing.out
"$build/tools/streams_to_dxf" dem_nopit.hdr flowdir.grd upslope.grd 2500 20000 "$root/data/demo/streams.dxf"
