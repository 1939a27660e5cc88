// make_uniform_grid HEADER GRID VALUE OUTPUT: a grid of the same frame that holds VALUE on
// every cell where GRID has data and NODATA elsewhere (the demo's uniform curve numbers).
#include <cstdio>
#include <string>

#include "framework/console.hpp"
#include "framework/fields.hpp"
#include "framework/grid.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_uniform_grid HEADER GRID VALUE OUTPUT\n");
    return 2;
  }
  try {
    hs::GridHeader h;
    hs::read_grid_header(argv[1], h);
    auto value = hs::free_float(argv[3]);
    if (!value) hs::run_time_error(std::string("'") + argv[3] + "' is not a number");
    std::vector<float> g = hs::read_grid(argv[2], h);
    for (float& v : g)
      if (v != h.nodata_value) v = *value;
    hs::write_grid(argv[4], g);
    hs::write_output_grid_header(argv[4], argv[1], h);
  } catch (const hs::Stop& s) {
    std::fprintf(stderr, "error: %s\n", s.text.c_str());
    return 1;
  }
  return 0;
}
