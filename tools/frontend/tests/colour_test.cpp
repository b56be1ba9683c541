/*
 * Tests the colour converter by building one from a pixel model, options and an optional embedded
 * profile, then checking the ink amounts it gives for chosen pixels. Convert unpacks the four ink
 * planes that ConvertRow fills into one Inks per pixel, and One does this for a single pixel. The
 * tests read the profiles in Ghostscript's ICC folder on disk, so they need those files installed.
 * They cover white paper, black and the ink limit, the hue of dark colours, tagged and untagged
 * input, errors for unusable profiles, use from several threads, and parsing of the command-line
 * colour options.
 */
#include "colour.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "colour_options.h"

namespace frontend {
namespace {

// One pixel's four ink coverages, each 0 to 1; Total sums them, so a 300 percent ink limit allows
// a Total of up to 3.0.
struct Inks {
    float y = 0, m = 0, c = 0, k = 0;
    float Total() const { return y + m + c + k; }
};

// The pixel count is the sample count divided by the converter's channels, so 12 RGB samples give
// 4 pixels; ConvertRow writes each ink into its own plane, and these planes are gathered back into
// one Inks per pixel.
std::vector<Inks> Convert(const ColourConverter &converter, const std::vector<uint16_t> &pixels) {
    const uint32_t n = static_cast<uint32_t>(pixels.size() / converter.Channels());
    std::vector<float> y(n), m(n), c(n), k(n);
    converter.ConvertRow(pixels.data(), n, y.data(), m.data(), c.data(), k.data());
    std::vector<Inks> out(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = {y[i], m[i], c[i], k[i]};
    return out;
}

// A converter that cannot be made fails the test with the converter's own sentence, and the null
// is still returned to the caller.
std::unique_ptr<ColourConverter> Make(PixelModel model, const ColourOptions &options = {},
                                      std::span<const uint8_t> icc = {}) {
    std::string error;
    auto converter = ColourConverter::Create(model, icc, options, &error);
    EXPECT_TRUE(converter) << error;
    return converter;
}

// Converts one pixel; when no converter could be made it gives zero ink, after Make has already
// recorded the failure.
Inks One(PixelModel model, std::vector<uint16_t> pixel, const ColourOptions &options = {},
         std::span<const uint8_t> icc = {}) {
    auto converter = Make(model, options, icc);
    return converter ? Convert(*converter, pixel)[0] : Inks{};
}

// Widens 8 bits to 16 by multiplying by 257, so 255 becomes 65535 exactly and 128 becomes 32896.
uint16_t Wide(int eight_bit) { return static_cast<uint16_t>(eight_bit * 257); }

// The first save, with a null buffer, only reports the size; the second fills a buffer of that
// size. The profile is closed here, so the caller must not use it again.
std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Linear-light RGB with sRGB's primaries: the same numbers mean lighter
// colours than in sRGB, as a camera's linear export does.
std::vector<uint8_t> LinearRgbProfile() {
    // The xy chromaticities of sRGB's red, green and blue primaries; the white point comes from a
    // 6504 K colour temperature.
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    cmsToneCurve *linear = cmsBuildGamma(nullptr, 1.0);
    // The same gamma 1.0 curve is used for all three channels and is freed once the profile has
    // been built from it.
    cmsToneCurve *curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(linear);
    return ProfileBytes(profile);
}

// Reads the whole file as bytes; a missing file gives an empty vector, which is why the callers
// check for emptiness before using it.
std::vector<uint8_t> FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Ends in a slash so that profile file names can be appended directly.
const std::string kProfiles = "/usr/share/color/icc/ghostscript/";

// White in each model's own coding (65535 for the light-coded grey and RGB, 0 for CMYK ink) must
// total less than 1 percent ink under every intent tried.
TEST(Colour, WhitePaperGetsNoInk) {
    for (const auto &[model, white] :
         {std::pair{PixelModel::kRgb, std::vector<uint16_t>{65535, 65535, 65535}},
          std::pair{PixelModel::kGrey, std::vector<uint16_t>{65535}},
          std::pair{PixelModel::kCmyk, std::vector<uint16_t>{0, 0, 0, 0}}}) {
        for (int intent : {kPerceptual, kRelative, kSaturation}) {
            ColourOptions options;
            options.intent = intent;
            // Only grey gets an output profile, so its white goes through a CMYK profile rather
            // than the black-only path that GreyWithoutProfilesPrintsWithBlackAlone tests.
            options.output_profile = model == PixelModel::kGrey ? kProfiles + "default_cmyk.icc" : "";
            EXPECT_LT(One(model, white, options).Total(), 0.01f) << int(model) << " intent " << intent;
        }
    }
}

TEST(Colour, BlackIsHeavyInkWithinTheLimit) {
    const Inks black = One(PixelModel::kRgb, {0, 0, 0});
    EXPECT_GT(black.k, 0.8f);
    EXPECT_GT(black.Total(), 2.0f);
    // For each limit, the total must stay within the limit and still reach it (or the unlimited
    // total, if that is lower), and K must stay as it was wherever it fits. For example, a limit
    // of 60 leaves K at 0.6.
    for (int limit : {300, 240, 180, 100, 60}) {
        ColourOptions options;
        options.ink_limit_percent = limit;
        const Inks limited = One(PixelModel::kRgb, {0, 0, 0}, options);
        EXPECT_LE(limited.Total(), limit / 100.0f + 1e-4f) << limit;
        EXPECT_GT(limited.Total(), std::min(black.Total(), limit / 100.0f) - 0.01f) << limit;
        EXPECT_NEAR(limited.k, std::min(black.k, limit / 100.0f), 1e-4f) << "K kept where it fits: " << limit;
    }
}

// The fixed formula turned dark saturated colours into mostly K with a
// little colour: the hue must be carried by the colour inks.
TEST(Colour, DarkSaturatedColoursKeepTheirHue) {
    // Pointers to members name the two inks that should carry the hue and the one that should stay
    // weak.
    struct Case {
        const char *name;
        std::array<int, 3> rgb;
        float Inks::*strong1, Inks::*strong2, Inks::*weak;
    };
    const Case cases[] = {
        {"dark blue", {0, 0, 128}, &Inks::c, &Inks::m, &Inks::y},
        {"navy", {20, 30, 90}, &Inks::c, &Inks::m, &Inks::y},
        {"dark red", {128, 0, 0}, &Inks::m, &Inks::y, &Inks::c},
        {"dark green", {0, 100, 0}, &Inks::c, &Inks::y, &Inks::m},
    };
    for (const Case &t : cases) {
        const Inks ink = One(PixelModel::kRgb, {Wide(t.rgb[0]), Wide(t.rgb[1]), Wide(t.rgb[2])});
        // For example, dark blue needs cyan and magenta each above 0.6, and cyan more than twice
        // the yellow.
        EXPECT_GT(ink.*t.strong1, 2 * ink.*t.weak) << t.name;
        EXPECT_GT(ink.*t.strong1, 0.6f) << t.name << ": colour, not black";
        EXPECT_GT(ink.*t.strong2, 0.6f) << t.name << ": colour, not black";
    }
}

TEST(Colour, InkLimitKeepsTheColourInksRatio) {
    ColourOptions limited;
    limited.ink_limit_percent = 200;
    // Four pixels in 8-bit terms: (0, 0, 100), (60, 0, 0), (0, 80, 0) and (30, 30, 30).
    const std::vector<uint16_t> row = {0, 0,        Wide(100), Wide(60), 0,        0,
                                       0, Wide(80), 0,         Wide(30), Wide(30), Wide(30)};
    const auto free_inks = Convert(*Make(PixelModel::kRgb), row);
    const auto kept = Convert(*Make(PixelModel::kRgb, limited), row);
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_LE(kept[i].Total(), 2.0f + 1e-4f) << i;
        // Pixels already within 200 percent are skipped. Over it, K must be unchanged and C, M and
        // Y must shrink by one common factor, which is taken from cyan.
        if (free_inks[i].Total() <= 2.0f) continue;
        EXPECT_FLOAT_EQ(kept[i].k, free_inks[i].k) << i;
        const float scale = kept[i].c / free_inks[i].c;
        EXPECT_LT(scale, 1.0f) << i;
        EXPECT_NEAR(kept[i].m, free_inks[i].m * scale, 1e-4f) << i;
        EXPECT_NEAR(kept[i].y, free_inks[i].y * scale, 1e-4f) << i;
    }
}

// Untagged CMYK is ink already and prints as it is; CMYK that embeds the
// profile of the press it was made for is converted to this printer's,
// named or not.
TEST(Colour, CmykPassesThroughUnlessTagged) {
    // Samples in C, M, Y, K order, as the checks below read them.
    const std::vector<uint16_t> pixel = {Wide(200), Wide(40), Wide(10), Wide(90)};
    const Inks as_is = One(PixelModel::kCmyk, pixel);
    // Untagged CMYK comes out as sample / 65535, which equals the 8-bit value / 255 because Wide
    // multiplied by 257.
    EXPECT_FLOAT_EQ(as_is.c, 200 / 255.0f);
    EXPECT_FLOAT_EQ(as_is.m, 40 / 255.0f);
    EXPECT_FLOAT_EQ(as_is.y, 10 / 255.0f);
    EXPECT_FLOAT_EQ(as_is.k, 90 / 255.0f);

    const std::vector<uint8_t> press = FileBytes(kProfiles + "ps_cmyk.icc");
    ASSERT_FALSE(press.empty());
    ColourOptions to_printer;
    to_printer.output_profile = kProfiles + "default_cmyk.icc";
    // With the default output and with a named one, the tagged pixel must change by more than 0.02
    // in summed absolute difference, yet keep cyan above 0.4.
    for (const ColourOptions &options : {ColourOptions{}, to_printer}) {
        const Inks converted = One(PixelModel::kCmyk, pixel, options, press);
        EXPECT_GT(converted.c, 0.4f) << "still mostly cyan";
        EXPECT_GT(std::abs(converted.c - as_is.c) + std::abs(converted.m - as_is.m) +
                      std::abs(converted.y - as_is.y) + std::abs(converted.k - as_is.k),
                  0.02f);
    }
}

TEST(Colour, EmbeddedProfileChangesTheResult) {
    const std::vector<uint8_t> linear = LinearRgbProfile();
    const std::vector<uint16_t> mid = {Wide(128), Wide(128), Wide(128)};
    // Untagged RGB is taken as sRGB, which gives the reference ink for mid grey.
    const Inks srgb = One(PixelModel::kRgb, mid);
    const Inks tagged = One(PixelModel::kRgb, mid, {}, linear);
    // The same numbers read as linear light are lighter, so they must carry at least 0.2 less ink
    // in total.
    EXPECT_LT(tagged.Total(), srgb.Total() - 0.2f) << "linear 50% is lighter than sRGB 50%";

    // Untagged grey through a CMYK profile takes the sRGB curve too.
    ColourOptions press;
    press.output_profile = kProfiles + "default_cmyk.icc";
    const Inks grey = One(PixelModel::kGrey, {Wide(128)}, press);
    // K plus C is compared within 0.1, so the test holds however the profile splits a grey between
    // black and colour.
    EXPECT_NEAR(grey.k + grey.c, srgb.k + srgb.c, 0.1f);
}

TEST(Colour, GreyWithoutProfilesPrintsWithBlackAlone) {
    const auto inks = Convert(*Make(PixelModel::kGrey), {0, 16384, 65535});
    // Without profiles, K is 1 - v / 65535: 0 gives 1, 16384 gives 49151/65535 (about 0.75), and
    // 65535 gives 0.
    const float expected[] = {1.0f, 49151 / 65535.0f, 0.0f};
    for (size_t i = 0; i < inks.size(); ++i) {
        EXPECT_FLOAT_EQ(inks[i].k, expected[i]);
        EXPECT_EQ(inks[i].c + inks[i].m + inks[i].y, 0.0f);
    }
}

TEST(Colour, UnusableProfilesAreOneClearError) {
    // The truncated profile is the first half of srgb.icc; the check above makes sure enough bytes
    // remain for that half to be a real cut.
    std::vector<uint8_t> truncated = FileBytes(kProfiles + "srgb.icc");
    ASSERT_GT(truncated.size(), 200u);
    truncated.resize(truncated.size() / 2);
    std::vector<uint8_t> garbage(600, 0x5a);
    const std::vector<uint8_t> rgb = FileBytes(kProfiles + "srgb.icc");
    struct Case {
        const char *name;
        PixelModel model;
        std::vector<uint8_t> icc;
        std::string output;
        const char *says;
    };
    // Each error must contain its fragment; a missing output profile must be named by its path.
    const Case cases[] = {
        {"garbage", PixelModel::kRgb, garbage, "", "embedded colour profile is damaged"},
        {"truncated", PixelModel::kRgb, truncated, "", "embedded colour profile"},
        {"garbage on CMYK", PixelModel::kCmyk, garbage, "", "embedded colour profile is damaged"},
        {"RGB profile on grey", PixelModel::kGrey, rgb, "", "not a grey profile"},
        {"RGB profile on CMYK", PixelModel::kCmyk, rgb, "", "not a CMYK profile"},
        {"missing output", PixelModel::kRgb, {}, "/nonexistent/press.icc", "/nonexistent/press.icc"},
        {"RGB output", PixelModel::kRgb, {}, kProfiles + "srgb.icc", "is not a CMYK profile"},
    };
    for (const Case &t : cases) {
        ColourOptions options;
        options.output_profile = t.output;
        std::string error;
        EXPECT_FALSE(ColourConverter::Create(t.model, t.icc, options, &error)) << t.name;
        EXPECT_NE(error.find(t.says), std::string::npos) << t.name << ": " << error;
        // Every error is a single sentence on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << t.name << ": " << error;
    }
}

// One converter serves the rows of several threads at once.
TEST(Colour, ConcurrentRowsMatchOneThread) {
    std::vector<uint16_t> row(3 * 5000);
    // 5000 RGB pixels whose samples i * 7919 mod 65536 spread over the whole range.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint16_t>(i * 7919 % 65536);
    auto converter = Make(PixelModel::kRgb);
    const auto expected = Convert(*converter, row);
    std::vector<std::vector<Inks>> seen(4);
    std::vector<std::thread> threads;
    // Four threads each convert the same row five times through one shared converter, and each
    // thread keeps its last result.
    for (auto &out : seen)
        threads.emplace_back([&] {
            for (int round = 0; round < 5; ++round) out = Convert(*converter, row);
        });
    for (auto &t : threads) t.join();
    for (const auto &out : seen)
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i].k, expected[i].k) << i;
}

TEST(ColourOptions, ParsesTheCommandLineValues) {
    struct Case {
        const char *name, *value;
        bool ok;
        int intent, limit;
    };
    // A successful case also checks that the field it does not set keeps its default: -1 for the
    // ink limit after an intent, 0 for the intent after an ink limit. Intent names are
    // case-sensitive, ink limits from 0 to 400 are accepted, and an empty value is refused for
    // every option.
    const Case cases[] = {
        {"--intent", "relative", true, kRelative, -1}, {"--intent", "absolute", true, kAbsolute, -1},
        {"--intent", "Relative", false, 0, 0},         {"--intent", "", false, 0, 0},
        {"--ink-limit", "280", true, 0, 280},          {"--ink-limit", "0", true, 0, 0},
        {"--ink-limit", "401", false, 0, 0},           {"--ink-limit", "-5", false, 0, 0},
        {"--ink-limit", "28o", false, 0, 0},           {"--ink-limit", "", false, 0, 0},
        {"--output-profile", "", false, 0, 0},         {"--media", "", false, 0, 0},
    };
    for (const Case &t : cases) {
        // Every name in the table must be recognised as a colour option, including the options
        // whose values are refused.
        ASSERT_TRUE(IsColourOption(t.name));
        ColourOptions options;
        EXPECT_EQ(SetColourOption(t.name, t.value, &options), t.ok) << t.name << " " << t.value;
        if (!t.ok) continue;
        EXPECT_EQ(options.intent, t.intent) << t.name << " " << t.value;
        EXPECT_EQ(options.ink_limit_percent, t.limit) << t.name << " " << t.value;
    }
    ColourOptions options;
    EXPECT_TRUE(SetColourOption("--output-profile", "press.icc", &options));
    EXPECT_EQ(options.output_profile, "press.icc");
    EXPECT_TRUE(SetColourOption("--media", "photo", &options));
    EXPECT_EQ(options.media, "photo");
    // A shortened name such as "--output" is not taken for "--output-profile".
    EXPECT_FALSE(IsColourOption("--output"));
}

}  // namespace
}  // namespace frontend
