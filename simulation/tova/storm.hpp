// Synthetic design storm of tova: the depth-duration law h = a t^n spread over the storm's
// input steps by one of five temporal profiles, the PrecipitationFile that records it and
// the PrecipitationLog that reports it.
//
// Everything here is in minutes (the storm is made before tova turns its steps into
// seconds). Depths are 32-bit reals; arithmetic between two stores is done in double.
#pragma once

#include <string>
#include <vector>

#include "framework/console.hpp"

namespace hs::tova {

// HyetographShape codes; 11..15 run the profile of code - 10, any other code the constant one.
enum Profile { kConstant = 1, kWallingford = 2, kTriangular = 3, kAlternatingBlocks = 4, kInstantaneous = 5 };

// The 20-character name written with a code: that of the profile that runs.
std::string profile_name(int shape);

struct StormRequest {
  float duration_hours = 0.0f;
  float a = 0.0f, n = 0.0f;    // h = a t^n, h in mm, t in hours
  int shape = 1;               // HyetographShape
  float step_minutes = 0.0f;   // input_step
};

struct Storm {
  int shape = 1;                // the code as given
  float duration = 0.0f;        // D, minutes, rounded to whole steps
  long long steps = 0;          // N
  float total_computed = 0.0f;  // a (D/60)^n
  float distributed = 0.0f;     // sum of the profile before rescaling
  float summed = 0.0f;          // sum of the depths
  float written = 0.0f;         // sum of the depths as the file shows them (0.01 mm)
  float advance = 0.0f;         // minutes from the storm start to its peak
  std::vector<float> depth;     // depth[i - 1] = P(i), mm per input step, i = 1..N
};

// Makes the storm. A storm that cannot be formed (a step of 0 minutes or less, a duration
// that rounds to no step, more steps than the model's series limit, more minutes than a 32-bit
// real holds, a depth its file's column cannot hold as a number) stops the run with a message
// that names the value. Hours, step counts and shape codes too wide for their fields are only
// shown: they are written as asterisks.
Storm make_storm(const StormRequest& request);

// The PrecipitationFile: heading, column heading and one record per storm step.
std::vector<std::string> precipitation_file_lines(const Storm& storm, float step_minutes, Console::Date date);
// The PrecipitationLog, each line with its carriage-control blank.
std::vector<std::string> precipitation_log_lines(const Storm& storm);

}  // namespace hs::tova
