// The whole calibration on the board emulator, as a user would run it
// (scripts/make-profile.sh): a raw step wedge measured and linearised, a
// profile chart printed through the new curves, measured and profiled.
// Then the proof: the wedge reprinted rises evenly, and colours asked for
// in L*a*b* print as asked.
//
// The sheets are read by swathmeasure, which shares no code with the
// printing side; ArgyllCMS makes the profile (the argyll package).
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cgats.h"
#include "image.h"
#include "patch_chart.h"
#include "tone_response.h"

namespace calibrate {
namespace {

namespace fs = std::filesystem;

bool HaveProgram(const char *name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command` in the shell; its output goes to `log`, which a failure shows.
::testing::AssertionResult Shell(const std::string &command, const std::string &log) {
    if (std::system((command + " >'" + log + "' 2>&1").c_str()) == 0) return ::testing::AssertionSuccess();
    std::ifstream in(log);
    std::stringstream said;
    said << in.rdbuf();
    return ::testing::AssertionFailure() << command << "\n" << said.str();
}

std::string Quoted(const std::string &path) { return "'" + path + "'"; }

// The L*a*b* of each patch of a measurement, in order.
std::vector<cmsCIELab> MeasuredLabs(const std::string &ti3) {
    CgatsTable table;
    std::string error;
    EXPECT_TRUE(ReadCgats(ti3, &table, &error)) << error;
    const int l = table.Column("LAB_L"), a = table.Column("LAB_A"), b = table.Column("LAB_B");
    std::vector<cmsCIELab> labs;
    for (const auto &row : table.rows)
        labs.push_back({std::strtod(row[l].c_str(), nullptr), std::strtod(row[a].c_str(), nullptr),
                        std::strtod(row[b].c_str(), nullptr)});
    return labs;
}

// A private folder of media settings and work files, for one test.
class Calibration : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveProgram("targen") || !HaveProgram("colprof"))
            GTEST_SKIP() << "targen and colprof not found: install the argyll package";
        char pattern[] = "/tmp/calibration-XXXXXX";
        dir_ = mkdtemp(pattern);
        fs::create_directories(dir_ + "/work");
        setenv("SWATHLINK_MEDIA_PATH", (dir_ + "/media").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SWATHLINK_MEDIA_PATH");
        std::error_code ec;
        if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_, ec);
    }
    std::string Work(const std::string &name) const { return dir_ + "/work/" + name; }

    // Prints `chart` through the photo setting (and `how`) and measures it
    // against `target` on the grid `layout`; the measurement is NAME.ti3.
    ::testing::AssertionResult PrintAndMeasure(const std::string &chart, const std::string &how,
                                               const std::string &target, const ChartLayout &layout,
                                               const std::string &name) const {
        auto printed = Shell(std::string(SWATHPRINT_PROGRAM) + " --media photo " + how + " --output " +
                                 Quoted(Work(name + ".printed.png")) + " " + Quoted(chart),
                             Work(name + ".print.log"));
        if (!printed) return printed;
        if (target != Work(name + ".ti1")) fs::copy_file(target, Work(name + ".ti1"), fs::copy_options::overwrite_existing);
        return Shell(std::string(SWATHMEASURE_PROGRAM) + " " + MeasureArguments(layout) + " " +
                         Quoted(Work(name + ".printed.png")) + " " + Quoted(Work(name + ".ti1")),
                     Work(name + ".measure.log"));
    }

    std::string dir_;
};

// Density off a straight line from paper to solid, as a share of the
// solid's, per ink: the raw wedge against the wedge printed through the
// curves made from it.
TEST_F(Calibration, TheLinearisedWedgeRisesEvenly) {
    ChartLayout wedge;
    wedge.columns = 21;
    ASSERT_TRUE(Shell(std::string(SWATHCHART_PROGRAM) + " --wedge 21 " + Quoted(Work("wedge.tif")), Work("chart.log")));
    ASSERT_TRUE(PrintAndMeasure(Work("wedge.tif"), "--calibration --emulator-ip 127.0.0.212", Work("wedge.ti1"),
                                wedge, "wedge"));
    ASSERT_TRUE(Shell(std::string(SWATHLINEARISE_PROGRAM) + " --media photo " + Quoted(Work("wedge.ti3")),
                      Work("linearise.log")));
    ASSERT_TRUE(PrintAndMeasure(Work("wedge.tif"), "--emulator-ip 127.0.0.212", Work("wedge.ti1"), wedge, "again"));
    InkResponses before, after;
    std::string error;
    ASSERT_TRUE(ReadInkResponses(Work("wedge.ti3"), &before, &error)) << error;
    ASSERT_TRUE(ReadInkResponses(Work("again.ti3"), &after, &error)) << error;
    const char *names[4] = {"cyan", "magenta", "yellow", "black"};
    for (size_t ink = 0; ink < 4; ++ink) {
        const double was = LinearityError(before[ink]), is = LinearityError(after[ink]);
        RecordProperty(std::string(names[ink]) + "_off_even_before", std::to_string(was));
        RecordProperty(std::string(names[ink]) + "_off_even_after", std::to_string(is));
        std::printf("%-8s off an even rise: %.1f%% raw, %.1f%% linearised\n", names[ink], 100 * was, 100 * is);
        EXPECT_GT(was, 0.08) << names[ink] << ": the raw response is far from even (the sheet's ink model)";
        EXPECT_LT(is, 0.02) << names[ink];
        EXPECT_NEAR(after[ink].back().density, before[ink].back().density, 0.02) << names[ink] << ": same solid";
    }
}

// Colours the printer can make (the new profile's own L*a*b* of a grid of
// inks within 180% in all) that sRGB holds too, as an sRGB image.
struct KnownColours {
    std::vector<cmsCIELab> labs;
    swathprint::Image image;
};

KnownColours MakeKnownColours(const std::string &profile, const ChartLayout &layout) {
    KnownColours known;
    cmsHPROFILE printer = cmsOpenProfileFromFile(profile.c_str(), "r"), lab = cmsCreateLab4Profile(nullptr),
                srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM to_lab = cmsCreateTransform(printer, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                              INTENT_ABSOLUTE_COLORIMETRIC, 0);
    cmsHTRANSFORM to_rgb = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL,
                                              INTENT_ABSOLUTE_COLORIMETRIC, 0);
    std::vector<std::array<double, 3>> rgbs;
    const double tones[] = {0, 20, 45, 70};
    for (double k : {0.0, 35.0})
        for (double c : tones)
            for (double m : tones)
                for (double y : tones) {
                    if (c + m + y + k > 180) continue;
                    const double cmyk[4] = {c, m, y, k};
                    cmsCIELab target;
                    double rgb[3];
                    cmsDoTransform(to_lab, cmyk, &target, 1);
                    cmsDoTransform(to_rgb, &target, rgb, 1);
                    if (std::any_of(rgb, rgb + 3, [](double v) { return v < 0.002 || v > 0.998; })) continue;
                    known.labs.push_back(target);
                    rgbs.push_back({rgb[0], rgb[1], rgb[2]});
                }
    for (cmsHTRANSFORM t : {to_lab, to_rgb}) cmsDeleteTransform(t);
    for (cmsHPROFILE p : {printer, lab, srgb}) cmsCloseProfile(p);

    swathprint::Image &image = known.image;
    image.model = swathprint::ColorModel::kRgb;
    image.width = ChartWidth(layout);
    image.height = ChartHeight(layout, rgbs.size());
    image.xdpi = image.ydpi = layout.dpi;
    image.samples.assign(size_t(image.width) * image.height * 3, 65535);
    const uint32_t side = PatchSide(layout);
    for (size_t i = 0; i < rgbs.size(); ++i) {
        const auto [x0, y0] = PatchCorner(layout, i);
        for (uint32_t y = y0; y < y0 + side; ++y)
            for (uint32_t x = x0; x < x0 + side; ++x)
                for (size_t c = 0; c < 3; ++c)
                    image.samples[(size_t(y) * image.width + x) * 3 + c] = uint16_t(std::lround(rgbs[i][c] * 65535));
    }
    return known;
}

// The loop as a user runs it (scripts/make-profile.sh), then colours asked
// for in L*a*b*, given as sRGB, printed through the media setting (its new
// profile with the absolute intent, its new curves) and measured.
TEST_F(Calibration, ColoursPrintAsAskedAfterCalibration) {
    setenv("SWATHCHART", SWATHCHART_PROGRAM, 1);
    setenv("SWATHPRINT", SWATHPRINT_PROGRAM, 1);
    setenv("SWATHMEASURE", SWATHMEASURE_PROGRAM, 1);
    setenv("SWATHLINEARISE", SWATHLINEARISE_PROGRAM, 1);
    ASSERT_TRUE(Shell(std::string("sh ") + MAKE_PROFILE_SCRIPT + " --media photo --quality m " + Quoted(dir_ + "/work") +
                          " --emulator-ip 127.0.0.211",
                      dir_ + "/make-profile.log"));
    ASSERT_TRUE(fs::exists(dir_ + "/media/photo-720x720.icc")) << "the profile is stored beside the setting";

    ChartLayout layout;
    layout.columns = 12;
    const KnownColours known = MakeKnownColours(dir_ + "/media/photo-720x720.icc", layout);
    ASSERT_GE(known.labs.size(), 40u) << "enough colours inside both gamuts";
    std::string error;
    ASSERT_TRUE(swathprint::WritePng(Work("known.png"), known.image, 16, &error)) << error;
    ASSERT_TRUE(WriteTargetFile(Work("known.ti1"), std::vector<CmykPercent>(known.labs.size()), &error)) << error;
    ASSERT_TRUE(PrintAndMeasure(Work("known.png"), "--intent absolute --emulator-ip 127.0.0.213", Work("known.ti1"),
                                layout, "known"));
    const std::vector<cmsCIELab> measured = MeasuredLabs(Work("known.ti3"));
    ASSERT_EQ(measured.size(), known.labs.size());
    std::vector<double> errors;
    for (size_t i = 0; i < measured.size(); ++i) errors.push_back(cmsCIE2000DeltaE(&known.labs[i], &measured[i], 1, 1, 1));
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double e : errors) sum += e;
    const double mean = sum / double(errors.size());
    const double p95 = sorted[std::min(sorted.size() - 1, size_t(std::ceil(0.95 * double(sorted.size()))) - 1)];
    RecordProperty("patches", std::to_string(errors.size()));
    RecordProperty("delta_e2000_mean", std::to_string(mean));
    RecordProperty("delta_e2000_p95", std::to_string(p95));
    RecordProperty("delta_e2000_max", std::to_string(sorted.back()));
    std::printf("%zu colours: dE2000 mean %.2f, 95th percentile %.2f, largest %.2f\n", errors.size(), mean, p95,
                sorted.back());
    EXPECT_LE(mean, 2.0);
    EXPECT_LE(p95, 4.0);
}

}  // namespace
}  // namespace calibrate
