#include "tools/streams_dxf.hpp"

#include <cmath>

#include "framework/fields.hpp"

namespace hs::tools {

namespace {

// The neighbour a D8 angle points to, or -1 (no flow, or off the grid).
std::int64_t downstream(const GridHeader& h, std::int64_t i, float angle) {
  static const int dc[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dr[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  if (!(angle >= 0.0f && angle < 360.0f) || std::fmod(angle, 45.0f) != 0.0f) return -1;
  const int k = static_cast<int>(angle / 45.0f);
  const std::int64_t c = i % h.ncols + dc[k], r = i / h.ncols + dr[k];
  if (c < 0 || c >= h.ncols || r < 0 || r >= h.nrows) return -1;
  return r * h.ncols + c;
}

void pair(std::string& s, int code, std::string_view value) {
  s += fmt_i(code, 3);
  s += "\r\n";
  s += value;
  s += "\r\n";
}

}  // namespace

std::vector<StreamLine> trace_streams(const GridHeader& h, const std::vector<float>& direction,
                                      const std::vector<float>& area, float threshold) {
  const std::int64_t n = h.cells();
  std::vector<char> stream(static_cast<std::size_t>(n), 0);
  std::vector<std::int64_t> down(static_cast<std::size_t>(n), -1);
  std::vector<int> inflows(static_cast<std::size_t>(n), 0);
  for (std::int64_t i = 0; i < n; ++i)
    stream[i] = area[i] != h.nodata_value && area[i] >= threshold && direction[i] != h.nodata_value;
  for (std::int64_t i = 0; i < n; ++i) {
    if (!stream[i]) continue;
    down[i] = downstream(h, i, direction[i]);
    if (down[i] >= 0 && stream[down[i]]) ++inflows[down[i]];
    else down[i] = -1;
  }
  // A line starts at a channel head (no stream flows in) or a confluence (two or more do), and
  // runs down to the next confluence, included, or to a cell from which no stream flow leaves.
  std::vector<StreamLine> lines;
  for (std::int64_t i = 0; i < n; ++i) {
    if (!stream[i] || inflows[i] == 1) continue;
    StreamLine l;
    std::int64_t c = i;
    l.cells.push_back(c);
    while (down[c] >= 0) {
      c = down[c];
      l.cells.push_back(c);
      if (inflows[c] >= 2) break;
    }
    if (l.cells.size() < 2) continue;  // a lone cell makes no line
    l.area = area[c];
    lines.push_back(std::move(l));
  }
  return lines;
}

std::string streams_dxf(const GridHeader& h, const std::vector<StreamLine>& lines, float river_area) {
  std::string s;
  pair(s, 0, "SECTION");
  pair(s, 2, "HEADER");
  pair(s, 9, "$ACADVER");
  pair(s, 1, "AC1009");
  pair(s, 0, "ENDSEC");
  pair(s, 0, "SECTION");
  pair(s, 2, "ENTITIES");
  for (const StreamLine& l : lines) {
    const char* layer = l.area >= river_area ? "RIVER" : "CREEK";
    pair(s, 0, "POLYLINE");
    pair(s, 8, layer);
    pair(s, 66, "1");
    pair(s, 70, "0");
    for (std::int64_t i : l.cells) {
      pair(s, 0, "VERTEX");
      pair(s, 8, layer);
      pair(s, 10, trim(fmt_f(cell_center_x(h, i % h.ncols + 1), 20, 2)));
      pair(s, 20, trim(fmt_f(cell_center_y(h, i / h.ncols + 1), 20, 2)));
    }
    pair(s, 0, "SEQEND");
    pair(s, 8, layer);
  }
  pair(s, 0, "ENDSEC");
  pair(s, 0, "EOF");
  return s;
}

}  // namespace hs::tools
