/*
 * Turns swathlinearise's command line into LineariseOptions with getopt_long, checking each
 * value's range, and also supplies the usage text and the test for whether a measurement is a
 * scan. ParseLineariseArgs reads every option first, returns early for help or version, and only
 * then asks for one measurement file or a profile. Whole and Option convert one option's value
 * each, and a failed value is reported under the option's name as the user typed it.
 */
#include "linearise_args.h"

#include <getopt.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>

namespace calibrate {

namespace {

// Accepts only when from_chars consumes the whole text and the value lies in [low, high]. "17x", "
// 17", "" and "1e3" all fail, and *out is left as it was.
template <typename T>
bool Whole(std::string_view text, T low, T high, T *out) {
    T v{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
    *out = v;
    return true;
}

// False for an empty media or profile name, a number out of range, or a flag with no case here, so
// that the caller can report a bad value.
bool Option(int flag, std::string_view v, LineariseOptions *o) {
    switch (flag) {
    case 'm': return !v.empty() && (o->target.media = v, true);
    case 'x': return Whole<uint32_t>(v, 1, 100000, &o->target.xdpi);
    case 'y': return Whole<uint32_t>(v, 1, 100000, &o->target.ydpi);
    // At least 2 points, because LinearisingCurve divides by points - 1.
    case 'n': return Whole<int>(v, 2, 256, &o->points);
    case 'p': return !v.empty() && (o->profile = v, true);
    // At least 2 steps, because WedgePatches divides by steps - 1.
    case 's': return Whole<uint32_t>(v, 2, 101, &o->steps);
    case 'w': {
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o->patch_mm);
        return ec == std::errc() && end == v.data() + v.size() && o->patch_mm >= 1 && o->patch_mm <= 100;
    }
    default: return false;
    }
}

}  // namespace

bool ParseLineariseArgs(int argc, char **argv, LineariseOptions *o, std::string *error) {
    static const option kLong[] = {
        {"media", required_argument, nullptr, 'm'},  {"xdpi", required_argument, nullptr, 'x'},
        {"ydpi", required_argument, nullptr, 'y'},   {"points", required_argument, nullptr, 'n'},
        {"profile", required_argument, nullptr, 'p'}, {"steps", required_argument, nullptr, 's'},
        {"patch-mm", required_argument, nullptr, 'w'}, {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0},
    };
    // An optind of 0 makes glibc's getopt start over completely, so the parser can run more than
    // once in one process.
    optind = 0;
    // The caller reports errors through *error, so getopt prints nothing. The leading ':' makes a
    // missing value return ':' instead of '?', and no short options are declared.
    opterr = 0;
    int index = -1;
    // The index is reset after each option, so an unknown option is never named by the previous
    // long option's entry.
    for (int flag; (flag = getopt_long(argc, argv, ":", kLong, &index)) != -1; index = -1) {
        // When getopt sets no index, the word just read is used as the name, for example
        // "--medai".
        const std::string name = index >= 0 ? std::string("--") + kLong[index].name : argv[optind - 1];
        if (flag == 'h') {
            o->help = true;
        } else if (flag == 'V') {
            o->version = true;
        } else if (flag == '?') {
            return *error = "unknown option " + name, false;
        } else if (flag == ':') {
            return *error = name + " needs a value", false;
        } else if (!Option(flag, optarg, o)) {
            return *error = "bad value \"" + std::string(optarg) + "\" for " + name, false;
        }
    }
    // Help and version skip the checks on file arguments, so "--help a b" still succeeds.
    if (o->help || o->version) return true;
    if (argc - optind > 1) return *error = "give one measurement file", false;
    if (argc - optind == 1) o->measurement = argv[optind];
    // Without a measurement, a profile alone is enough; Run then stores only the profile.
    if (o->measurement.empty() && o->profile.empty())
        return *error = "give the wedge's measurement (.ti3), or a profile with --profile", false;
    return true;
}

const char *LineariseUsage() {
    // The exit statuses listed here are the ones Run returns: 0, 1 from Fail(1, ...), 2 from a
    // parse failure.
    return "usage: swathlinearise [options] WEDGE.ti3|WEDGE-SCAN.png|WEDGE-SCAN.tif\n"
           "       swathlinearise [options] --profile PROFILE.icc [WEDGE.ti3]\n"
           "Makes a curve per ink from the measurement of a step wedge (swathchart --wedge,\n"
           "printed with swathprint --calibration) so that each ink's density rises evenly\n"
           "with the tone asked for, and writes the curves into the media setting's mode.\n"
           "Without an instrument, give a scan of the printed wedge (sRGB, 300 dpi or more):\n"
           "the wedge is found by its frame, in any margin and turned by a few degrees.\n"
           "With --profile, stores an ICC profile beside the setting and names it there.\n"
           "The user's copy of the setting is written (SWATHLINK_MEDIA_PATH's first folder,\n"
           "else ~/.config/swathlink/media), copied from the installed one when needed.\n"
           "  --media NAME        the media setting, or a path to its .json (default plain)\n"
           "  --xdpi N, --ydpi N  the print mode (default 720 x 720)\n"
           "  --points N          points per curve (default 17)\n"
           "  --profile ICC       the printer's profile on this medium, to store and use\n"
           "  --steps N           a scanned wedge's steps per ink (default 21)\n"
           "  --patch-mm MM       a scanned wedge's patch side (default 6)\n"
           "  --help              print this help and exit\n"
           "  --version           print the version and exit\n"
           "Exit status: 0 written, 1 a file could not be read or written, 2 a bad command\n"
           "line.\n";
}

// Only the text after the last dot is lower-cased and compared, so "wedge.TIFF" counts as a scan,
// while "wedge" and "wedge.ti3" do not.
bool IsScan(const std::string &path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = path.substr(dot + 1);
    for (char &c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == "png" || extension == "tif" || extension == "tiff";
}

}  // namespace calibrate
