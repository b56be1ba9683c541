// Calibration writes the user's copy of a setting, never the installed one,
// and what it writes loads back.
#include "setting_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace calibrate {
namespace {

namespace fs = std::filesystem;

// A temporary folder whose "mine" subfolder is the media path while a test runs; the destructor
// clears the variable and deletes all of it.
class UserFolder {
public:
    UserFolder() {
        char pattern[] = "/tmp/calibrate-store-XXXXXX";
        root_ = mkdtemp(pattern);
        // Overwrites any value already set, so settings outside the folder play no part.
        setenv("SWATHLINK_MEDIA_PATH", (root_ + "/mine").c_str(), 1);
    }
    ~UserFolder() {
        unsetenv("SWATHLINK_MEDIA_PATH");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const std::string &Root() const { return root_; }

private:
    std::string root_;
};

std::array<std::vector<frontend::TonePoint>, 4> Curves() {
    std::array<std::vector<frontend::TonePoint>, 4> curves;
    // The middle point differs by ink, 0.55 for ink 0 up to 0.58 for ink 3, so the test can tell
    // which slot each ink reached.
    for (size_t ink = 0; ink < 4; ++ink) curves[ink] = {{0, 0}, {0.5f, 0.55f + 0.01f * float(ink)}, {1, 1}};
    return curves;
}

TEST(SettingStore, CurvesGoToTheUsersCopyInTheModesOwnEntry) {
    UserFolder folder;
    std::string written, error;
    ASSERT_TRUE(StoreCurves({"photo", 1440, 720}, Curves(), &written, &error)) << error;
    // The user's copy is written in the media path folder and named after the setting.
    EXPECT_EQ(written, folder.Root() + "/mine/photo.json") << "a copy of the installed setting";

    frontend::MediaSetting setting;
    ASSERT_TRUE(frontend::LoadMediaSetting("photo", &setting, &error)) << error;
    EXPECT_EQ(setting.path, written);
    // Asks for the mode stored to; ASSERT_EQ stops the test before the lines below use mode.
    const frontend::ModeSetting *mode = frontend::FindMode(setting, 1440, 720);
    ASSERT_EQ(mode->resolution, "1440x720");
    // C, M, Y, K in, the setting's Y, M, C, K out.
    EXPECT_FLOAT_EQ(mode->curves[2][1].printed, 0.55f);
    EXPECT_FLOAT_EQ(mode->curves[1][1].printed, 0.56f);
    EXPECT_FLOAT_EQ(mode->curves[0][1].printed, 0.57f);
    EXPECT_FLOAT_EQ(mode->curves[3][1].printed, 0.58f);
    // 360x360 gets no curves from a store for 1440x720.
    EXPECT_TRUE(frontend::FindMode(setting, 360, 360)->curves[0].empty()) << "other modes keep theirs";

    // A mode only "*" covered gets an entry of its own, the others stay.
    ASSERT_TRUE(StoreCurves({"photo", 360, 360}, Curves(), &written, &error)) << error;
    ASSERT_TRUE(frontend::LoadMediaSetting("photo", &setting, &error)) << error;
    // The 360x360 store gave that mode its own entry.
    EXPECT_EQ(frontend::FindMode(setting, 360, 360)->resolution, "360x360");
    // The 1440x720 curves from the first store are still there, 3 points each.
    EXPECT_EQ(frontend::FindMode(setting, 1440, 720)->curves[0].size(), 3u);
    EXPECT_TRUE(frontend::FindMode(setting, 2880, 1440)->curves[0].empty());
}

TEST(SettingStore, AProfileIsCopiedBesideTheSettingAndNamedInTheMode) {
    UserFolder folder;
    const std::string icc = folder.Root() + "/made.icc";
    // The copy's existence is checked; its contents are not read as a profile here.
    std::ofstream(icc) << "profile bytes";
    std::string written, error;
    ASSERT_TRUE(StoreProfile({"plain", 720, 720}, icc, &written, &error)) << error;
    frontend::MediaSetting setting;
    ASSERT_TRUE(frontend::LoadMediaSetting("plain", &setting, &error)) << error;
    // The mode names the copy by setting and resolution, relative to the setting's folder.
    EXPECT_EQ(frontend::FindMode(setting, 720, 720)->profile, "plain-720x720.icc");
    EXPECT_TRUE(fs::exists(folder.Root() + "/mine/plain-720x720.icc"));
    frontend::ColourOptions options;
    ASSERT_TRUE(frontend::ApplyMediaSetting(setting, 720, 720, 12, &options, &error)) << error;
    // Applying the setting turns that name into a full path in the user's folder.
    EXPECT_EQ(options.output_profile, folder.Root() + "/mine/plain-720x720.icc");
}

}  // namespace
}  // namespace calibrate
