// streams_to_dxf HEADER FLOWDIR UPSLOPE THRESHOLD RIVER_AREA OUTPUT.dxf: the cells of UPSLOPE
// that drain THRESHOLD cells or more, traced down the D8 directions of FLOWDIR into 2D
// polylines (layer RIVER where the line ends draining RIVER_AREA cells or more, else CREEK).
#include <cstdio>
#include <string>

#include "framework/console.hpp"
#include "framework/fields.hpp"
#include "framework/grid.hpp"
#include "tools/streams_dxf.hpp"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: streams_to_dxf HEADER FLOWDIR UPSLOPE THRESHOLD RIVER_AREA OUTPUT.dxf\n");
    return 2;
  }
  try {
    hs::GridHeader h;
    hs::read_grid_header(argv[1], h);
    const auto threshold = hs::free_float(argv[4]), river = hs::free_float(argv[5]);
    if (!threshold || !river) hs::run_time_error("THRESHOLD and RIVER_AREA must be numbers");
    const std::vector<float> direction = hs::read_grid(argv[2], h), area = hs::read_grid(argv[3], h);
    const std::vector<hs::tools::StreamLine> lines = hs::tools::trace_streams(h, direction, area, *threshold);
    hs::TextWriter out(argv[6]);
    out.raw(hs::tools::streams_dxf(h, lines, *river));
    out.commit();
    std::size_t vertices = 0;
    for (const auto& l : lines) vertices += l.cells.size();
    std::printf("%zu polylines, %zu vertices\n", lines.size(), vertices);
  } catch (const hs::Stop& s) {
    std::fprintf(stderr, "error: %s\n", s.text.c_str());
    return 1;
  }
  return 0;
}
