// The command line of swathlinearise.
#pragma once

#include <string>

#include "setting_store.h"

namespace calibrate {

struct LineariseOptions {
    SettingTarget target{frontend::kDefaultMedia};
    int points = 17;
    std::string measurement;  // a .ti3 of the wedge, or a scan of it; empty with --profile alone
    // The wedge's layout, for a scan: swathchart --wedge's.
    uint32_t steps = 21;
    double patch_mm = 6;
    std::string profile;      // an ICC profile to store in the setting
    bool help = false;
    bool version = false;
};

// False, with one sentence in *error, for a bad command line.
bool ParseLineariseArgs(int argc, char **argv, LineariseOptions *options, std::string *error);

const char *LineariseUsage();

// Whether the measurement is a scan (a PNG or TIFF picture), not a .ti3.
bool IsScan(const std::string &path);

}  // namespace calibrate
