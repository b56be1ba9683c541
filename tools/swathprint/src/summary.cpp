/*
 * Builds the one-line report of a finished job: swath count, printed size in mm, resolution, dots
 * and ink volume, and carriage time. Ink is each dot level's count times its drop volume from the
 * options. A complete job uses the host's per-plane dot counts from RunStats. A job that stopped
 * part way uses only the board's per-channel counts in Printed, or says ink is unknown.
 */
#include "summary.h"

#include <cstdio>

namespace swathprint {

namespace {

// Carriage seconds are firings divided by this rate; for example, 60000 firings give 2.0 s.
constexpr double kFiringHz = 30000;  // the head fires one slice per period

// Three doubles are always passed, and a format uses only as many as it names; output past 95
// characters is cut off.
std::string Format(const char *fmt, double a, double b = 0, double c = 0) {
    char text[96];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

// Ink over the printed area (the image's width by the job's length), so
// jobs of any size and resolution compare.
double MlPerM2(double picolitres, const JobPlan &plan, const Options &options) {
    constexpr double kMetresPerInch = 0.0254;
    // Pixels over dpi give inches, and 0.0254 turns them into metres; for example, 7200 columns at
    // 720 dpi are 10 in, or 0.254 m.
    const double m2 = (plan.content_width * kMetresPerInch / options.xdpi) * (plan.height * kMetresPerInch / options.ydpi);
    // 1e-9 turns picolitres into millilitres; an empty raster gives 0 instead of dividing by zero.
    return m2 > 0 ? picolitres * 1e-9 / m2 : 0;
}

// The dots and ink of a job that stopped part way.
std::string PartInk(const Options &options, const Printed &printed) {
    if (!printed.known)
        return ", ink unknown (the job stopped part way; the board does not say what it printed)";
    uint64_t dots = 0;
    double picolitres = 0;
    for (const auto &channel : printed.channel_dots)
        for (int level = 1; level <= 3; ++level) {
            dots += channel[level];
            picolitres += channel[level] * options.drop_pl[level - 1];
        }
    return ", dots printed " + std::to_string(dots) +
           Format(", ink %.2f ul (drops %g", picolitres * 1e-6, options.drop_pl[0]) +
           Format("/%g/%g pl) in the swaths the board accepted", options.drop_pl[1], options.drop_pl[2]);
}

}  // namespace

std::string SummaryLine(const JobPlan &plan, const Options &options, const RunStats &stats,
                        const BoardStats &board, const Printed &printed) {
    // A negative swath count, as without the emulator, leaves the prefix out.
    std::string out = board.swaths >= 0 ? std::to_string(board.swaths) + " swaths, " : "";
    // A job that stopped part way is not claimed to have printed its size.
    if (!printed.complete) out += "part of a ";
    out +=
        Format("%.1f x %.1f mm", plan.content_width * 25.4 / options.xdpi, plan.height * 25.4 / options.ydpi);
    out += std::string(printed.complete ? "" : " job") + " at " + std::to_string(options.xdpi) + " x " +
           std::to_string(options.ydpi) + " dpi";
    if (!printed.complete) {
        out += PartInk(options, printed);
        if (board.swaths >= 0)
            out += Format(", carriage %.1f s at %.0f kHz", board.firings / kFiringHz, kFiringHz / 1000);
        return out;
    }
    out += ", dots";
    static constexpr struct {
        const char *name;
        Plane plane;
    } kInks[] = {{"K", kK}, {"C", kC}, {"M", kM}, {"Y", kY}};
    double picolitres = 0;
    for (const auto &ink : kInks) {
        const auto &levels = stats.dots[ink.plane];
        out += std::string(" ") + ink.name + " " + std::to_string(levels[1] + levels[2] + levels[3]);
        for (int level = 1; level <= 3; ++level) picolitres += levels[level] * options.drop_pl[level - 1];
    }
    // 1e-6 turns picolitres into microlitres.
    out += Format(", ink %.2f ul (%.2f ml/m2; drops %g", picolitres * 1e-6,
                  MlPerM2(picolitres, plan, options), options.drop_pl[0]);
    out += Format("/%g/%g pl)", options.drop_pl[1], options.drop_pl[2]);
    if (board.swaths >= 0)
        out += Format(", carriage %.1f s at %.0f kHz", board.firings / kFiringHz, kFiringHz / 1000);
    return out;
}

}  // namespace swathprint
