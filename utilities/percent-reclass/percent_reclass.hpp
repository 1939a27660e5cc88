// Percent reclassification: a linear rescaling of a grid so that a chosen 0 % value maps to 0
// and a chosen 100 % value maps to 100, everything beyond them clamped.
#pragma once

#include <cfloat>
#include <span>

namespace hs::percent_reclass {

// The smallest and largest value that is not NODATA. A grid without any such value keeps the
// starting pair (the largest real, its negative), which reads as a reversed scale over the
// whole range of reals. A NaN never wins a comparison, so it never becomes either bound.
struct ValueRange {
  float min = FLT_MAX;
  float max = -FLT_MAX;
};
ValueRange valid_range(std::span<const float> values, float nodata);

// The scale between low (0 %) and high (100 %); low must differ from high.
//
// p = (v - low) / ((high - low) / 100), all in double so that values near the ends of the real
// range give finite percentages, then stored as a 32-bit real. The clamping compares the input
// value with the bounds, never p with 0 and 100: a value at or beyond low gives exactly 0.0, one
// at or beyond high exactly 100.0. With high < low the scale is reversed (values above low
// give 0, below high 100). NODATA cells stay NODATA.
class PercentScale {
 public:
  PercentScale(float low, float high, float nodata)
      : low_(low), high_(high), nodata_(nodata), step_((double(high) - double(low)) / 100.0) {}

  float operator()(float v) const {
    if (v == nodata_) return nodata_;
    const float p = static_cast<float>((double(v) - double(low_)) / step_);
    if (high_ > low_) return v <= low_ ? 0.0f : v >= high_ ? 100.0f : p;
    return v >= low_ ? 0.0f : v <= high_ ? 100.0f : p;
  }

 private:
  float low_, high_, nodata_;
  double step_;
};

// out[i] = scale(in[i]); the two spans have one size.
void reclassify_percent(std::span<const float> in, std::span<float> out, const PercentScale& scale);

}  // namespace hs::percent_reclass
