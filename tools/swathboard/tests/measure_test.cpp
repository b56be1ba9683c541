// The instrument: sheets of known dots, written by the emulator's sheet
// writer, read back by the swathmeasure program as a strip reader would.
// The expected colours are the ink model's (src/ink_model.h), worked out
// from its stated paper, inks and drop coverage on their own, with each
// cell at its nearest sRGB code as the sheet holds it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "lab.h"
#include "sheet_png.h"
#include "swathboard.h"
#include "target_file.h"

namespace {

using swathmeasure::Lab;

std::string TempPath(const std::string &name) { return ::testing::TempDir() + name; }

// Packed levels of one cell: K in bits 0-1, C 2-3, M 4-5, Y 6-7.
using CellOf = std::function<std::uint8_t(std::size_t patch, std::uint32_t x, std::uint32_t y)>;

// A sheet of `count` square patches of `side` cells, `columns` to a row,
// each cell's levels from `cell`, at 360 dpi.
void WriteChart(const std::string &png, std::size_t count, std::uint32_t columns, std::uint32_t side,
                const CellOf &cell, std::uint32_t extra = 0) {
    swathboard::Sheet sheet;
    sheet.width = columns * side + extra;
    sheet.height = static_cast<std::uint32_t>((count + columns - 1) / columns) * side + extra;
    sheet.xdpi = sheet.ydpi = 360;
    for (auto &plane : sheet.ink) plane.assign(std::size_t{sheet.width} * sheet.height, 0);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t x = 0; x < side; ++x) {
                const std::uint8_t levels = cell(i, x, y);
                const std::size_t at = (std::size_t{i / columns * side + y}) * sheet.width + i % columns * side + x;
                for (unsigned ink = 0; ink < 4; ++ink) sheet.ink[ink][at] = (levels >> (2 * ink)) & 3;
            }
        }
    }
    std::string error;
    ASSERT_TRUE(swathboard::WriteSheetPng(sheet, png, &error)) << error;
}

// A CMYK target naming `count` patches (their CMYK values do not matter here).
void WriteTarget(const std::string &path, std::size_t count) {
    std::ofstream out(path);
    out << "CTI1\n\nNUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K\n"
        << "END_DATA_FORMAT\n\nNUMBER_OF_SETS " << count << "\nBEGIN_DATA\n";
    for (std::size_t i = 0; i < count; ++i) out << i + 1 << " 0 0 0 0\n";
    out << "END_DATA\n";
}

struct ProgramRun {
    int status = -1;
    std::string output;  // standard output and error together
};

ProgramRun Measure(const std::string &args) {
    ProgramRun run;
    FILE *pipe = ::popen((std::string(SWATHMEASURE_PROGRAM) + " " + args + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The L*a*b* columns of a .ti3's rows, in order.
std::vector<Lab> MeasuredLabs(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::vector<Lab> labs;
    bool data = false;
    while (std::getline(in, line)) {
        if (line == "END_DATA") break;
        if (data) {
            std::istringstream row(line);
            std::string id, c, m, y, k;
            Lab lab{};
            row >> id >> c >> m >> y >> k >> lab[0] >> lab[1] >> lab[2];
            labs.push_back(lab);
        }
        data = data || line == "BEGIN_DATA";
    }
    return labs;
}

// Measures a chart of patches drawn by `cell`, `side` cells square, in pixels.
std::vector<Lab> MeasureChart(const std::string &name, std::size_t count, const CellOf &cell) {
    const std::string png = TempPath(name + ".png"), target = TempPath(name + ".ti1");
    constexpr std::uint32_t kColumns = 6, kSide = 40;
    WriteChart(png, count, kColumns, kSide, cell);
    WriteTarget(target, count);
    const ProgramRun run = Measure("--units px --patch 40 --columns 6 " + png + " " + target);
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<Lab> labs = MeasuredLabs(TempPath(name + ".ti3"));
    for (const std::string &f : {png, target, TempPath(name + ".ti3")}) std::remove(f.c_str());
    return labs;
}

// The conversion against published sRGB values under D50 (Bradford).
TEST(Measure, LabOfReferenceColours) {
    const struct {
        swathmeasure::Rgb light;
        Lab lab;
    } cases[] = {
        {{1, 1, 1}, {100, 0, 0}},
        {{1, 0, 0}, {54.29, 80.80, 69.89}},
        {{0, 1, 0}, {87.82, -79.29, 80.99}},
        {{0, 0, 1}, {29.57, 68.30, -112.03}},
        {{0.2140, 0.2140, 0.2140}, {53.39, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        const Lab got = swathmeasure::LabOf(c.light);
        EXPECT_LT(swathmeasure::DeltaE(got, c.lab), 0.05)
            << c.light[0] << " " << c.light[1] << " " << c.light[2] << " -> " << got[0] << " " << got[1] << " "
            << got[2];
    }
    EXPECT_NEAR(swathmeasure::SrgbLight(128), 0.2158605, 1e-6);
}

// Solid patches of each ink at each drop level, overprints, paper, and two
// patches of two kinds of cell in a checkerboard (their light is the mean
// of the two cells' light, not of their codes).
struct ModelCase {
    const char *name;
    std::uint8_t even, odd;  // packed levels of the checkerboard's cells
    Lab lab;
};
const ModelCase kModelCases[] = {
    {"paper", 0x00, 0x00, {94.76, -0.08, -1.09}},
    {"C1", 0x04, 0x04, {82.01, -5.66, -15.68}},
    {"C2", 0x08, 0x08, {72.44, -10.67, -27.23}},
    {"C3", 0x0C, 0x0C, {62.89, -18.87, -39.53}},
    {"M1", 0x10, 0x10, {78.57, 17.75, -4.77}},
    {"M2", 0x20, 0x20, {65.82, 35.46, -7.64}},
    {"M3", 0x30, 0x30, {50.91, 62.18, -13.13}},
    {"Y1", 0x40, 0x40, {91.09, -4.10, 23.51}},
    {"Y2", 0x80, 0x80, {88.64, -6.74, 44.78}},
    {"Y3", 0xC0, 0xC0, {86.58, -9.11, 74.78}},
    {"K1", 0x01, 0x01, {74.01, -0.08, -1.15}},
    {"K2", 0x02, 0x02, {54.72, -0.09, -1.22}},
    {"K3", 0x03, 0x03, {19.36, -0.10, -1.45}},
    {"CM", 0x3C, 0x3C, {22.00, 22.72, -53.25}},
    {"CY", 0xCC, 0xCC, {54.52, -47.45, 40.36}},
    {"MY", 0xF0, 0xF0, {46.64, 56.02, 46.05}},
    {"CMY", 0xFC, 0xFC, {15.14, -5.00, 3.40}},
    {"CMYK", 0xFF, 0xFF, {5.76, -0.57, 0.43}},
    {"K3 on half the cells", 0x03, 0x00, {72.85, -0.07, -0.96}},
    {"C1 M2 beside Y2", 0x24, 0x80, {75.01, 3.88, 17.17}},
};

TEST(Measure, PatchesReadAsTheModelStates) {
    const auto &cases = kModelCases;
    const std::size_t count = std::size(cases);
    const std::vector<Lab> labs = MeasureChart("model", count, [&](std::size_t i, std::uint32_t x, std::uint32_t y) {
        return (x + y) % 2 ? cases[i].odd : cases[i].even;
    });
    ASSERT_EQ(labs.size(), count);
    double sum = 0, worst = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double error = swathmeasure::DeltaE(labs[i], cases[i].lab);
        EXPECT_LE(error, 0.5) << cases[i].name << ": " << labs[i][0] << " " << labs[i][1] << " " << labs[i][2];
        sum += error;
        worst = std::max(worst, error);
    }
    RecordProperty("mean_delta_e", std::to_string(sum / double(count)));
    RecordProperty("max_delta_e", std::to_string(worst));
}

// The same chart as a preview four times smaller each way, measured in
// millimetres: each preview pixel is the mean light of its 4 x 4 cells, so
// the patches read as on the full-size sheet, but for the 8-bit rounding
// of those means.
TEST(Measure, PreviewReadsAsTheFullSheet) {
    constexpr std::uint32_t kColumns = 6, kSide = 40, kScale = 4;
    const std::size_t count = std::size(kModelCases);
    const std::uint32_t width = kColumns * kSide, height = static_cast<std::uint32_t>((count + 5) / 6) * kSide;
    const std::string png = TempPath("preview.png"), target = TempPath("preview.ti1");
    std::string error;
    swathboard::SheetPng preview;
    ASSERT_TRUE(preview.Open(png, &error) && preview.Start({width, height, 360, 360, kScale}, &error)) << error;
    std::vector<std::uint8_t> row(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t i = y / kSide * kColumns + x / kSide;
            row[x] = i >= count ? 0 : (x + y) % 2 ? kModelCases[i].odd : kModelCases[i].even;
        }
        ASSERT_TRUE(preview.AddRow(row.data(), &error)) << error;
    }
    ASSERT_TRUE(preview.Finish(&error)) << error;
    WriteTarget(target, count);
    char side_mm[32];
    std::snprintf(side_mm, sizeof side_mm, "%.6f", kSide / 14.173);  // 360 dpi
    const ProgramRun run = Measure(std::string("--patch ") + side_mm + " --columns 6 " + png + " " + target);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<Lab> labs = MeasuredLabs(TempPath("preview.ti3"));
    ASSERT_EQ(labs.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_LE(swathmeasure::DeltaE(labs[i], kModelCases[i].lab), 0.5)
            << kModelCases[i].name << ": " << labs[i][0] << " " << labs[i][1] << " " << labs[i][2];
    }
    for (const std::string &f : {png, target, TempPath("preview.ti3")}) std::remove(f.c_str());
}

// Density (against the paper) of black as more of the cells take a large
// drop, and of solids of each drop size: it follows neither the share of
// cells inked nor the drop volume, which is what linearisation corrects.
TEST(Measure, DensityIsNotLinearInInk) {
    const struct {
        const char *name;
        unsigned inked_of_four;  // cells of each 2 x 2 block with a large drop
        unsigned level;          // or every cell at this level
        double density;
    } cases[] = {
        {"no ink", 0, 0, 0},
        {"a quarter of the cells", 1, 0, 0.1203},
        {"half the cells", 2, 0, 0.2871},
        {"three quarters", 3, 0, 0.5616},
        {"every cell", 4, 0, 1.4877},
        {"small drops", 0, 1, 0.2703},
        {"medium drops", 0, 2, 0.5845},
    };
    const std::size_t count = std::size(cases);
    const std::vector<Lab> labs = MeasureChart("density", count, [&](std::size_t i, std::uint32_t x, std::uint32_t y) {
        if (cases[i].level) return static_cast<std::uint8_t>(cases[i].level);
        return static_cast<std::uint8_t>((x % 2 + 2 * (y % 2)) < cases[i].inked_of_four ? 3 : 0);
    });
    ASSERT_EQ(labs.size(), count);
    // Luminance from lightness (all these patches are far above the linear
    // part of the lightness curve).
    const auto luminance = [](const Lab &lab) { return std::pow((lab[0] + 16) / 116, 3); };
    std::vector<double> density;
    for (std::size_t i = 0; i < count; ++i) {
        density.push_back(std::log10(luminance(labs[0]) / luminance(labs[i])));
        EXPECT_NEAR(density[i], cases[i].density, 0.01) << cases[i].name;
    }
    const double solid = density[4];
    EXPECT_LT(density[2], 0.25 * solid) << "half the cells give far less than half the density";
    EXPECT_GT(density[4] - density[3], 3 * (density[1] - density[0])) << "the last quarter adds the most";
    EXPECT_LT(density[5], solid / 3) << "a third of the volume, less than a third of the density";
    EXPECT_LT(density[6], solid * 2 / 3);
}

bool HaveProgram(const char *name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// An 8 x 8 ordered-dither threshold, 0..63.
unsigned Threshold(std::uint32_t x, std::uint32_t y) {
    const unsigned u = (x ^ y) & 7, v = y & 7;
    unsigned t = 0;
    for (unsigned bit = 0; bit < 3; ++bit) t = (t << 2) | (((u >> bit) & 1) << 1) | ((v >> bit) & 1);
    return t;
}

double Percent(const std::string &text) { return std::strtod(text.c_str(), nullptr); }

// A chart from the profile maker's own target generator, screened to large
// drops, laid out and measured in millimetres: the profile maker takes the
// measurements and makes a CMYK output profile from them.
TEST(Measure, ProfileMakerTakesTheMeasurements) {
    if (!HaveProgram("targen") || !HaveProgram("colprof"))
        GTEST_SKIP() << "targen and colprof not found: install the argyll package (scripts/packages.sh)";
    const std::string dir = TempPath("measure_profile");
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    ASSERT_EQ(std::system(("cd '" + dir + "' && targen -v0 -d4 -f80 chart >targen.log 2>&1").c_str()), 0);
    swathmeasure::Target target;
    std::string error;
    ASSERT_TRUE(swathmeasure::ReadTarget(dir + "/chart.ti1", &target, &error)) << error;

    constexpr std::uint32_t kSide = 43, kColumns = 10;
    WriteChart(dir + "/chart.png", target.patches.size(), kColumns, kSide,
               [&](std::size_t i, std::uint32_t x, std::uint32_t y) {
                   const auto &cmyk = target.patches[i].cmyk;
                   std::uint8_t levels = 0;
                   for (unsigned ink = 0; ink < 4; ++ink) {
                       // The target's order is C, M, Y, K; the sheet's K, C, M, Y.
                       const double share = Percent(cmyk[(ink + 3) % 4]) / 100;
                       if (Threshold(x, y) + 0.5 < share * 64) levels |= static_cast<std::uint8_t>(3 << (2 * ink));
                   }
                   return levels;
               },
               5);
    // 360 dpi is 14173 pixels a metre in the picture's header.
    char side_mm[32];
    std::snprintf(side_mm, sizeof side_mm, "%.6f", kSide / 14.173);
    const ProgramRun run =
        Measure(std::string("--patch ") + side_mm + " --columns 10 " + dir + "/chart.png " + dir + "/chart.ti1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<Lab> labs = MeasuredLabs(dir + "/chart.ti3");
    ASSERT_EQ(labs.size(), target.patches.size());
    EXPECT_NEAR(labs[0][0], 94.76, 0.5) << "the first patch is paper white";

    const int made = std::system(("cd '" + dir + "' && colprof -ql chart >colprof.log 2>&1").c_str());
    std::ifstream log(dir + "/colprof.log");
    std::stringstream said;
    said << log.rdbuf();
    EXPECT_EQ(made, 0) << said.str();
    std::ifstream profile(dir + "/chart.icc", std::ios::binary);
    char header[40] = {};
    profile.read(header, sizeof header);
    EXPECT_EQ(std::string(header + 12, 4), "prtr") << "an output profile";
    EXPECT_EQ(std::string(header + 16, 4), "CMYK");
    EXPECT_EQ(std::string(header + 36, 4), "acsp");
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Usage errors exit 2 with a sentence; files that cannot be used exit 1.
TEST(Measure, CommandLineErrors) {
    const std::string png = TempPath("errors.png"), target = TempPath("errors.ti1");
    WriteChart(png, 4, 2, 20, [](std::size_t, std::uint32_t, std::uint32_t) { return std::uint8_t{0}; });
    WriteTarget(target, 4);
    const std::string files = " " + png + " " + target;
    const struct {
        std::string args;
        int status;
        const char *says;
    } cases[] = {
        {"", 2, "give the sheet"},
        {"--patch 20 --columns 2 " + png, 2, "give the sheet"},
        {"--columns 2" + files, 2, "--patch is needed"},
        {"--patch 20" + files, 2, "--columns is needed"},
        {"--patch 20,x --columns 2" + files, 2, "bad value \"20,x\" for --patch"},
        {"--patch 20 --columns 2 --margin 50" + files, 2, "for --margin"},
        {"--patch 20 --columns 2 --units in" + files, 2, "for --units"},
        {"--patch 20 --columns 2 --pitch 10" + files, 2, "overlap"},
        {"--patch 20 --columns 2 --colour" + files, 2, "unknown option --colour"},
        {"--patch 20 --columns 2 --units px " + target + " " + target, 1, "not a readable PNG"},
        {"--patch 20 --columns 2 --units px " + png + " " + png, 1, "not a CGATS target"},
        {"--patch 21 --columns 2 --units px" + files, 1, "patch 2 (row 1, column 2) reaches beyond the sheet"},
        {"--patch 20 --columns 1 --units px" + files, 1, "patch 3 (row 3, column 1) reaches beyond"},
        {"--patch 1.5 --columns 2 --units px --margin 40" + files, 1, "leaves no pixel"},
        {"--patch 20 --columns 2 --units px -o " + TempPath("no-such-dir/x.ti3") + files, 1, "cannot write"},
    };
    for (const auto &c : cases) {
        const ProgramRun run = Measure(c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
    }
    const ProgramRun help = Measure("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--columns"), std::string::npos);
    std::remove(png.c_str());
    std::remove(target.c_str());
}

}  // namespace
