#!/usr/bin/env bash
# The main road on the bundled sample DEM, in batch: pit removal with the outlet at the lowest
# edge cell, D8 flow directions, travel times, uniform curve numbers of 75 and a 6-hour
# triangular design storm; then the other programs on the road's grids: the catchment, the
# channel network, the streams drawing as vector layers and the grid utilities.
# Usage: run.sh BUILD_DIR [OUTPUT_DIR]    run the demo on the programs of BUILD_DIR
#        run.sh --targets                 print the build targets the demo runs
set -euo pipefail

# Every program the demo starts, as <group>/<target>, and the tool that makes the curve numbers.
programs="terrain/sinkfiller terrain/flow-routing terrain/catchment-outline terrain/travel-time
  terrain/channel-network terrain/dxf-lines simulation/tova utilities/percent-reclass utilities/cell-probe
  utilities/grid-clip utilities/pair-overlay utilities/stack-overlay utilities/class-frequency"
tools="make_uniform_grid"
if [ "${1:-}" = --targets ]; then
  for p in $programs; do printf '%s ' "${p#*/}"; done
  echo "$tools"
  exit 0
fi

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# A program that was not built stops the demo before it starts.
missing=0
for p in $programs; do
  [ -x "$build/$p/${p#*/}" ] || { echo "demo: $build/$p/${p#*/} is missing" >&2; missing=1; }
done
for t in $tools; do
  [ -x "$build/tools/$t" ] || { echo "demo: $build/tools/$t is missing" >&2; missing=1; }
done
[ "$missing" = 0 ] || exit 1
out=${2:-$root/out/demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cp "$root/data/jacksboro_90m.flt" "$root/data/jacksboro_90m.hdr" "$here"/demo.* "$here/streams.dxf" "$out/"
cd "$out"

step() {
  local title=$1; shift
  echo
  echo "==== $title"
  "$@" >"$title.out" 2>&1 || { cat "$title.out"; echo "demo: $title failed" >&2; exit 1; }
  tail -n 4 "$title.out"
}

step sinkfiller "$build/terrain/sinkfiller/sinkfiller" demo.pit.qzk
step flow-routing "$build/terrain/flow-routing/flow-routing" demo.adr
# The catchment of the demo's outlet as a mask grid (basin_mask.grd) and its report.
step catchment-outline "$build/terrain/catchment-outline/catchment-outline" demo.wat
echo
echo "==== Catchment of the outlet (basin_mask.log)"
awk '/Subwatershed definition/ {p = 1} p {print} p && /^-+$/ {exit}' catchment-outline.out
step travel-time "$build/terrain/travel-time/travel-time" demo.tmv
# Synthetic channel network: channels.grd holds 10 on channel cells (also slope_area.grd,
# convergence.grd and sources.grd).
step channel-network "$build/terrain/channel-network/channel-network" demo.lap
echo "  channel cells: $(od -An -v -f -w4 channels.grd | awk '$1 == 10 { n++ } END { print n + 0 }')"
# The demo's drawing of the main streams (streams.dxf, in the DEM's map coordinates) as vector
# layer files that flow-routing reads as blue lines: the layer RIVER to river.vec, the other
# layers to creek.vec, each with its table of points (river.txt, creek.txt).
step dxf-lines "$build/terrain/dxf-lines/dxf-lines" demo.dxi
# A vector layer file's elements (a line opening with ';') and points (the other lines).
vec_summary() {
  awk -v f="$1" -v note="$2" '/^;/ { e++; next } { p++ }
    END { printf "  %-10s %2d lines, %4d points (%s)\n", f, e, p, note }' "$1"
}
vec_summary river.vec "layer RIVER"
vec_summary creek.vec "the other layers"
"$build/tools/make_uniform_grid" dem_nopit.hdr dem_nopit.flt 75 cn75.grd
step tova "$build/simulation/tova/tova" demo.tvo
# Two grid utilities on the road's grids: travel times as a percentage of 10 hours, and the
# table of the cells above 1000 m with their travel time and upslope area.
step percent-reclass "$build/utilities/percent-reclass/percent-reclass" demo.prc
step cell-probe "$build/utilities/cell-probe/cell-probe" demo.val
# Three more grid utilities. The travel times moved onto the frame of the catchment mask and cut
# to the catchment's window (basin_time.grd, its zone report in basin_time.log).
step grid-clip "$build/utilities/grid-clip/grid-clip" demo.ext
awk '/Number of cells/ { n = $NF } /Area/ { a = $NF }
     END { printf "  basin_time.grd: travel times on the %d cells of the catchment (%s km2),\n", n, a }' basin_time.log
awk '/^ncols/ { c = $2 } /^nrows/ { r = $2 } END { print "    a window of " c " x " r " cells (basin_time.hdr)" }' basin_time.hdr
# Elevation bands against travel-time bands (elev_time.grd, its class table in elev_time.log):
# the tens give the elevation band (1 below 500 m, 2 to 750 m, 3 above), the units the
# travel-time band (1 below 8 h, 2 to 16 h, 3 above).
step pair-overlay "$build/utilities/pair-overlay/pair-overlay" demo.ovl
echo "==== Elevation against travel time (elev_time.log)"
echo "  class tens: elevation below 500 m (1), 500 to 750 m (2), above (3);"
echo "  class units: travel time below 8 h (1), 8 to 16 h (2), above (3)"
sed 's/^/  /' elev_time.log
# The cells that look like channels (channel_like.grd, its summary in channel_like.log): a
# slope-area index of 100 or more, or an upslope area of 1000 cells (8.1 km2) or more.
step stack-overlay "$build/utilities/stack-overlay/stack-overlay" demo.mov
awk '/ Classified/ { c = $(NF-1); ca = $NF } /Unclassified/ { u = $(NF-1); ua = $NF }
     END { printf "  channel_like.grd: %d cells (%s km2) with a slope-area index from 100 or an upslope area\n" \
                  "    from 1000 cells, %d cells (%s km2) with neither\n", c, ca, u, ua }' channel_like.log

echo
echo "==== Simulation summary (demo.log)"
# Peak, its time and the appearing CN from the log; the direct runoff volume from the
# simulation file: the sum of Qdir (columns 26-35, m3/s) times the 15-minute output step.
awk '/Maximum discharge/ {print "  peak discharge      " $NF " m3/s (direct " $(NF-2) ")"}
     /Time to peak/      {print "  time to peak        " $NF " h"}
     /Appearing CN/      {print "  appearing CN        " $NF}
     /Contributing area/ {print "  contributing area   " $NF " %"}' demo.log
awk '{ q += substr($0, 26, 10) } END { printf "  direct runoff       %.0f m3\n", q * 15 * 60 }' demo.sim
# Class statistics of the DEM's elevations, on their own: about 25 classes laid out from the
# values, the table printed whole.
step class-frequency "$build/utilities/class-frequency/class-frequency" demo.frq
echo "==== Elevation classes of the bundled DEM (elevation_classes.txt)"
cat elevation_classes.txt

echo
echo "Outputs are in $out:"
echo "  dem_nopit.flt (pit-free DEM), flowdir.grd, upslope.grd, flowdist.grd, routing_time.grd (hours),"
echo "  velocity.grd, max_discharge.grd, demo.sim (hydrograph), demo.log and demo.pre (storm), sinkfiller.log,"
echo "  basin_mask.grd and basin_mask.log (the outlet's catchment), channels.grd (channel network),"
echo "  routing_percent.grd (travel time in % of 10 h), high_cells.txt (cells above 1000 m),"
echo "  elevation_classes.txt (class table of the DEM's elevations),"
echo "  river.vec and creek.vec with river.txt and creek.txt (the streams drawing as vector layers),"
echo "  basin_time.grd and basin_time.log (travel times on the catchment's window),"
echo "  elev_time.grd and elev_time.log (elevation bands against travel-time bands),"
echo "  channel_like.grd and channel_like.log (cells of large slope-area index or upslope area),"
echo "  and each program's console output in <program>.out."
echo "To see the hydrograph: start $build/simulation/tova-plot/tova-plot on a display and choose $out/demo.sim."
