// How stops show the values they refuse and the bounds they name. A bound is always a
// value the run itself accepts: the extreme 32-bit real that a field or a computation holds,
// found by a search over the 32-bit reals, never a decimal text that would round past it.
#pragma once

#include <functional>
#include <string>

namespace hs {

// A number of a stop text: in Fw.d where that shows it, else in its shortest form ("1E+30").
std::string number_text(float value, int w, int d);

// A value a stop text names, in its shortest form followed by its unit ("2E+31 m3/s"), or
// "out of the 32-bit reals" for one that overflowed them: no stop text shows Infinity or NaN.
std::string value_text(float value, const std::string& unit = {});

// The largest 32-bit real x >= 0 with accepted(x); accepted must hold at 0 and, once false,
// stay false for every larger x.
float largest_accepted(const std::function<bool(float)>& accepted);

// "from L to H": the lowest and the highest 32-bit reals that Fw.d writes as numbers, as that
// field writes them ("from -99999.992 to 999999.938" for F10.3).
std::string field_range(int w, int d);

}  // namespace hs
