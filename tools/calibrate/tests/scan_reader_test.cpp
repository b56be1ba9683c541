// A scanned wedge reads as the instrument reads the sheet: the emulator's
// sheet, scanned at a lower resolution, a little blurred, turned and on a
// wider white bed, gives the patches swathmeasure gives, and the same curves.
#include "scan_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "image.h"
#include "linear_curve.h"

namespace calibrate {
namespace {

namespace fs = std::filesystem;

constexpr double kMmPerInch = 25.4;

// The sRGB transfer function: a 16-bit code to linear light, 0 to 1.
double Linear(uint16_t code) {
    const double v = code / 65535.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

uint16_t Code(double linear) {
    // The inverse, clamped to 0 to 1 and rounded to 16 bits; linear 1.0 gives 65535.
    const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

// The sheet's light at a point of it, in its pixels (bilinear); the
// scanner's white lid outside it.
double LightAt(const swathprint::Image &sheet, double x, double y, size_t c) {
    // Beyond the last pixel centre on any side the scanner sees white, light 1.
    if (x < 0 || y < 0 || x > sheet.width - 1 || y > sheet.height - 1) return 1;
    const uint32_t x0 = uint32_t(x), y0 = uint32_t(y);
    // At the last row or column the neighbour is the pixel itself, so the edge does not read past
    // the image.
    const uint32_t x1 = std::min(x0 + 1, sheet.width - 1), y1 = std::min(y0 + 1, sheet.height - 1);
    const double fx = x - x0, fy = y - y0;
    // Mixes in linear light, not codes, so averaged pixels give the light they would reflect
    // together.
    return (1 - fy) * ((1 - fx) * Linear(sheet.At(x0, y0, c)) + fx * Linear(sheet.At(x1, y0, c))) +
           fy * ((1 - fx) * Linear(sheet.At(x0, y1, c)) + fx * Linear(sheet.At(x1, y1, c)));
}

// The sheet as a scanner at `dpi` sees it: turned by `degrees` about its
// middle, on a bed `bed_mm` wider at every side, each scan pixel the mean
// light of the sheet under it, then blurred over its neighbours.
swathprint::Image Scan(const swathprint::Image &sheet, double dpi, double degrees, double bed_mm) {
    // Both axes use xdpi; the sheet's size in millimetres.
    const double sheet_dpi = sheet.xdpi, w_mm = sheet.width / sheet_dpi * kMmPerInch,
                 h_mm = sheet.height / sheet_dpi * kMmPerInch;
    swathprint::Image scan;
    scan.model = swathprint::ColorModel::kRgb;
    // Truncated: a 200 mm sheet with a 10 mm bed at 300 dpi gives 220 / 25.4 × 300 = 2598.4, so
    // 2598 pixels.
    scan.width = uint32_t((w_mm + 2 * bed_mm) / kMmPerInch * dpi);
    scan.height = uint32_t((h_mm + 2 * bed_mm) / kMmPerInch * dpi);
    scan.xdpi = scan.ydpi = dpi;
    const double turn = degrees * M_PI / 180, cosine = std::cos(turn), sine = std::sin(turn);
    const double footprint = sheet_dpi / dpi;  // sheet pixels under a scan pixel
    // Value-initialised to zeros, which the sums below need.
    std::vector<std::array<double, 3>> light(size_t(scan.width) * scan.height);
    for (uint32_t v = 0; v < scan.height; ++v) {
        for (uint32_t u = 0; u < scan.width; ++u) {
            // From the bed's middle, turned back onto the sheet.
            const double bx = (u + 0.5) / dpi * kMmPerInch - bed_mm - w_mm / 2;
            const double by = (v + 0.5) / dpi * kMmPerInch - bed_mm - h_mm / 2;
            // Turned back by the angle, moved to the sheet's corner and put in sheet pixels; the
            // −0.5 puts pixel centres on whole numbers, as LightAt takes them.
            const double sx = (cosine * bx + sine * by + w_mm / 2) / kMmPerInch * sheet_dpi - 0.5;
            const double sy = (-sine * bx + cosine * by + h_mm / 2) / kMmPerInch * sheet_dpi - 0.5;
            auto &out = light[size_t(v) * scan.width + u];
            // Nine samples over the scan pixel's footprint, a third of it apart, each weighted
            // 1/9: their mean stands for the light under the pixel.
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    for (size_t c = 0; c < 3; ++c)
                        out[c] += LightAt(sheet, sx + i * footprint / 3, sy + j * footprint / 3, c) / 9;
        }
    }
    scan.samples.resize(light.size() * 3);
    // A 3×3 box blur read from light, not from samples, so blurred pixels do not feed their
    // neighbours.
    for (uint32_t v = 0; v < scan.height; ++v) {
        for (uint32_t u = 0; u < scan.width; ++u) {
            for (size_t c = 0; c < 3; ++c) {
                double sum = 0;
                int n = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        const long x = long(u) + i, y = long(v) + j;
                        // Neighbours off the scan are left out and n counts those kept: 4 at a
                        // corner, 6 on an edge, 9 inside.
                        if (x < 0 || y < 0 || x >= long(scan.width) || y >= long(scan.height)) continue;
                        sum += light[size_t(y) * scan.width + size_t(x)][c];
                        ++n;
                    }
                scan.samples[(size_t(v) * scan.width + u) * 3 + c] = Code(sum / n);
            }
        }
    }
    return scan;
}

::testing::AssertionResult Shell(const std::string &command, const std::string &log) {
    // Output goes to the log; on failure its contents join the command in the assertion's message.
    if (std::system((command + " >'" + log + "' 2>&1").c_str()) == 0) return ::testing::AssertionSuccess();
    std::ifstream in(log);
    std::stringstream said;
    said << in.rdbuf();
    return ::testing::AssertionFailure() << command << "\n" << said.str();
}

TEST(ScanReader, AScannedWedgeReadsAsTheInstrumentReadsTheSheet) {
    char pattern[] = "/tmp/scan-reader-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    constexpr uint32_t kSteps = 11;
    ChartLayout layout;
    // One column for each of the wedge's 11 steps, matching --wedge 11.
    layout.columns = kSteps;
    // Each program reads files the one before it left in dir; swathmeasure's measurement,
    // wedge.ti3, is read below as the reference.
    ASSERT_TRUE(Shell(std::string(SWATHCHART_PROGRAM) + " --wedge 11 " + dir + "/wedge.tif", dir + "/chart.log"));
    ASSERT_TRUE(Shell(std::string(SWATHPRINT_PROGRAM) + " --media photo --calibration --emulator-ip 127.0.0.214 " +
                          dir + "/wedge.tif",
                      dir + "/print.log"));
    ASSERT_TRUE(Shell(std::string(SWATHMEASURE_PROGRAM) + " " + MeasureArguments(layout) + " " + dir +
                          "/wedge.printed.png " + dir + "/wedge.ti1",
                      dir + "/measure.log"));
    InkResponses measured;
    std::string error;
    ASSERT_TRUE(ReadInkResponses(dir + "/wedge.ti3", &measured, &error)) << error;
    swathprint::Image sheet;
    ASSERT_TRUE(swathprint::ReadImage(dir + "/wedge.printed.png", &sheet, &error)) << error;
    // Scan divides by xdpi, so a sheet without it would give no usable scan.
    ASSERT_GT(sheet.xdpi, 0) << "the sheet carries its resolution";

    const struct {
        double dpi, degrees, bed_mm;
    } cases[] = {{300, 1, 10}, {300, -2, 5}, {600, 0.5, 20}, {400, 0, 3}};
    const std::vector<CmykPercent> inks = WedgePatches(kSteps);
    for (const auto &c : cases) {
        const std::string name = dir + "/scan.png";
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi, " + std::to_string(c.degrees) + " degrees");
        // Written at 16 bits, so Code's values reach ReadChartScan unrounded.
        ASSERT_TRUE(swathprint::WritePng(name, Scan(sheet, c.dpi, c.degrees, c.bed_mm), 16, &error)) << error;
        std::vector<Lab> labs;
        ASSERT_TRUE(ReadChartScan(name, layout, inks.size(), &labs, &error)) << error;
        InkResponses scanned;
        ASSERT_TRUE(ResponsesOfPatches(inks, labs, &scanned, &error)) << error;
        // For all four inks, each step's density and each point of the curve made from it must
        // come within 0.005 of the instrument's.
        for (size_t ink = 0; ink < 4; ++ink) {
            for (size_t i = 0; i < measured[ink].size(); ++i)
                EXPECT_NEAR(scanned[ink][i].density, measured[ink][i].density, 0.005) << "ink " << ink << " step " << i;
            const auto from_scan = LinearisingCurve(scanned[ink], 17), from_sheet = LinearisingCurve(measured[ink], 17);
            for (size_t i = 0; i < from_scan.size(); ++i)
                EXPECT_NEAR(from_scan[i].printed, from_sheet[i].printed, 0.005) << "ink " << ink << " point " << i;
        }
    }
    std::error_code ec;
    // The folder stays after a failure, so its logs and images can be looked at; ec discards
    // removal errors.
    if (!HasFailure()) fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace calibrate
