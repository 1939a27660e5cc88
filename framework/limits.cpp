/*
 * Builds the number texts of stop messages and finds exact 32-bit bounds. largest_accepted bisects
 * over the bit patterns of the reals, and field_range runs it on both signs of an Fw.d field.
 */
#include "framework/limits.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "framework/fields.hpp"

namespace hs {

std::string number_text(float v, int w, int d) {
  const std::string f = trim(fmt_f(v, w, d));
  // Falls back to free_form when Fw.d gives asterisks, or turns a nonzero value into only zeros,
  // signs and points (0.0001 in F6.2 shows "0.00").
  return f[0] != '*' && (v == 0.0f || f.find_first_not_of("-0.") != std::string::npos) ? f : free_form(v);
}

std::string value_text(float value, const std::string& unit) {
  if (!std::isfinite(value)) return "out of the 32-bit reals";
  return unit.empty() ? free_form(value) : free_form(value) + " " + unit;
}

float largest_accepted(const std::function<bool(float)>& accepted) {
  // The bit patterns of the non-negative 32-bit reals grow with their values.
  std::uint32_t good = 0, bad = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity());
  if (accepted(std::numeric_limits<float>::infinity())) return std::numeric_limits<float>::infinity();
  // Keeps good accepted and bad refused. The gap starts below 2^31, so the loop takes at most 31
  // steps.
  while (bad - good > 1) {
    const std::uint32_t mid = good + (bad - good) / 2;
    if (accepted(std::bit_cast<float>(mid))) good = mid;
    else bad = mid;
  }
  return std::bit_cast<float>(good);
}

std::string field_range(int w, int d) {
  const float high = largest_accepted([&](float x) { return fits_f(x, w, d); });
  // The low bound is the negated largest magnitude that the field still writes as a negative
  // number.
  const float low = -largest_accepted([&](float x) { return fits_f(-x, w, d); });
  return "from " + trim(fmt_f(low, w, d)) + " to " + trim(fmt_f(high, w, d));
}

}  // namespace hs
