// swathlinearise: a media setting's curves from a measured step wedge, and
// its profile.
#include <cstdio>

#include "linear_curve.h"
#include "linearise_args.h"
#include "scan_reader.h"
#include "setting_store.h"
#include "swathlink_version.h"
#include "tone_response.h"

namespace calibrate {

namespace {

// Indexed like the response and curve arrays: cyan 0, magenta 1, yellow 2, black 3.
constexpr const char *kInkNames[4] = {"cyan", "magenta", "yellow", "black"};

// Returns the exit code so that callers can write return Fail(...).
int Fail(int code, const std::string &message) {
    std::fprintf(stderr, "swathlinearise: %s\n", message.c_str());
    return code;
}

// Each ink's curve, with what was measured: the solid's density, how far
// the raw response is from even, and where density stops rising.
bool ReadScan(const LineariseOptions &o, InkResponses *responses, std::string *error) {
    ChartLayout layout;
    // Columns equal steps, and WedgePatches lists all steps of one ink before the next ink, so
    // each ink's wedge fills one row of the scanned chart.
    layout.columns = o.steps;
    layout.patch_mm = o.patch_mm;
    const std::vector<CmykPercent> inks = WedgePatches(o.steps);
    std::vector<Lab> labs;
    if (!ReadChartScan(o.measurement, layout, inks.size(), &labs, error)) return false;
    if (ResponsesOfPatches(inks, labs, responses, error)) return true;
    *error = o.measurement + " " + *error;
    return false;
}

bool Linearise(const LineariseOptions &o, std::string *error) {
    InkResponses responses;
    // The extension alone picks the reader: PNG and TIFF go through the scan reader, and anything
    // else is read as a .ti3.
    if (IsScan(o.measurement) ? !ReadScan(o, &responses, error)
                              : !ReadInkResponses(o.measurement, &responses, error))
        return false;
    std::array<std::vector<frontend::TonePoint>, 4> curves;
    for (size_t ink = 0; ink < 4; ++ink) {
        curves[ink] = LinearisingCurve(responses[ink], o.points);
        const auto &r = responses[ink];
        // The solid density is the last measured point's. The full tone is printed as a
        // percentage, so a last printed value of 0.92 shows as 92%.
        std::printf("%-8s solid density %.3f, off an even rise by %.1f%% of it, full tone prints at %.0f%%\n",
                    kInkNames[ink], r.back().density, 100 * LinearityError(r), 100 * curves[ink].back().printed);
    }
    std::string written;
    // StoreCurves reports the path of the setting it wrote, and that path is printed.
    if (!StoreCurves(o.target, curves, &written, error)) return false;
    std::printf("curves written to %s\n", written.c_str());
    return true;
}

}  // namespace

int Run(int argc, char **argv) {
    LineariseOptions o;
    std::string error;
    // A bad command line exits with 2 and points to --help.
    if (!ParseLineariseArgs(argc, argv, &o, &error)) return Fail(2, error + " (see --help)");
    if (o.help) return std::fputs(LineariseUsage(), stdout), 0;
    if (o.version) return std::printf("swathlinearise %s\n", SWATHLINK_VERSION), 0;
    // Curves are written before the profile, so a curve failure exits with 1 before any profile is
    // stored.
    if (!o.measurement.empty() && !Linearise(o, &error)) return Fail(1, error);
    if (!o.profile.empty()) {
        std::string written;
        if (!StoreProfile(o.target, o.profile, &written, &error)) return Fail(1, error);
        std::printf("profile named in %s\n", written.c_str());
    }
    return 0;
}

}  // namespace calibrate

int main(int argc, char **argv) { return calibrate::Run(argc, argv); }
