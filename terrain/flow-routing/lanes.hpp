// Four cells at a time: GCC vector extensions (SSE on x86-64, plain code elsewhere). A pass
// writes its per-cell work once as a template over V = float (one cell) or Float4 (four
// cells) and runs the four-cell form along a row, the one-cell form on the row's last cells;
// the operations are the same IEEE operations either way, so the values are too.
#pragma once

#include <cstdint>
#include <cstring>

namespace hs::flow_routing {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

inline float load(const float* p, float) { return *p; }
inline Float4 load(const float* p, Float4) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float* p, float v) { *p = v; }
inline void store(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

// A comparison's outcome as lanes of all bits set (true) or none.
inline int lane_mask(bool b) { return -static_cast<int>(b); }
inline Int4 lane_mask(Int4 m) { return m; }
template <class V>
using LaneMask = decltype(lane_mask(V{} == V{}));

}  // namespace hs::flow_routing
