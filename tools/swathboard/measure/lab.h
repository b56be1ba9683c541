// From the light a patch sends back to CIE L*a*b* under D50, the white point
// colour profiles are made for.
#pragma once

#include <array>

namespace swathmeasure {

using Rgb = std::array<double, 3>;  // linear sRGB light, 1 = a perfect white diffuser
using Lab = std::array<double, 3>;  // L*, a*, b*

// The sheet's pixels are sRGB: a code 0..255 to its linear light.
double SrgbLight(unsigned code);

// Linear sRGB to XYZ by the sRGB primaries (D65 white), adapted to D50 by
// the Bradford transform, then to L*a*b* against the D50 white.
Lab LabOf(const Rgb &light);

// CIE76 colour difference.
double DeltaE(const Lab &a, const Lab &b);

}  // namespace swathmeasure
