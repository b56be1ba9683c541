// The curves made from a wedge's response: monotone, from 0 to 1, and
// through them the response rises evenly, whatever shape it had.
#include "linear_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace calibrate {
namespace {

// Reads density at `steps` evenly spaced tones from 0 to 1 inclusive; 21 steps give 0, 0.05, … 1.
std::vector<DensityPoint> Sampled(const std::function<double(double)> &density, int steps) {
    std::vector<DensityPoint> response;
    for (int i = 0; i < steps; ++i) response.push_back({double(i) / (steps - 1), density(double(i) / (steps - 1))});
    return response;
}

TEST(LinearCurve, EvensOutResponsesOfEveryShape) {
    // In the last case 1.6t reaches 1 at t = 5/8; of steps 0.05 apart, the first at or past it is
    // 0.65, so full tone should print 0.65.
    const struct {
        const char *name;
        std::function<double(double)> density;
        double full;         // the tone printed for full tone
        double error_after;  // what linear interpolation between 21 steps leaves
    } cases[] = {
        {"already even", [](double t) { return 1.4 * t; }, 1, 1e-6},
        {"slow start, as the sheet's black", [](double t) { return 1.5 * std::pow(t, 2.2); }, 1, 0.02},
        {"fast start, like dot gain", [](double t) { return std::log1p(9 * t); }, 1, 0.02},
        {"a dip from noise", [](double t) { return t + (std::abs(t - 0.5) < 0.01 ? -0.08 : 0); }, 1, 0.06},
        {"saturates at 5/8: the first step there", [](double t) { return std::min(1.0, 1.6 * t); }, 0.65, 0.01},
    };
    for (const auto &c : cases) {
        const std::vector<DensityPoint> response = Sampled(c.density, 21);
        const std::vector<frontend::TonePoint> curve = LinearisingCurve(response, 17);
        ASSERT_EQ(curve.size(), 17u) << c.name;
        // Whatever the shape, the curve starts at no ink.
        EXPECT_EQ(curve.front().printed, 0) << c.name;
        EXPECT_NEAR(curve.back().printed, c.full, 1e-6) << c.name;
        for (size_t i = 1; i < curve.size(); ++i) {
            // The tones asked for must strictly rise and the printed ones never fall, so the curve
            // is monotone.
            EXPECT_GT(curve[i].requested, curve[i - 1].requested) << c.name;
            EXPECT_GE(curve[i].printed, curve[i - 1].printed) << c.name << " at point " << i;
        }
        // The sampled response, taken through the curve, must rise evenly to within that case's
        // error.
        EXPECT_LE(LinearityError(ThroughCurve(response, curve)), c.error_after) << c.name;
    }
}

TEST(LinearCurve, LinearityErrorIsTheWorstDepartureFromEven) {
    EXPECT_NEAR(LinearityError({{0, 0}, {0.5, 0.5}, {1, 1}}), 0, 1e-12);
    // The even line from (0,0) to (1,1) is at 0.5 at tone 0.5, so 0.25 is 0.25 below it.
    EXPECT_NEAR(LinearityError({{0, 0}, {0.5, 0.25}, {1, 1}}), 0.25, 1e-12);
    // These expect departures as a share of the full density: the even line is 2t, so 0.1 at 0.25
    // is 0.4 short, 0.2 of 2, and 0.8 at 0.5 is 0.1 of it.
    EXPECT_NEAR(LinearityError({{0, 0}, {0.25, 0.1}, {0.5, 0.8}, {1, 2}}), 0.2, 1e-12);
}

}  // namespace
}  // namespace calibrate
