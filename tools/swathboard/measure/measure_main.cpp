// swathmeasure: reads a chart's patches off a printed sheet, as a strip
// reader would, for the profile maker.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "measure_args.h"
#include "patch_reader.h"
#include "swathlink_version.h"
#include "target_file.h"

namespace {

// The CREATED stamp of the .ti3, in local time, formatted like C's asctime without the newline.
std::string Now() {
    const std::time_t now = std::time(nullptr);
    char text[64];
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
    return text;
}

// Written under a temporary name and renamed, so a failure leaves no
// half-written file a profile maker might take.
bool WriteText(const std::string &path, const std::string &text, std::string *error) {
    // "-" writes to standard output directly, with no temporary file to rename.
    if (path == "-") return std::fputs(text.c_str(), stdout) >= 0 || (*error = "cannot write the output", false);
    // The ".part" file sits beside the target path so that the rename stays within one directory.
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << text;
        // Flushing before the state check catches a write error such as a full disk while the file
        // is still open.
        out.flush();
        if (!out) {
            // The partial temporary file is removed so that nothing half-written is left.
            std::remove(temp.c_str());
            return *error = "cannot write " + path, false;
        }
    }
    // The rename replaces any earlier file at the path in one step.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return *error = "cannot write " + path, false;
    }
    return true;
}

// Exit status 1 covers files that cannot be read or written and patches that lie outside the
// sheet; a bad command line returns 2 earlier.
int Fail(const std::string &why) {
    std::fprintf(stderr, "swathmeasure: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    swathmeasure::MeasureOptions options;
    std::string error;
    // A parse error prints the reason followed by the full usage text.
    if (!swathmeasure::ParseMeasureArgs(argc, argv, &options, &error)) {
        std::fprintf(stderr, "swathmeasure: %s\n%s", error.c_str(), swathmeasure::MeasureUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(swathmeasure::MeasureUsage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("swathmeasure %s\n", SWATHLINK_VERSION);
        return 0;
    }
    swathmeasure::Target target;
    // The target comes first because its patch count decides how many windows are measured on the
    // sheet.
    if (!swathmeasure::ReadTarget(options.target, &target, &error)) return Fail(error);
    std::vector<swathmeasure::Rgb> light;
    if (!swathmeasure::MeasurePatches(options.sheet, options.layout, target.patches.size(), &light, &error))
        return Fail(error);
    std::vector<swathmeasure::Lab> labs;
    // labs follows the target's patch order one to one, which MeasurementText relies on when it
    // pairs them by index.
    for (const swathmeasure::Rgb &rgb : light) labs.push_back(swathmeasure::LabOf(rgb));
    if (!WriteText(swathmeasure::OutputPath(options), swathmeasure::MeasurementText(target, labs, Now()), &error))
        return Fail(error);
    return 0;
}
