// The command line of swathlinearise.
#pragma once

#include <string>

#include "setting_store.h"

namespace calibrate {

struct LineariseOptions {
    SettingTarget target{frontend::kDefaultMedia};
    int points = 17;
    std::string measurement;  // a .ti3 of the wedge; empty with --profile alone
    std::string profile;      // an ICC profile to store in the setting
    bool help = false;
    bool version = false;
};

// False, with one sentence in *error, for a bad command line.
bool ParseLineariseArgs(int argc, char **argv, LineariseOptions *options, std::string *error);

const char *LineariseUsage();

}  // namespace calibrate
