#include "ink_model.h"

#include <algorithm>
#include <cmath>

#include "sheet_png.h"

namespace swathboard {

namespace {

// Drop volumes per level, picolitres; a drop of kFillVolume covers its cell.
constexpr double kDropVolume[4] = {0, 4, 8, 12};
constexpr double kFillVolume = 12;

// A lightly blue-white coated paper (L* 94.7 under D50) and the light its
// surface sends back before any ink, which keeps four solid inks from
// reading as a perfect black (L* 5.8).
constexpr BandLight kPaper = {0.86, 0.87, 0.89};
constexpr double kSurface = 0.006;

// Down-and-up transmittance of a solid layer of each ink, in the Ink order
// of swathboard.h: K, C, M, Y. Each takes most of its complementary band
// and a little of the others, as real process inks do.
constexpr std::array<BandLight, 4> kInkTransmittance = {{
    {0.025, 0.026, 0.028},  // K
    {0.015, 0.42, 0.82},    // C
    {0.72, 0.05, 0.32},     // M
    {0.92, 0.82, 0.04},     // Y
}};

}  // namespace

double DropCoverage(unsigned level) {
    return std::min(1.0, std::pow(kDropVolume[level & 3] / kFillVolume, 2.0 / 3.0));
}

BandLight CellLight(std::uint8_t packed) {
    BandLight light{};
    for (std::size_t band = 0; band < 3; ++band) {
        double through = 1;
        for (unsigned ink = 0; ink < 4; ++ink) {
            const double a = DropCoverage(PackedLevel(packed, ink));
            through *= 1 - a * (1 - kInkTransmittance[ink][band]);
        }
        light[band] = kSurface + (kPaper[band] - kSurface) * through;
    }
    return light;
}

}  // namespace swathboard
