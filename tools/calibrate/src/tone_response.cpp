/*
 * Turns measured L*a*b* of wedge patches into per-ink density curves and scores how straight they
 * are. ReadInkResponses pulls CMYK and Lab columns out of a CGATS table. ResponsesOfPatches splits
 * the patches into paper (no ink) and single-ink groups and averages the paper. ResponseOf
 * converts each patch to log10 density through ChannelLight (Lab to XYZ D50 to linear sRGB).
 * LinearityError compares a finished curve against the line from the paper to the solid.
 */
#include "tone_response.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cgats.h"

namespace calibrate {

namespace {

constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

std::array<double, 3> XyzOf(const Lab &lab) {
    // This is the inverse of the CIE L*a*b* formulas; L* = 100 with a* = b* = 0 gives f = 1 for
    // all three and so the D50 white itself.
    const double fy = (lab[0] + 16) / 116, fx = fy + lab[1] / 500, fz = fy - lab[2] / 200;
    // Below 6/29 the cube is replaced by the straight segment that matches the forward formula's
    // linear part near black.
    const auto inverse = [](double f) { return f > 6.0 / 29 ? f * f * f : 3 * (6.0 / 29) * (6.0 / 29) * (f - 4.0 / 29); };
    return {kD50[0] * inverse(fx), kD50[1] * inverse(fy), kD50[2] * inverse(fz)};
}

// XYZ under D50 to linear sRGB: Bradford to D65, then the sRGB matrix.
std::array<double, 3> LinearRgbOf(const std::array<double, 3> &xyz) {
    // One matrix combines Bradford adaptation D50 to D65 with XYZ to linear sRGB, so D50 white
    // maps to roughly (1, 1, 1).
    static constexpr double kM[3][3] = {{3.1338561, -1.6168667, -0.4906146},
                                        {-0.9787684, 1.9161415, 0.0334540},
                                        {0.0719453, -0.2289914, 1.4052427}};
    std::array<double, 3> rgb{};
    for (size_t r = 0; r < 3; ++r) rgb[r] = kM[r][0] * xyz[0] + kM[r][1] * xyz[1] + kM[r][2] * xyz[2];
    return rgb;
}

// How many inks a patch has, and the one (the last) that it has.
size_t InksOf(const std::array<double, 4> &cmyk, size_t *which) {
    size_t count = 0;
    for (size_t i = 0; i < 4; ++i)
        if (cmyk[i] > 0) ++count, *which = i;
    return count;
}

}  // namespace

double ChannelLight(size_t ink, const Lab &lab) {
    const auto xyz = XyzOf(lab);
    // Black is judged by the eye's luminance; a colour by what it absorbs.
    const double light = ink == 3 ? xyz[1] : LinearRgbOf(xyz)[ink];
    // The floor keeps log10 finite when a dark colour falls outside sRGB and its channel goes to
    // zero or below.
    return std::max(light, 1e-6);  // a deep patch is dark, never negative light
}

std::vector<DensityPoint> ResponseOf(size_t ink, const std::vector<std::pair<double, Lab>> &patches, const Lab &paper) {
    // The paper point {0, 0} is added here; single-ink patches always have tone above 0, so after
    // sorting it stays first.
    std::vector<DensityPoint> response{{0, 0}};
    const double white = ChannelLight(ink, paper);
    // For example, paper light 0.8 and patch light 0.08 give density log10(10) = 1.
    for (const auto &[tone, lab] : patches) response.push_back({tone, std::log10(white / ChannelLight(ink, lab))});
    std::sort(response.begin(), response.end(),
              [](const DensityPoint &a, const DensityPoint &b) { return a.tone < b.tone; });
    return response;
}

bool ReadInkResponses(const std::string &path, InkResponses *responses, std::string *error) {
    CgatsTable table;
    if (!ReadCgats(path, &table, error)) return false;
    const int columns[7] = {table.Column("CMYK_C"), table.Column("CMYK_M"), table.Column("CMYK_Y"),
                            table.Column("CMYK_K"), table.Column("LAB_L"),  table.Column("LAB_A"),
                            table.Column("LAB_B")};
    if (std::any_of(std::begin(columns), std::end(columns), [](int c) { return c < 0; }))
        return *error = path + " is not a CMYK measurement with L*a*b* (CMYK_C..CMYK_K, LAB_L, LAB_A, LAB_B)", false;
    std::vector<CmykPercent> inks;
    std::vector<Lab> labs;
    for (const auto &row : table.rows) {
        CmykPercent cmyk{};
        Lab lab{};
        // strtod yields 0 for a cell it cannot parse, so a bad CMYK cell reads as no ink.
        for (size_t c = 0; c < 4; ++c) cmyk[c] = std::strtod(row[columns[c]].c_str(), nullptr);
        for (size_t c = 0; c < 3; ++c) lab[c] = std::strtod(row[columns[4 + c]].c_str(), nullptr);
        inks.push_back(cmyk);
        labs.push_back(lab);
    }
    if (ResponsesOfPatches(inks, labs, responses, error)) return true;
    *error = path + " " + *error;
    return false;
}

bool ResponsesOfPatches(const std::vector<CmykPercent> &inks, const std::vector<Lab> &labs, InkResponses *responses,
                        std::string *error) {
    std::array<std::vector<std::pair<double, Lab>>, 4> patches;
    Lab paper{};
    int papers = 0;
    // Patches are paired by index, up to the shorter of the two lists.
    for (size_t i = 0; i < inks.size() && i < labs.size(); ++i) {
        std::array<double, 4> cmyk{};
        for (size_t c = 0; c < 4; ++c) cmyk[c] = inks[i][c] / 100;
        size_t ink = 0;
        const size_t count = InksOf(cmyk, &ink);
        if (count == 0) {
            for (size_t c = 0; c < 3; ++c) paper[c] += labs[i][c];
            ++papers;
        } else if (count == 1) {
            patches[ink].push_back({cmyk[ink], labs[i]});
        }
    }
    if (papers == 0) return *error = "has no patch without ink: the paper is needed", false;
    // The paper is the mean of every no-ink patch, averaged component by component in L*a*b*.
    for (double &v : paper) v /= papers;
    static constexpr const char *kNames[4] = {"cyan", "magenta", "yellow", "black"};
    for (size_t ink = 0; ink < 4; ++ink) {
        // At least two patches of the ink are needed beyond the paper.
        if (patches[ink].size() < 2) return *error = std::string("has too few ") + kNames[ink] + " patches", false;
        (*responses)[ink] = ResponseOf(ink, patches[ink], paper);
    }
    return true;
}

double LinearityError(const std::vector<DensityPoint> &response) {
    const DensityPoint &solid = response.back();
    // An empty or negative solid, or NaN, counts as wholly uneven (1) and also avoids dividing by
    // zero.
    if (!(solid.density > 0)) return 1;
    double worst = 0;
    for (const DensityPoint &p : response)
        worst = std::max(worst, std::abs(p.density / solid.density - p.tone / solid.tone));
    return worst;
}

}  // namespace calibrate
