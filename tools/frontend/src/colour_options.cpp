/*
 * Parses the colour options of a command line into a ColourOptions. A caller asks IsColourOption
 * whether a name belongs here, then passes its value to SetColourOption, which checks and stores
 * it; a false return leaves that option unchanged. ColourUsageText gives the matching help lines.
 */
#include "colour_options.h"

#include <array>
#include <charconv>

namespace frontend {

namespace {

// The index of each name is the intent value stored, so "relative" sets 1, as in Intent.
constexpr std::array<std::string_view, 4> kIntentNames = {"perceptual", "relative", "saturation", "absolute"};

// A name not in the list is refused and the intent stays as it was.
bool SetIntent(std::string_view value, ColourOptions *options) {
    for (size_t i = 0; i < kIntentNames.size(); ++i)
        if (kIntentNames[i] == value) return options->intent = static_cast<int>(i), true;
    return false;
}

bool SetInkLimit(std::string_view value, ColourOptions *options) {
    int percent = -1;
    // from_chars takes only decimal digits after an optional minus, so "+280" and " 280" fail,
    // "280%" stops early and fails the end check, and "-5" parses but fails the range.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), percent);
    if (ec != std::errc() || end != value.data() + value.size() || percent < 0 || percent > 400) return false;
    options->ink_limit_percent = percent;
    return true;
}

}  // namespace

bool IsColourOption(std::string_view name) {
    return name == "--media" || name == "--output-profile" || name == "--intent" || name == "--ink-limit";
}

bool SetColourOption(std::string_view name, std::string_view value, ColourOptions *options) {
    // An empty value is refused rather than stored, since an empty field already means the
    // default.
    if (name == "--media") return !value.empty() && (options->media = value, true);
    if (name == "--output-profile") return !value.empty() && (options->output_profile = value, true);
    if (name == "--intent") return SetIntent(value, options);
    if (name == "--ink-limit") return SetInkLimit(value, options);
    return false;
}

const char *ColourUsageText() {
    return "  --media NAME          the media setting: ink limit, ink per area, drop sizes,\n"
           "                        curves and profile per mode (default: plain; photo;\n"
           "                        a .json path; none for the image's dots at full drops)\n"
           "  --output-profile PATH the printer's CMYK ICC profile (default: the media\n"
           "                        setting's, else Ghostscript's default_cmyk.icc); images\n"
           "                        are taken in their embedded profile, else sRGB; untagged\n"
           "                        CMYK prints as it is\n"
           "  --intent NAME         rendering intent: perceptual (default), relative,\n"
           "                        saturation or absolute\n"
           "  --ink-limit PERCENT   most ink of the four colours together, of 400 (e.g. 280);\n"
           "                        default: the media setting's; 0 for none\n";
}

}  // namespace frontend
