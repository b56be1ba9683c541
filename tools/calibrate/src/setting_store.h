// Writes what calibration finds into a media setting: the user's own copy,
// never the installed file (a package owns that, and the next update would
// undo the calibration).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "media_setting.h"

namespace calibrate {

struct SettingTarget {
    std::string media;  // a setting's name or a .json path
    uint32_t xdpi = 720;
    uint32_t ydpi = 720;
};

// Reads the setting and gives the file to write it to: the file itself
// when it was named by path or lies in one of the user's folders
// (frontend::UserMediaFolders), else the same name in the first of those.
// A profile named relative to a setting copied from elsewhere is made
// absolute so that it still names the same file.
bool OpenForWriting(const SettingTarget &target, frontend::MediaSetting *setting, std::string *path,
                    std::string *error);

// The mode's own entry, made from the "*" entry when it has none: a curve
// measured in one mode is no curve for another.
frontend::ModeSetting *ModeForWriting(frontend::MediaSetting *setting, uint32_t xdpi, uint32_t ydpi,
                                      std::string *error);

// Sets the mode's curves (C, M, Y, K) and writes the setting; *written is
// the file.
bool StoreCurves(const SettingTarget &target, const std::array<std::vector<frontend::TonePoint>, 4> &cmyk_curves,
                 std::string *written, std::string *error);

// Copies the ICC profile beside the setting as NAME-XDPIxYDPI.icc, names it
// in the mode and writes the setting.
bool StoreProfile(const SettingTarget &target, const std::string &icc, std::string *written, std::string *error);

}  // namespace calibrate
