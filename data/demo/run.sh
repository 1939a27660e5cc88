#!/usr/bin/env bash
# The main road on the bundled sample DEM, in batch: pit removal with the outlet at the lowest
# edge cell, D8 flow directions, travel times, uniform curve numbers of 75 and a 6-hour
# triangular design storm. Usage: run.sh BUILD_DIR [OUTPUT_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${2:-$root/out/demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cp "$root/data/jacksboro_90m.flt" "$root/data/jacksboro_90m.hdr" "$here"/demo.* "$out/"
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
"$build/tools/make_uniform_grid" dem_nopit.hdr dem_nopit.flt 75 cn75.grd
step tova "$build/simulation/tova/tova" demo.tvo
# Two grid utilities on the road's grids: travel times as a percentage of 10 hours, and the
# table of the cells above 1000 m with their travel time and upslope area.
step percent-reclass "$build/utilities/percent-reclass/percent-reclass" demo.prc
step cell-probe "$build/utilities/cell-probe/cell-probe" demo.val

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
echo "  and each program's console output in <program>.out."
echo "To see the hydrograph: start $build/simulation/tova-plot/tova-plot on a display and choose $out/demo.sim."
