#include "linear_curve.h"

#include <algorithm>

namespace calibrate {

namespace {

// Density never falls with more ink: a lower reading than the one before
// is held at that one.
std::vector<DensityPoint> Monotone(std::vector<DensityPoint> response) {
    for (size_t i = 1; i < response.size(); ++i)
        response[i].density = std::max(response[i].density, response[i - 1].density);
    return response;
}

// The first tone at which the (monotone) response reaches `density`.
double ToneFor(const std::vector<DensityPoint> &response, double density) {
    for (size_t i = 1; i < response.size(); ++i) {
        const DensityPoint &a = response[i - 1], &b = response[i];
        if (b.density < density) continue;
        if (b.density <= a.density) return a.tone;
        return a.tone + (b.tone - a.tone) * (density - a.density) / (b.density - a.density);
    }
    return response.back().tone;
}

// The density at `tone`, between the measured tones.
double DensityAt(const std::vector<DensityPoint> &response, double tone) {
    for (size_t i = 1; i < response.size(); ++i) {
        const DensityPoint &a = response[i - 1], &b = response[i];
        if (tone > b.tone) continue;
        return a.density + (b.density - a.density) * (tone - a.tone) / (b.tone - a.tone);
    }
    return response.back().density;
}

float Printed(const std::vector<frontend::TonePoint> &curve, double requested) {
    for (size_t i = 1; i < curve.size(); ++i) {
        const frontend::TonePoint &a = curve[i - 1], &b = curve[i];
        if (requested > b.requested) continue;
        return float(a.printed + (b.printed - a.printed) * (requested - a.requested) / (b.requested - a.requested));
    }
    return curve.back().printed;
}

}  // namespace

std::vector<frontend::TonePoint> LinearisingCurve(const std::vector<DensityPoint> &measured, int points) {
    const std::vector<DensityPoint> response = Monotone(measured);
    const double solid = response.back().density;
    std::vector<frontend::TonePoint> curve;
    for (int i = 0; i < points; ++i) {
        const double requested = double(i) / (points - 1);
        double printed = ToneFor(response, requested * solid);
        if (i == 0) printed = 0;
        // Full tone is where the density stops rising: the ink's useful
        // maximum. More ink there only costs ink and drying time.
        if (i == points - 1) printed = ToneFor(response, solid);
        if (!curve.empty()) printed = std::max<double>(printed, curve.back().printed);
        curve.push_back({float(requested), float(std::clamp(printed, 0.0, 1.0))});
    }
    return curve;
}

std::vector<DensityPoint> ThroughCurve(const std::vector<DensityPoint> &response,
                                       const std::vector<frontend::TonePoint> &curve) {
    std::vector<DensityPoint> through;
    for (const DensityPoint &p : response) through.push_back({p.tone, DensityAt(response, Printed(curve, p.tone))});
    return through;
}

}  // namespace calibrate
