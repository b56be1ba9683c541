#include "lab.h"

#include <cmath>

namespace swathmeasure {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// IEC 61966-2-1: linear sRGB to XYZ, white D65.
constexpr Matrix kSrgbToXyz = {{
    {0.4124564, 0.3575761, 0.1804375},
    {0.2126729, 0.7151522, 0.0721750},
    {0.0193339, 0.1191920, 0.9503041},
}};

// Bradford chromatic adaptation from D65 to D50: the colour the same
// surface shows under the illuminant a profile connection space assumes.
constexpr Matrix kD65ToD50 = {{
    {1.0478112, 0.0228866, -0.0501270},
    {0.0295424, 0.9904844, -0.0170491},
    {-0.0092345, 0.0150436, 0.7521316},
}};

constexpr std::array<double, 3> kD50White = {0.96422, 1.0, 0.82521};

std::array<double, 3> Times(const Matrix &m, const std::array<double, 3> &v) {
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return out;
}

// The CIE lightness function, linear near black.
double LabF(double t) {
    constexpr double kEpsilon = 216.0 / 24389.0, kKappa = 24389.0 / 27.0;
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16) / 116;
}

}  // namespace

double SrgbLight(unsigned code) {
    const double v = code / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

Lab LabOf(const Rgb &light) {
    const std::array<double, 3> xyz = Times(kD65ToD50, Times(kSrgbToXyz, light));
    const double fx = LabF(xyz[0] / kD50White[0]);
    const double fy = LabF(xyz[1] / kD50White[1]);
    const double fz = LabF(xyz[2] / kD50White[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double DeltaE(const Lab &a, const Lab &b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace swathmeasure
