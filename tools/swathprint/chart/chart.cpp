// swathchart: writes the test chart the demo prints: colour patches at every
// dot level, ink gradients, fine lines both ways and small text, as an RGB
// PNG at the print resolution (one pixel per dot); and the charts of flat
// CMYK patches that calibration measures.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <getopt.h>

#include "font.h"
#include "image.h"
#include "patch_chart.h"
#include "swathlink_version.h"

namespace swathchart {

namespace {

using swathprint::Image;

// An 8-bit colour; Fill scales each channel to the image's 16-bit samples.
struct Rgb {
    uint8_t r, g, b;
};

// The printed chart's size; at 720 dpi Px turns 125 x 76 mm into 3543 x 2154 dots.
constexpr Rgb kBlack = {0, 0, 0};
constexpr double kWidthMm = 125;
constexpr double kHeightMm = 76;

// Ink coverage of a patch at dot level 1, 2 or 3 (of 3): the screen prints
// such a flat tone as that one level everywhere.
uint8_t LightAtLevel(int level) { return static_cast<uint8_t>(255 - 85 * level); }

// Px rounds millimetres to the nearest dot at `dpi`, e.g. 10 mm at 720 dpi is 283.46, so 283.
// Every drawing function places its parts in millimetres through Px, so the chart keeps its size
// at any DPI.
struct Canvas {
    Image image;
    double dpi = 720;
    int Px(double mm) const { return static_cast<int>(std::lround(mm * dpi / 25.4)); }
};

// Fills a rectangle clipped to the image, so parts that run off an edge, or a zero or negative
// width or height, draw nothing there. Samples are interleaved R, G, B per pixel, row by row, and
// multiplying by 257 maps 0..255 onto 0..65535 exactly (255 * 257 = 65535).
void Fill(Canvas *c, int x0, int y0, int w, int h, Rgb rgb) {
    for (int y = std::max(0, y0); y < std::min<int>(y0 + h, c->image.height); ++y) {
        for (int x = std::max(0, x0); x < std::min<int>(x0 + w, c->image.width); ++x) {
            uint16_t *px = &c->image.samples[(size_t(y) * c->image.width + x) * 3];
            px[0] = static_cast<uint16_t>(rgb.r * 257);
            px[1] = static_cast<uint16_t>(rgb.g * 257);
            px[2] = static_cast<uint16_t>(rgb.b * 257);
        }
    }
}

// Text at `scale` pixels per font dot, its top left corner at (x, y).
void Text(Canvas *c, int x, int y, int scale, const std::string &text) {
    // A character with no glyph still advances the pen, so it prints as a space.
    for (char ch : text) {
        if (const uint8_t *rows = GlyphRows(ch)) {
            // Bit kGlyphColumns - 1 of each row byte is the leftmost column, and each set bit
            // becomes a scale x scale square.
            for (int r = 0; r < kGlyphRows; ++r)
                for (int col = 0; col < kGlyphColumns; ++col)
                    if (rows[r] >> (kGlyphColumns - 1 - col) & 1)
                        Fill(c, x + col * scale, y + r * scale, scale, scale, kBlack);
        }
        // One blank column of spacing follows each glyph.
        x += (kGlyphColumns + 1) * scale;
    }
}

// The scale that makes a glyph about 2.2 mm tall, never below 1 at low resolutions.
int LabelScale(const Canvas &c) { return std::max(1, c.Px(2.2) / kGlyphRows); }

// Seven inks and ink pairs, each at levels 1 to 3 down a column.
void Patches(Canvas *c, double x_mm, double y_mm) {
    // An ink is drawn as paper white with the channels it absorbs lowered, so a pair such as R (M
    // plus Y) lowers G and B.
    struct Ink {
        const char *name;
        bool r, g, b;  // which of R, G, B the ink takes away
    };
    static constexpr Ink kInks[] = {{"K", true, true, true},   {"C", true, false, false},
                                    {"M", false, true, false}, {"Y", false, false, true},
                                    {"R", false, true, true},  {"G", true, false, true},
                                    {"B", true, true, false}};
    // Row labels 1 to 3 sit 3 mm down each 8 mm patch row.
    const int scale = LabelScale(*c);
    for (int level = 1; level <= 3; ++level)
        Text(c, c->Px(x_mm), c->Px(y_mm + 4 + 10 * (level - 1) + 3), scale, std::to_string(level));
    for (size_t i = 0; i < std::size(kInks); ++i) {
        const Ink &ink = kInks[i];
        // Columns 12 mm apart with 10 mm patches leave a 2 mm gap; the seventh column ends 87 mm
        // right of x_mm, which is 91 mm on the chart, clear of the fine lines at 96 mm.
        const double px_mm = x_mm + 5 + 12 * i;
        Text(c, c->Px(px_mm + 3), c->Px(y_mm), scale, ink.name);
        for (int level = 1; level <= 3; ++level) {
            // Levels 1, 2 and 3 give 170, 85 and 0, so C at level 2 is (85, 255, 255).
            const uint8_t v = LightAtLevel(level);
            const Rgb rgb = {ink.r ? v : uint8_t(255), ink.g ? v : uint8_t(255), ink.b ? v : uint8_t(255)};
            Fill(c, c->Px(px_mm), c->Px(y_mm + 4 + 10 * (level - 1)), c->Px(10), c->Px(8), rgb);
        }
    }
}

// Ramps from no ink to full ink of K, C, M and Y.
void Gradients(Canvas *c, double x_mm, double y_mm, double w_mm) {
    // Row 0 (K) lowers all three channels, rows 1 to 3 lower R, G or B alone.
    const char *names[] = {"K", "C", "M", "Y"};
    const int x0 = c->Px(x_mm + 5), w = c->Px(w_mm), h = c->Px(4);
    for (int row = 0; row < 4; ++row) {
        const int y0 = c->Px(y_mm + 5 * row);
        // The label is moved 0.8 mm down to sit inside the 4 mm ramp.
        Text(c, c->Px(x_mm), y0 + c->Px(0.8), LabelScale(*c), names[row]);
        for (int x = 0; x < w; ++x) {
            // One-dot columns run from 255 at the left to 0 at the right: at 720 dpi w is 3118,
            // and column 1558 gives lround(255 * 1559 / 3117) = 128.
            const uint8_t v = static_cast<uint8_t>(std::lround(255.0 * (w - 1 - x) / (w - 1)));
            const Rgb rgb = {row == 0 || row == 1 ? v : uint8_t(255), row == 0 || row == 2 ? v : uint8_t(255),
                             row == 0 || row == 3 ? v : uint8_t(255)};
            Fill(c, x0 + x, y0, 1, h, rgb);
        }
    }
}

// One-dot lines, vertical and horizontal, at pitches of 2 to 8 dots.
void FineLines(Canvas *c, double x_mm, double y_mm) {
    // Each pitch gets one row, 8 mm below the last: a 7 mm square of vertical lines and, 9 mm to
    // its right, a square of horizontal lines.
    const int pitches[] = {2, 3, 4, 8};
    const int size = c->Px(7);
    for (size_t i = 0; i < std::size(pitches); ++i) {
        const int p = pitches[i];
        const int y0 = c->Px(y_mm + 8 * i);
        Text(c, c->Px(x_mm), y0 + c->Px(2.4), LabelScale(*c), std::to_string(p));
        const int vx = c->Px(x_mm + 4), hx = c->Px(x_mm + 13);
        // A line every p dots, so pitch 2 alternates inked and bare dots; at 720 dpi the square is
        // 198 dots and pitch 8 draws 25 lines.
        for (int d = 0; d < size; d += p) {
            Fill(c, vx + d, y0, 1, size, kBlack);
            Fill(c, hx, y0 + d, size, 1, kBlack);
        }
    }
}

// The same line at scales 1 to 4, each prefixed with its scale; lines advance by the glyph height
// plus three rows of spacing, all times the scale.
void SmallText(Canvas *c, double x_mm, double y_mm) {
    const std::string pangram = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 .-:/%=";
    int y = c->Px(y_mm);
    for (int scale = 1; scale <= 4; ++scale) {
        Text(c, c->Px(x_mm), y, scale, std::to_string(scale) + ": " + pangram);
        y += (kGlyphRows + 3) * scale;
    }
}

// The layout in millimetres keeps the parts apart: patches and fine lines fill 10 to 42 mm down,
// the gradient rows 45 to 64 mm, and small text starts at 66 mm.
void DrawChart(Canvas *c) {
    // The title is two steps larger than the labels, and a fractional DPI is shown truncated.
    Text(c, c->Px(4), c->Px(3), LabelScale(*c) + 2,
         "SWATHLINK TEST CHART  " + std::to_string(int(c->dpi)) + " DPI");
    Patches(c, 4, 10);
    FineLines(c, 96, 10);
    Gradients(c, 4, 45, 110);
    SmallText(c, 4, 66);
}

void PrintUsage(std::FILE *to) {
    std::fprintf(to,
                 "usage: swathchart [options] OUTPUT.png [DPI]\n"
                 "       swathchart --wedge STEPS|--target FILE.ti1 [options] OUTPUT.tif [DPI]\n"
                 "Writes the test chart, %g x %g mm, as an RGB PNG at DPI (72..2880, default 720).\n"
                 "With --wedge or --target, writes a chart of flat CMYK patches to be measured\n"
                 "instead, as an untagged CMYK TIFF, and prints the patch grid as swathmeasure's\n"
                 "options.\n"
                 "  --wedge STEPS    a row per ink (C, M, Y, K) of STEPS patches from paper white\n"
                 "                   to full ink (2..101), for linearisation; the target file\n"
                 "                   naming the patches is written beside, OUTPUT with .ti1\n"
                 "  --target FILE    the patches of a CMYK target file (.ti1, as targen writes)\n"
                 "  --patch-mm MM    a patch's side (default 6)\n"
                 "  --columns N      patches in a row (default: STEPS for a wedge, else 20)\n"
                 "  --help           print this help and exit\n"
                 "  --version        print the version and exit\n",
                 kWidthMm, kHeightMm);
}

// Exit status 2 marks a command-line error, distinct from the 1 of a failed write.
int Usage(const std::string &why) {
    std::fprintf(stderr, "swathchart: %s (see --help)\n", why.c_str());
    return 2;
}

// A wedge_steps of 0 and an empty target both mean that option was not given; with neither, the
// test chart is written.
struct ChartOptions {
    uint32_t wedge_steps = 0;
    std::string target;
    calibrate::ChartLayout layout;
    bool help = false, version = false;
    std::string output;
};

// strtod runs before the flag is known but only matters for the numeric flags: --target takes any
// non-empty text, while the others must be a whole number with nothing after it. Steps and columns
// must be integers, so --patch-mm 6.5 is accepted but --columns 6.5 is not.
bool SetOption(int flag, const char *v, ChartOptions *o) {
    char *end = nullptr;
    const double n = std::strtod(v, &end);
    if (flag == 't') return *v && (o->target = v, true);
    if (!*v || *end) return false;
    if (flag == 'w') return n >= 2 && n <= 101 && n == std::floor(n) && (o->wedge_steps = uint32_t(n), true);
    if (flag == 'p') return n >= 1 && n <= 100 && (o->layout.patch_mm = n, true);
    if (flag == 'c') return n >= 1 && n <= 1000 && n == std::floor(n) && (o->layout.columns = uint32_t(n), true);
    return false;
}

bool ParseArgs(int argc, char **argv, ChartOptions *o, std::string *error) {
    static const option kLong[] = {
        {"wedge", required_argument, nullptr, 'w'}, {"target", required_argument, nullptr, 't'},
        {"patch-mm", required_argument, nullptr, 'p'}, {"columns", required_argument, nullptr, 'c'},
        {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // optind 0 makes getopt_long start afresh; opterr 0 and the leading ':' of the option string
    // make it return '?' or ':' quietly instead of printing.
    optind = 0;
    opterr = 0;
    // 0 here means "not given", so that the default chosen below can depend on --wedge.
    o->layout.columns = 0;
    int index = -1;
    for (int flag; (flag = getopt_long(argc, argv, ":", kLong, &index)) != -1; index = -1) {
        // For a recognised long option `index` names it; otherwise the word that getopt_long just
        // consumed is reported.
        const std::string name = index >= 0 ? std::string("--") + kLong[index].name : argv[optind - 1];
        if (flag == 'h') o->help = true;
        else if (flag == 'V') o->version = true;
        else if (flag == '?') return *error = "unknown option " + name, false;
        else if (flag == ':') return *error = name + " needs a value", false;
        else if (!SetOption(flag, optarg, o)) return *error = "bad value \"" + std::string(optarg) + "\" for " + name, false;
    }
    // --help and --version need no output file, so the positional checks are skipped.
    if (o->help || o->version) return true;
    if (o->wedge_steps && !o->target.empty()) return *error = "give --wedge or --target, not both", false;
    if (argc - optind < 1 || argc - optind > 2) return *error = "give the file to write and at most a DPI", false;
    o->output = argv[optind];
    // atof gives 0 for text that is not a number, which the range check then rejects.
    o->layout.dpi = argc - optind == 2 ? std::atof(argv[optind + 1]) : 720;
    // The negated test also rejects a NaN DPI, since every comparison with NaN is false.
    if (!(o->layout.dpi >= 72 && o->layout.dpi <= 2880)) return *error = "DPI must lie in 72..2880", false;
    // A wedge defaults to one row per ink, as many columns as steps; any other chart defaults to
    // 20 columns.
    if (o->layout.columns == 0) o->layout.columns = o->wedge_steps ? o->wedge_steps : 20;
    return true;
}

// The samples start as white (65535) on all three channels, so everything DrawChart does not touch
// prints as bare paper.
int WriteTestChart(const ChartOptions &o) {
    Canvas c;
    c.dpi = o.layout.dpi;
    c.image.width = static_cast<uint32_t>(c.Px(kWidthMm));
    c.image.height = static_cast<uint32_t>(c.Px(kHeightMm));
    c.image.model = swathprint::ColorModel::kRgb;
    c.image.xdpi = c.image.ydpi = c.dpi;
    c.image.samples.assign(size_t(c.image.width) * c.image.height * 3, 65535);
    DrawChart(&c);
    std::string error;
    if (!swathprint::WritePng(o.output, c.image, 8, &error)) {
        std::fprintf(stderr, "swathchart: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// The name of the wedge's target: the chart's, with .ti1.
std::string TargetBeside(const std::string &chart) {
    // A dot counts as the extension only after the last slash, so "out/chart.tif" gives
    // "out/chart.ti1" and "v1.0/chart" gives "v1.0/chart.ti1".
    const size_t slash = chart.rfind('/'), dot = chart.rfind('.');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (extension ? chart.substr(0, dot) : chart) + ".ti1";
}

int WritePatchChart(const ChartOptions &o) {
    std::vector<calibrate::CmykPercent> patches;
    std::string error;
    // For a wedge the patches are generated and their target file written first, and no chart is
    // written if that fails; otherwise the patches come from --target.
    const bool made = o.wedge_steps
                          ? (patches = calibrate::WedgePatches(o.wedge_steps),
                             calibrate::WriteTargetFile(TargetBeside(o.output), patches, &error))
                          : calibrate::ReadTargetPatches(o.target, &patches, &error);
    if (!made || !calibrate::WriteChartTiff(o.output, patches, o.layout, &error)) {
        std::fprintf(stderr, "swathchart: %s\n", error.c_str());
        return 1;
    }
    // The patch grid goes to stdout alone, and errors go to stderr, so the line can be captured
    // and passed to swathmeasure.
    std::printf("%s\n", calibrate::MeasureArguments(o.layout).c_str());
    return 0;
}

}  // namespace

int Run(int argc, char **argv) {
    ChartOptions o;
    std::string error;
    if (!ParseArgs(argc, argv, &o, &error)) return Usage(error);
    if (o.help) {
        PrintUsage(stdout);
        return 0;
    }
    if (o.version) {
        std::printf("swathchart %s\n", SWATHLINK_VERSION);
        return 0;
    }
    // Either --wedge or --target selects the patch chart.
    return o.wedge_steps || !o.target.empty() ? WritePatchChart(o) : WriteTestChart(o);
}

}  // namespace swathchart

int main(int argc, char **argv) { return swathchart::Run(argc, argv); }
