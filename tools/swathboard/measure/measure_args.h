// Command-line options of the swathmeasure program.
#pragma once

#include <string>

#include "patch_reader.h"

namespace swathmeasure {

struct MeasureOptions {
    std::string sheet;   // the printed sheet, a PNG
    std::string target;  // the chart's CGATS target
    std::string output;  // --output; empty: the target's name with .ti3
    Layout layout;
    bool help = false;
    bool version = false;
};

// False with a sentence in *error for an unknown option, a bad value, a
// missing --patch or --columns, or not exactly two files.
bool ParseMeasureArgs(int argc, char *const *argv, MeasureOptions *options, std::string *error);
const char *MeasureUsage();

// Where the measurements go: --output, or the target's path with its
// extension replaced by .ti3.
std::string OutputPath(const MeasureOptions &options);

}  // namespace swathmeasure
