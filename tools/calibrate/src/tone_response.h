// What a wedge's measurement says about each ink: density against the
// requested tone.
//
// Density is the ink's own channel, as a densitometer's filters see it:
// cyan in red light, magenta in green, yellow in blue, black in the
// luminance. The measured L*a*b* (D50) is taken back to linear light of
// the sRGB primaries (Bradford from D50 to D65), and the density of a patch
// is log10(paper / patch) in that channel, the paper being the wedge's
// patches without ink.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "patch_chart.h"

namespace calibrate {

using Lab = std::array<double, 3>;

struct DensityPoint {
    double tone = 0;     // requested, 0..1
    double density = 0;  // measured, against the paper
};

// Per ink C, M, Y, K, its patches in order of tone, starting with the paper.
using InkResponses = std::array<std::vector<DensityPoint>, 4>;

// The light of `lab` in the channel that ink `ink` (0..3: C, M, Y, K)
// absorbs.
double ChannelLight(size_t ink, const Lab &lab);

// Reads a measurement (.ti3 with CMYK_C..CMYK_K and LAB_L, LAB_A, LAB_B):
// patches of a single ink, and those of none as the paper. False with one
// sentence in *error when the file lacks a field, has no paper patch, or
// an ink has no more than the paper.
bool ReadInkResponses(const std::string &path, InkResponses *responses, std::string *error);

// The same from patches' ink (in percent) and their L*a*b*, in order.
bool ResponsesOfPatches(const std::vector<CmykPercent> &inks, const std::vector<Lab> &labs, InkResponses *responses,
                        std::string *error);

// The response from single-ink patches' tone and L*a*b*, with the paper's.
std::vector<DensityPoint> ResponseOf(size_t ink, const std::vector<std::pair<double, Lab>> &patches, const Lab &paper);

// The most that density departs from a straight line from the paper to the
// solid, as a share of the solid's density.
double LinearityError(const std::vector<DensityPoint> &response);

}  // namespace calibrate
