// Several cells at a time: GCC vector extensions (SSE on x86-64, plain code elsewhere). A pass
// writes its per-cell work once as a template over the value type, float or double for one
// cell, Float4 or Float2/Double2 for four or two, and runs the wide form along a row and the
// one-cell form on the row's last cells; the operations are the same IEEE operations either
// way (square roots are correctly rounded in both), so the values are too.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hs::flow_routing {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
using Float2 = float __attribute__((vector_size(8)));
using Double2 = double __attribute__((vector_size(16)));
using Long2 = std::int64_t __attribute__((vector_size(16)));

inline float load(const float* p, float) { return *p; }
inline Float4 load(const float* p, Float4) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline Float2 load(const float* p, Float2) {
  Float2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float* p, float v) { *p = v; }
inline void store(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

// A comparison's outcome as lanes of all bits set (true) or none.
inline int lane_mask(bool b) { return -static_cast<int>(b); }
inline Int4 lane_mask(Int4 m) { return m; }
inline Long2 lane_mask(Long2 m) { return m; }
template <class V>
using LaneMask = decltype(lane_mask(V{} == V{}));

// 32-bit values widened to double, exactly.
inline double widen(float v) { return v; }
inline Double2 widen(Float2 v) { return __builtin_convertvector(v, Double2); }
template <class F>
using Wide = decltype(widen(F{}));

// Comparisons of doubles as masks: int (0 or all bits) for one lane, Long2 for two. Two lanes
// go through the SSE2 comparisons where there are any: GCC 12 takes a combination (| or &) of
// generic comparisons of 64-bit lanes apart again and works it out one lane at a time.
#if defined(__SSE2__)
#define HS_LANES_COMPARE(name, generic, sse)                                         \
  inline int name(double a, double b) { return -static_cast<int>(a generic b); }   \
  inline Long2 name(Double2 a, Double2 b) { return reinterpret_cast<Long2>(sse(a, b)); } \
  inline Long2 name(Double2 a, double b) { return name(a, Double2{b, b}); }
HS_LANES_COMPARE(mask_lt, <, _mm_cmplt_pd)
HS_LANES_COMPARE(mask_gt, >, _mm_cmpgt_pd)
HS_LANES_COMPARE(mask_ge, >=, _mm_cmpge_pd)
HS_LANES_COMPARE(mask_eq, ==, _mm_cmpeq_pd)
HS_LANES_COMPARE(mask_ne, !=, _mm_cmpneq_pd)
#else
#define HS_LANES_COMPARE(name, generic, sse)                                       \
  inline int name(double a, double b) { return -static_cast<int>(a generic b); } \
  inline Long2 name(Double2 a, Double2 b) { return a generic b; }                \
  inline Long2 name(Double2 a, double b) { return a generic b; }
HS_LANES_COMPARE(mask_lt, <, )
HS_LANES_COMPARE(mask_gt, >, )
HS_LANES_COMPARE(mask_ge, >=, )
HS_LANES_COMPARE(mask_eq, ==, )
HS_LANES_COMPARE(mask_ne, !=, )
#endif
#undef HS_LANES_COMPARE

// a where the mask is set, else b, by bits: SSE2 has no 64-bit comparison for the generic
// mask ? a : b to test the mask with.
inline double select_lanes(int m, double a, double b) { return m ? a : b; }
inline Double2 select_lanes(Long2 m, Double2 a, Double2 b) {
  return reinterpret_cast<Double2>((reinterpret_cast<Long2>(a) & m) | (reinterpret_cast<Long2>(b) & ~m));
}

inline double abs_lanes(double v) { return std::fabs(v); }
inline Double2 abs_lanes(Double2 v) {
  return reinterpret_cast<Double2>(reinterpret_cast<Long2>(v) & std::int64_t{0x7fffffffffffffff});
}
inline double sqrt_lanes(double v) { return std::sqrt(v); }
inline Double2 sqrt_lanes(Double2 v) {
#if defined(__SSE2__)
  return _mm_sqrt_pd(v);
#else
  return Double2{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

}  // namespace hs::flow_routing
