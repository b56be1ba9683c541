// Media settings: read from the first folder that holds them, refused with
// a reason when they are not valid, written back as they were read, and
// turned into colour options at each mode.
#include "media_setting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "screen.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

// A private folder on the search path, first, for the length of a test.
class MediaFolder {
public:
    MediaFolder() {
        char pattern[] = "/tmp/media-test-XXXXXX";
        root_ = mkdtemp(pattern);
        setenv("SWATHLINK_MEDIA_PATH", root_.c_str(), 1);
    }
    ~MediaFolder() {
        unsetenv("SWATHLINK_MEDIA_PATH");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string Write(const std::string &name, const std::string &json) const {
        const std::string path = root_ + "/" + name + ".json";
        std::ofstream(path) << json;
        return path;
    }

private:
    std::string root_;
};

TEST(MediaSetting, TheShippedSettingsLoadAndTheDefaultIsPlainPaper) {
    MediaSetting setting;
    std::string error;
    ASSERT_TRUE(LoadMediaSetting("", &setting, &error)) << error;
    EXPECT_EQ(setting.name, "plain");
    for (const char *name : {"plain", "photo"}) {
        ASSERT_TRUE(LoadMediaSetting(name, &setting, &error)) << error;
        const ModeSetting *any = FindMode(setting, 360, 360);
        ASSERT_NE(any, nullptr) << name << " has a mode for every resolution";
        EXPECT_LE(any->ink_limit_percent, 280) << name;
        EXPECT_FALSE(setting.media_type.empty()) << name;
    }
}

TEST(MediaSetting, AnInvalidSettingIsRefusedWithItsReason) {
    MediaFolder folder;
    const struct {
        const char *json, *says;
    } cases[] = {
        {"{", "is not valid"},
        {R"({"modes": []})", "has no modes"},
        {R"({"modes": [{"resolution": "720"}]})", "resolution must be"},
        {R"({"modes": [{"ink_limit_percent": 420}]})", "ink limit"},
        {R"({"modes": [{"ink_limit_percent": 1e30}]})", "ink limit"},
        {R"({"modes": [{"ink_ml_per_m2": -1}]})", "ink volume"},
        {R"({"modes": [{"largest_drop_share": 1.5}]})", "largest drop"},
        {R"({"modes": [{"curves": {"cyan": [[0.5, 0.4], [0.2, 0.3]]}}]})", "in order"},
        {R"({"modes": [{"curves": {"black": [[0, 1.2]]}}]})", "within 0 to 1"},
        {R"({"modes": [{"curves": {"cyan": [0.5]}}]})", "[requested, printed]"},
    };
    for (const auto &c : cases) {
        folder.Write("bad", c.json);
        MediaSetting setting;
        std::string error;
        EXPECT_FALSE(LoadMediaSetting("bad", &setting, &error)) << c.json;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.json << ": " << error;
    }
    MediaSetting setting;
    std::string error;
    EXPECT_FALSE(LoadMediaSetting("vellum", &setting, &error));
    EXPECT_NE(error.find("there is no media setting \"vellum\" (there are: "), std::string::npos) << error;
}

// A user's setting of a shipped name comes first; saved, it reads back the
// same; applied, its values go into the options except where the user gave
// their own.
TEST(MediaSetting, AUsersSettingWinsAndRoundTrips) {
    MediaFolder folder;
    const std::string path = folder.Write("plain", R"({
        "description": "mine", "media_type": "stationery",
        "modes": [
          {"resolution": "720x720", "ink_limit_percent": 200, "ink_ml_per_m2": 4.82,
           "curves": {"cyan": [[0, 0], [0.5, 0.4], [1, 1]]}, "profile": "mine.icc"},
          {"resolution": "*", "ink_limit_percent": 250}
        ]})");
    MediaSetting setting;
    std::string error;
    ASSERT_TRUE(LoadMediaSetting("plain", &setting, &error)) << error;
    EXPECT_EQ(setting.description, "mine");
    EXPECT_EQ(FindMode(setting, 1440, 720)->ink_limit_percent, 250);

    ASSERT_TRUE(SaveMediaSetting(setting, path, &error)) << error;
    MediaSetting again;
    ASSERT_TRUE(LoadMediaSetting(path, &again, &error)) << error;
    ASSERT_EQ(again.modes.size(), 2u);
    ASSERT_EQ(again.modes[0].curves[kC].size(), 3u);
    EXPECT_FLOAT_EQ(again.modes[0].curves[kC][1].printed, 0.4f);
    EXPECT_DOUBLE_EQ(again.modes[0].ink_ml_per_m2, 4.82);

    ColourOptions options;
    ASSERT_TRUE(ApplyMediaSetting(again, 720, 720, 12, &options, &error)) << error;
    EXPECT_EQ(options.ink_limit_percent, 200);
    EXPECT_EQ(options.output_profile, (fs::path(path).parent_path() / "mine.icc").string());
    EXPECT_NEAR(options.volume_scale, 0.5, 1e-3) << "4.82 of the 9.64 ml/m2 of full drops at 720 x 720";
    EXPECT_EQ(options.curves[kC].size(), 3u);

    ColourOptions own;
    own.ink_limit_percent = 0;
    own.output_profile = "press.icc";
    ASSERT_TRUE(ApplyMediaSetting(again, 720, 720, 12, &own, &error)) << error;
    EXPECT_EQ(own.ink_limit_percent, 0);
    EXPECT_EQ(own.output_profile, "press.icc");

    // A calibration print measures the mode itself: the same volume, and
    // nothing that would shape the tones.
    ColourOptions raw;
    raw.calibration = true;
    ASSERT_TRUE(ApplyMediaSetting(again, 720, 720, 12, &raw, &error)) << error;
    EXPECT_EQ(raw.volume_scale, options.volume_scale);
    EXPECT_EQ(raw.ink_limit_percent, 0);
    EXPECT_TRUE(raw.output_profile.empty());
    EXPECT_TRUE(raw.curves[kC].empty());
}

TEST(MediaSetting, VolumeScaleMeetsTheTargetWithinTheDropShare) {
    const struct {
        double target_ml, share;
        uint32_t xdpi, ydpi;
        float scale;
    } cases[] = {
        {0, 1, 720, 720, 1},            // no target: full drops
        {9.64, 1, 720, 720, 1},         // the target is what full drops give
        {4.82, 1, 720, 720, 0.5},       // half of it
        {4.82, 1, 1440, 720, 0.25},     // twice the dots: half the share again
        {4.82, 1, 1440, 1440, 0.125},   //
        {20, 1, 360, 360, 1},           // more than the dots can carry: full
        {9.64, 0.4, 720, 720, 0.8},     // 40% large drops, the rest medium
        {9.64, 0, 720, 720, 2 / 3.0f},  // no large drop: medium everywhere
    };
    for (const auto &c : cases) {
        ModeSetting mode;
        mode.ink_ml_per_m2 = c.target_ml;
        mode.largest_drop_share = c.share;
        EXPECT_NEAR(VolumeScale(mode, c.xdpi, c.ydpi, 12), c.scale, 2e-3)
            << c.target_ml << " ml/m2, share " << c.share << ", " << c.xdpi << "x" << c.ydpi;
    }
}

}  // namespace
}  // namespace frontend
