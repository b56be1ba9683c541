// Media settings as a print shop meets them: the same image takes the same
// ink per square metre at every mode of the setting, and no colour, however
// deep, puts more ink down than the setting's total limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "image.h"
#include "media_setting.h"
#include "test_support.h"

namespace swathprint::test {
namespace {

const std::string kProgram = SWATHPRINT_PROGRAM;

// The ink per square metre of the summary line ("ink 1.23 ul (4.56 ml/m2").
double MlPerM2(const std::string &out) {
    const size_t at = out.find(" ml/m2");
    if (at == std::string::npos) return -1;
    const size_t open = out.rfind('(', at);
    return std::atof(out.substr(open + 1, at - open - 1).c_str());
}

// Prints `image` 30 mm wide on the built-in emulator at `ip` (one of its
// own: the tests run side by side); the ink per square metre it reports.
double Print(const char *ip, const TempDir &dir, const std::string &image, const std::string &media,
             const std::string &xdpi, const std::string &ydpi) {
    const ProgramRun run = RunProgram(kProgram, {"--emulator-ip", ip, "--media", media, "--xdpi", xdpi,
                                                 "--ydpi", ydpi, "--width-mm", "30", "--output",
                                                 dir.Path("sheet.png"), dir.Path(image)});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    return MlPerM2(run.out);
}

TEST(Media, SameInkPerAreaAtEveryModeOfTheSetting) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WritePng(dir.Path("photo.png"), PatternImage(ColorModel::kRgb, 240, 120), 8, &error)) << error;
    ASSERT_TRUE(WritePng(dir.Path("black.png"), FlatImage(ColorModel::kGrey, 64, 32, {0}), 8, &error)) << error;
    const char *const modes[][2] = {{"720", "720"}, {"1440", "720"}, {"720", "1440"}, {"1440", "1440"}};
    for (const char *media : {"plain", "photo"})
        for (const char *image : {"photo.png", "black.png"}) {
            SCOPED_TRACE(std::string(media) + ", " + image);
            std::vector<double> ink;
            for (const auto &mode : modes) ink.push_back(Print("127.0.0.198", dir, image, media, mode[0], mode[1]));
            const auto [least, most] = std::minmax_element(ink.begin(), ink.end());
            ASSERT_GT(*least, 0);
            EXPECT_LE(*most / *least, 1.10) << "ml/m2 at 720x720 " << ink[0] << ", 1440x720 " << ink[1]
                                            << ", 720x1440 " << ink[2] << ", 1440x1440 " << ink[3];
        }
}

TEST(Media, NoColourGoesOverTheSettingsInkLimit) {
    TempDir dir;
    std::string error;
    struct Patch {
        const char *name;
        ColorModel model;
        std::vector<uint16_t> sample;
    };
    const Patch patches[] = {
        {"rgb-black", ColorModel::kRgb, {0, 0, 0}},       {"rgb-blue", ColorModel::kRgb, {0, 0, 65535}},
        {"rgb-brown", ColorModel::kRgb, {20000, 8000, 0}}, {"grey-black", ColorModel::kGrey, {0}},
        {"cmyk-all", ColorModel::kCmyk, {65535, 65535, 65535, 65535}},
    };
    for (const char *media : {"plain", "photo"}) {
        frontend::MediaSetting setting;
        ASSERT_TRUE(frontend::LoadMediaSetting(media, &setting, &error)) << error;
        const frontend::ModeSetting *mode = frontend::FindMode(setting, 720, 720);
        ASSERT_NE(mode, nullptr);
        // One ink at full tone: the setting's share of full drops.
        const double full = frontend::VolumeScale(*mode, 720, 720, 12) * frontend::FullToneMlPerM2(720, 720, 12);
        for (const Patch &p : patches) {
            SCOPED_TRACE(std::string(media) + ", " + p.name);
            const std::string file = std::string(p.name) + ".tif";
            WriteTiff(dir.Path(file), FlatImage(p.model, 48, 24, p.sample), {16});
            const double ink = Print("127.0.0.199", dir, file, media, "720", "720");
            ASSERT_GT(ink, 0);
            // The screen rounds each dot to a level: a percent of slack.
            EXPECT_LE(ink / full * 100, mode->ink_limit_percent * 1.01) << ink << " ml/m2";
        }
    }
}

}  // namespace
}  // namespace swathprint::test
