/*
 * Turns swathmeasure's command line into MeasureOptions. ParseMeasureArgs runs getopt_long over
 * the options and hands each value to Option, which writes it into the Layout and checks its
 * range. It then takes exactly two file names and fills in the defaults that depend on other
 * options: the pitch defaults to the patch size. OutputPath later derives the .ti3 name from the
 * target when --output was not given, and MeasureUsage holds the help text printed for --help or
 * after an error.
 */
#include "measure_args.h"

#include <getopt.h>

#include <charconv>
#include <string_view>
#include <system_error>

namespace swathmeasure {

namespace {

// The whole text must be one number: "3mm" parses 3 but leaves "mm" over, so it is rejected, and
// an empty view is rejected too.
bool Number(std::string_view text, double *out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "A" or "A,B"; a lone value stands for both.
bool Pair(std::string_view text, double *a, double *b) {
    // Only the first comma splits, so "1,2,3" fails, because "2,3" is not a number.
    const std::size_t comma = text.find(',');
    // The comma expression copies the lone value into *b and still yields true, so "--patch 5"
    // means 5 x 5.
    if (comma == std::string_view::npos) return Number(text, a) && (*b = *a, true);
    return Number(text.substr(0, comma), a) && Number(text.substr(comma + 1), b);
}

// Returns false for a value out of range. The Layout fields may already hold the rejected value,
// but the caller stops at the first false.
bool Option(int flag, std::string_view v, MeasureOptions *o, bool *pitch_given) {
    Layout &l = o->layout;
    // Scratch holder for the margin percent, which is stored only after its range is checked.
    double unused = 0;
    switch (flag) {
    case 'r':
        // The origin may be 0 but not negative: a patch left of or above the sheet could never be
        // read.
        return Pair(v, &l.origin_x, &l.origin_y) && l.origin_x >= 0 && l.origin_y >= 0;
    case 'p':
        return Pair(v, &l.width, &l.height) && l.width > 0 && l.height > 0;
    case 't':
        *pitch_given = true;
        return Pair(v, &l.pitch_x, &l.pitch_y) && l.pitch_x > 0 && l.pitch_y > 0;
    case 'c': {
        // Read as an unsigned integer: "-1" or "2.5" fails the whole-text check, and 0 is refused
        // because it would divide patch indices by zero later.
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), l.columns);
        return ec == std::errc() && end == v.data() + v.size() && l.columns > 0;
    }
    case 'm':
        // A margin of 50% or more on each side would leave nothing in the middle of a patch.
        if (!Number(v, &unused) || unused < 0 || unused >= 50) return false;
        // Percent to a share: "--margin 20" becomes 0.2, cut from each side.
        l.margin = unused / 100;
        return true;
    case 'u':
        // Any value other than "px" selects millimetres; the return then rejects anything that is
        // not "mm" either.
        l.in_pixels = v == "px";
        return v == "px" || v == "mm";
    case 'o':
        o->output = std::string(v);
        return !v.empty();
    default:
        return false;
    }
}

}  // namespace

bool ParseMeasureArgs(int argc, char *const *argv, MeasureOptions *o, std::string *error) {
    static const option kLong[] = {
        {"origin", required_argument, nullptr, 'r'}, {"patch", required_argument, nullptr, 'p'},
        {"pitch", required_argument, nullptr, 't'},  {"columns", required_argument, nullptr, 'c'},
        {"margin", required_argument, nullptr, 'm'}, {"units", required_argument, nullptr, 'u'},
        {"output", required_argument, nullptr, 'o'}, {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0},
    };
    // Setting optind to 0, rather than 1, makes glibc's getopt reinitialise its internal state as
    // well.
    optind = 0;  // a fresh scan, also when called more than once
    // getopt prints nothing itself. The leading ':' in the option string makes a missing value
    // come back as ':' rather than '?', so the two get different messages.
    opterr = 0;
    bool pitch_given = false;
    int index = -1;
    // Resetting index each turn tells a long option, which sets it, from the short -o, which
    // leaves it at -1.
    for (int flag; (flag = getopt_long(argc, argv, ":o:h", kLong, &index)) != -1; index = -1) {
        // Only -o exists in short form among the options that take a value, so "-o" is the name
        // whenever no long option matched.
        const std::string name = index >= 0 ? std::string("--") + kLong[index].name : "-o";
        if (flag == 'h') {
            o->help = true;
        } else if (flag == 'V') {
            o->version = true;
        } else if (flag == '?') {
            // After getopt_long, argv[optind - 1] is the argument that held the unrecognised
            // option.
            return *error = std::string("unknown option ") + argv[optind - 1], false;
        } else if (flag == ':') {
            return *error = std::string(argv[optind - 1]) + " needs a value", false;
        } else if (!Option(flag, optarg, o, &pitch_given)) {
            return *error = "bad value \"" + std::string(optarg) + "\" for " + name, false;
        }
    }
    // Help and version need no files, so the remaining checks are skipped.
    if (o->help || o->version) return true;
    if (argc - optind != 2) return *error = "give the sheet (a PNG) and the chart's target (.ti1 or .ti2)", false;
    o->sheet = argv[optind];
    o->target = argv[optind + 1];
    Layout &l = o->layout;
    // Checking width alone is enough: Pair always sets both sizes, and Option accepts them only
    // when both are positive.
    if (l.width <= 0) return *error = "--patch is needed: the size of a patch", false;
    if (l.columns == 0) return *error = "--columns is needed: how many patches make a row", false;
    // With no --pitch, patches touch edge to edge: --patch 6 gives a pitch of 6,6.
    if (!pitch_given) l.pitch_x = l.width, l.pitch_y = l.height;
    // A pitch smaller than the patch would make neighbouring windows read each other's ink.
    if (l.pitch_x < l.width || l.pitch_y < l.height)
        return *error = "--pitch is smaller than --patch: patches would overlap", false;
    return true;
}

std::string OutputPath(const MeasureOptions &o) {
    if (!o.output.empty()) return o.output;
    // The dot counts only after the last slash: "charts/a.ti1" gives "charts/a.ti3", while
    // "run.2/chart" gives "run.2/chart.ti3".
    const std::size_t slash = o.target.rfind('/');
    const std::size_t dot = o.target.rfind('.');
    const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_extension ? o.target.substr(0, dot) : o.target) + ".ti3";
}

// Written after the error sentence on a bad command line, and alone to standard output for --help.
const char *MeasureUsage() {
    return "usage: swathmeasure [options] --patch W[,H] --columns N SHEET.png TARGET.ti1\n"
           "Reads the patches of a chart off a printed sheet and writes their CIE L*a*b*\n"
           "(D50) with the target's CMYK values as a CGATS .ti3 measurement file.\n"
           "Patches lie row after row, N to a row, the first at the origin.\n"
           "  --patch W[,H]      size of a patch (H defaults to W)\n"
           "  --columns N        patches in a row\n"
           "  --origin X,Y       top left corner of the first patch (default 0,0)\n"
           "  --pitch X[,Y]      from one patch to the next across and down (default the patch size)\n"
           "  --units mm|px      the layout's unit: millimetres on the sheet, read through the\n"
           "                     picture's resolution (default), or picture pixels\n"
           "  --margin PERCENT   share of each patch left out at every side (default 20)\n"
           "  --output, -o FILE  the .ti3 to write (default the target's name with .ti3; - for\n"
           "                     the standard output)\n"
           "  --help, -h         print this help and exit\n"
           "  --version          print the version and exit\n"
           "Exit status: 0 measured, 1 a file could not be read or written or a patch lies\n"
           "outside the sheet, 2 a bad command line.\n";
}

}  // namespace swathmeasure
