// The curve that makes an ink's density rise evenly with the tone asked for.
#pragma once

#include <vector>

#include "colour.h"
#include "tone_response.h"

namespace calibrate {

// `points` points (requested, printed), requested evenly from 0 to 1: the
// tone to print so that density is the requested share of the solid's.
// The measured response is made monotone first (a dip is measurement
// noise, not something to chase), so the curve rises, from 0 to the
// lowest tone that reaches the solid's density (1 unless density stops
// rising before full ink).
std::vector<frontend::TonePoint> LinearisingCurve(const std::vector<DensityPoint> &response, int points);

// The response a print through `curve` would measure, by reading the
// measured response at each requested tone's printed tone.
std::vector<DensityPoint> ThroughCurve(const std::vector<DensityPoint> &response,
                                       const std::vector<frontend::TonePoint> &curve);

}  // namespace calibrate
