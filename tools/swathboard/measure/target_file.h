// The chart's patches in and their measurements out, as CGATS text files:
// a target (.ti1 or .ti2) names each patch and its CMYK values; the
// measurement file (.ti3) adds the L*a*b* read off the sheet, in the form a
// profile maker takes from a strip reader.
#pragma once

#include <string>
#include <vector>

#include "lab.h"

namespace swathmeasure {

struct Patch {
    std::string id;
    std::array<std::string, 4> cmyk;  // percent, as the target writes them
};

struct Target {
    std::vector<Patch> patches;
    std::string total_ink_limit;  // empty when the target names none
};

// The first table of a CGATS target: its SAMPLE_ID and CMYK_C .. CMYK_K
// fields. False with a sentence in *error when it cannot be read or lacks
// a field.
bool ReadTarget(const std::string &path, Target *target, std::string *error);

// The .ti3 text for `target` and one measurement per patch.
std::string MeasurementText(const Target &target, const std::vector<Lab> &labs, const std::string &created);

}  // namespace swathmeasure
