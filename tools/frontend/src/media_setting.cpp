/*
 * Finds, reads, lists, saves and applies the JSON media settings. LoadMediaSetting turns a name
 * into a file by walking MediaFolders in order (the environment's list, the user's folder, the
 * folder beside the program, the build's list). ReadSetting parses the file, and ReadMode
 * range-checks each mode and its curves. ApplyMediaSetting picks a mode with FindMode and copies
 * its curves, volume scale, ink limit and profile into ColourOptions. ListMediaSettings walks the
 * same folders and keeps the first file of each name, and SaveMediaSetting writes the form
 * ModeJson builds, then puts it in place with a rename.
 */
#include "media_setting.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace frontend {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The inks of a setting's curves, in the host's plane order.
constexpr const char *kInkNames[4] = {"yellow", "magenta", "cyan", "black"};

// A metre in inches: dots per inch to dots per metre.
constexpr double kMetresPerInch = 0.0254;

// Empty entries are dropped, so "a::b:" gives {"a", "b"}.
std::vector<std::string> SplitFolders(const char *list) {
    std::vector<std::string> folders;
    std::stringstream in(list);
    for (std::string folder; std::getline(in, folder, ':');)
        if (!folder.empty()) folders.push_back(folder);
    return folders;
}

// An empty variable counts as unset: XDG_CONFIG_HOME wins, then HOME, else an empty string, which
// callers skip.
std::string UserFolder() {
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/swathlink/media";
    if (const char *home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/swathlink/media";
    return {};
}

bool ParseResolution(const std::string &text) {
    if (text == "*") return true;
    unsigned x = 0, y = 0;
    char tail = 0;
    // The trailing %c catches any extra text: "720x1440dpi" makes sscanf return 3 and is refused.
    return std::sscanf(text.c_str(), "%ux%u%c", &x, &y, &tail) == 2 && x > 0 && y > 0;
}

// Reads one mode's entry; false with the reason in *error.
bool ReadMode(const Json &j, ModeSetting *mode, std::string *error) {
    // A mode with no resolution applies to every mode not listed.
    mode->resolution = j.value("resolution", std::string("*"));
    if (!ParseResolution(mode->resolution)) {
        *error = "a mode's resolution must be \"*\" or like \"720x1440\", not \"" + mode->resolution + "\"";
        return false;
    }
    const std::string where = " (mode " + mode->resolution + ")";
    // Read as a number of any size, then checked: a whole number outside
    // the int range must be refused, not converted.
    const double limit = j.value("ink_limit_percent", double(mode->ink_limit_percent));
    // A missing key keeps the struct's default (280). Once in range, the cast below drops any
    // fraction, so 250.7 becomes 250.
    if (!(limit >= 0 && limit <= 400)) {
        *error = "the ink limit must be from 0 to 400 percent" + where;
        return false;
    }
    mode->ink_limit_percent = static_cast<int>(limit);
    // A missing key keeps 0, which means full drops at every resolution.
    mode->ink_ml_per_m2 = j.value("ink_ml_per_m2", mode->ink_ml_per_m2);
    if (!(mode->ink_ml_per_m2 >= 0 && mode->ink_ml_per_m2 < 1000)) {
        *error = "the ink volume must be from 0 to 1000 ml per square metre" + where;
        return false;
    }
    mode->largest_drop_share = j.value("largest_drop_share", mode->largest_drop_share);
    if (!(mode->largest_drop_share >= 0 && mode->largest_drop_share <= 1)) {
        *error = "the largest drop's share must be from 0 to 1" + where;
        return false;
    }
    mode->profile = j.value("profile", std::string());
    // With no "curves" every ink stays straight (an empty vector). Keys other than the four ink
    // names are ignored.
    const Json curves = j.value("curves", Json::object());
    for (size_t p = 0; p < 4; ++p) {
        if (!curves.contains(kInkNames[p])) continue;
        // A point whose members are not numbers makes get<float> throw; ReadSetting catches that
        // and reports the file as not valid.
        for (const Json &point : curves.at(kInkNames[p])) {
            if (!point.is_array() || point.size() != 2) {
                *error = std::string("a point of the ") + kInkNames[p] + " curve must be [requested, printed]" + where;
                return false;
            }
            mode->curves[p].push_back({point[0].get<float>(), point[1].get<float>()});
        }
        if (!ValidCurve(mode->curves[p])) {
            *error = std::string("the ") + kInkNames[p] +
                     " curve's points must lie within 0 to 1, in order of the tone asked for" + where;
            return false;
        }
    }
    return true;
}

// Parsing and reading run inside the try: a missing "modes" key makes at() throw and is reported
// the same way. On failure *setting may be partly filled.
bool ReadSetting(const std::string &path, MediaSetting *setting, std::string *error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the media setting " + path + ": " + std::strerror(errno);
        return false;
    }
    Json j;
    try {
        j = Json::parse(in);
        // The name is the file's stem: "/x/photo.json" gives "photo".
        setting->name = fs::path(path).stem().string();
        setting->description = j.value("description", std::string());
        setting->media_type = j.value("media_type", std::string());
        setting->path = path;
        setting->modes.clear();
        for (const Json &m : j.at("modes")) {
            ModeSetting mode;
            if (!ReadMode(m, &mode, error)) {
                *error = "the media setting " + path + ": " + *error;
                return false;
            }
            setting->modes.push_back(std::move(mode));
        }
    } catch (const nlohmann::json::exception &e) {
        *error = "the media setting " + path + " is not valid: " + e.what();
        return false;
    }
    // An empty "modes" array parses but is refused here.
    if (setting->modes.empty()) {
        *error = "the media setting " + path + " has no modes";
        return false;
    }
    return true;
}

// Writes the keys ReadMode reads. Empty curves are left out, so reading the file back gives the
// same straight curve.
Json ModeJson(const ModeSetting &mode) {
    Json j;
    j["resolution"] = mode.resolution;
    j["ink_limit_percent"] = mode.ink_limit_percent;
    j["ink_ml_per_m2"] = mode.ink_ml_per_m2;
    j["largest_drop_share"] = mode.largest_drop_share;
    Json curves = Json::object();
    for (size_t p = 0; p < 4; ++p) {
        if (mode.curves[p].empty()) continue;
        Json points = Json::array();
        // Four decimals: finer than a dot level shows, short enough to read.
        const auto round4 = [](float v) { return std::round(v * 1e4) / 1e4; };
        for (const TonePoint &t : mode.curves[p]) points.push_back({round4(t.requested), round4(t.printed)});
        curves[kInkNames[p]] = points;
    }
    j["curves"] = curves;
    j["profile"] = mode.profile;
    return j;
}

bool Matches(const ModeSetting &mode, uint32_t xdpi, uint32_t ydpi) {
    // An exact string comparison: "0720x1440" does not match 720 x 1440.
    return mode.resolution == std::to_string(xdpi) + "x" + std::to_string(ydpi);
}

// The settings installed with the running program: share/swathlink/media
// beside its bin folder, wherever the install was moved or unpacked.
std::string InstalledBesideProgram() {
    std::error_code ec;
    // This works where /proc/self/exe exists. On any error the folder is left out. For example,
    // /opt/s/bin/tool gives /opt/s/share/swathlink/media.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (program.parent_path().parent_path() / "share" / "swathlink" / "media").string();
}

}  // namespace

std::vector<std::string> UserMediaFolders() {
    std::vector<std::string> folders;
    // The environment's folders come first, then the user's own folder.
    if (const char *path = std::getenv("SWATHLINK_MEDIA_PATH"); path && *path) folders = SplitFolders(path);
    if (std::string user = UserFolder(); !user.empty()) folders.push_back(user);
    return folders;
}

std::vector<std::string> MediaFolders() {
    std::vector<std::string> folders = UserMediaFolders();
    if (std::string beside = InstalledBesideProgram(); !beside.empty()) folders.push_back(beside);
    // The build's list comes last, after the folder found beside the program.
    for (const std::string &f : SplitFolders(SWATHLINK_MEDIA_DIRS)) folders.push_back(f);
    return folders;
}

bool LoadMediaSetting(const std::string &name, MediaSetting *setting, std::string *error) {
    const std::string wanted = name.empty() ? kDefaultMedia : name;
    // A name with a '/' or ending in ".json" is read as a path, not searched for. A bare
    // "photo.json" is read from the current folder.
    if (wanted.find('/') != std::string::npos || fs::path(wanted).extension() == ".json")
        return ReadSetting(wanted, setting, error);
    for (const std::string &folder : MediaFolders()) {
        const std::string path = folder + "/" + wanted + ".json";
        std::error_code ec;
        // The first folder holding the file wins. If that file is broken, the error is returned;
        // later folders are not tried.
        if (fs::is_regular_file(path, ec)) return ReadSetting(path, setting, error);
    }
    std::string names;
    // The error lists the valid settings that were found, so a mistyped name shows the choices.
    for (const MediaSetting &s : ListMediaSettings()) names += (names.empty() ? "" : ", ") + s.name;
    *error = "there is no media setting \"" + wanted + "\"" + (names.empty() ? "" : " (there are: " + names + ")");
    return false;
}

std::vector<MediaSetting> ListMediaSettings() {
    std::vector<MediaSetting> settings;
    std::set<std::string> seen;
    for (const std::string &folder : MediaFolders()) {
        std::error_code ec;
        std::vector<fs::path> files;
        // With the error_code form, a missing or unreadable folder simply yields no entries.
        for (const auto &entry : fs::directory_iterator(folder, ec))
            if (entry.path().extension() == ".json") files.push_back(entry.path());
        // Sorting makes the order within each folder stable.
        std::sort(files.begin(), files.end());
        for (const fs::path &file : files) {
            MediaSetting s;
            std::string ignored;
            // The name is marked as seen before the file is read. A broken file in an earlier
            // folder still hides a valid file of the same name in a later one.
            if (!seen.insert(file.stem().string()).second || !ReadSetting(file.string(), &s, &ignored)) continue;
            settings.push_back(std::move(s));
        }
    }
    return settings;
}

std::string MediaForType(const std::string &media_type) {
    for (const MediaSetting &s : ListMediaSettings())
        if (!media_type.empty() && s.media_type == media_type) return s.name;
    return {};
}

bool SaveMediaSetting(const MediaSetting &setting, const std::string &path, std::string *error) {
    Json j;
    j["description"] = setting.description;
    j["media_type"] = setting.media_type;
    j["modes"] = Json::array();
    for (const ModeSetting &mode : setting.modes) j["modes"].push_back(ModeJson(mode));
    // Written beside the file, then renamed over it: a reader sees the old
    // setting or the new one, never half of one.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << j.dump(2) << "\n";
        // flush() also reports a file that could not be opened, since the stream is then already
        // failed.
        if (!out.flush()) {
            *error = "cannot write " + temporary + ": " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code ec;
    // On POSIX, rename replaces an existing file at path in one step.
    fs::rename(temporary, path, ec);
    if (ec) {
        *error = "cannot write " + path + ": " + ec.message();
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// An exact match wins wherever it appears in the list. Otherwise the first "*" entry is returned.
const ModeSetting *FindMode(const MediaSetting &setting, uint32_t xdpi, uint32_t ydpi) {
    const ModeSetting *any = nullptr;
    for (const ModeSetting &mode : setting.modes) {
        if (Matches(mode, xdpi, ydpi)) return &mode;
        if (mode.resolution == "*" && !any) any = &mode;
    }
    return any;
}

ModeSetting *FindMode(MediaSetting *setting, uint32_t xdpi, uint32_t ydpi) {
    // The const_cast is sound because *setting itself is not const.
    return const_cast<ModeSetting *>(FindMode(static_cast<const MediaSetting &>(*setting), xdpi, ydpi));
}

double FullToneMlPerM2(uint32_t xdpi, uint32_t ydpi, double largest_drop_pl) {
    const double dots_per_m2 = (xdpi / kMetresPerInch) * (ydpi / kMetresPerInch);
    // For example, 720 x 1440 dpi is about 28346 x 56693 dots per metre, 1.607e9 per square metre.
    // With 4 pl drops that gives about 6.43 ml per square metre.
    return dots_per_m2 * largest_drop_pl * 1e-9;  // picolitres to millilitres
}

float VolumeScale(const ModeSetting &mode, uint32_t xdpi, uint32_t ydpi, double largest_drop_pl) {
    // The screen mixes the two dot levels next to the tone asked for (none,
    // small, medium, large at 0, 1/3, 2/3 and 1): a full tone of (2 + s) / 3
    // prints a share s of large drops, the rest medium.
    const double share_cap = (2.0 + mode.largest_drop_share) / 3.0;
    // A share of 1 gives a cap of 1. A share of 0 gives 2/3: medium drops only.
    double scale = share_cap;
    const double full = FullToneMlPerM2(xdpi, ydpi, largest_drop_pl);
    // For example, 5 ml per square metre against a full 6.43 gives 0.778, below a cap of 1. With
    // no volume set, or a zero drop size, the cap alone decides.
    if (mode.ink_ml_per_m2 > 0 && full > 0) scale = std::min(scale, mode.ink_ml_per_m2 / full);
    // The floor of 0.001 keeps the scale above zero, even when the volume asked for is tiny.
    return static_cast<float>(std::clamp(scale, 1e-3, 1.0));
}

bool ApplyMediaSetting(const MediaSetting &setting, uint32_t xdpi, uint32_t ydpi, double largest_drop_pl,
                       ColourOptions *options, std::string *error) {
    const ModeSetting *mode = FindMode(setting, xdpi, ydpi);
    if (!mode) {
        *error = "the media setting \"" + setting.name + "\" has nothing for " + std::to_string(xdpi) + " x " +
                 std::to_string(ydpi) + " dpi";
        return false;
    }
    // The name and volume scale are set even for calibration, so a wedge is printed with the
    // medium's drop mix.
    options->media = setting.name;
    options->volume_scale = VolumeScale(*mode, xdpi, ydpi, largest_drop_pl);
    if (options->calibration) {
        // A wedge prints one ink at a time, so no limit could matter; none
        // is set, so that nothing but the mode itself shapes what is measured.
        if (options->ink_limit_percent < 0) options->ink_limit_percent = 0;
        return true;
    }
    options->curves = mode->curves;
    // A negative limit means the user gave none. The user's --output-profile is likewise kept when
    // set.
    if (options->ink_limit_percent < 0) options->ink_limit_percent = mode->ink_limit_percent;
    if (options->output_profile.empty() && !mode->profile.empty()) {
        const fs::path profile(mode->profile);
        // A relative profile is resolved against the folder of the setting's file, not the current
        // folder.
        options->output_profile =
            profile.is_absolute() ? profile.string() : (fs::path(setting.path).parent_path() / profile).string();
    }
    return true;
}

bool UseMedia(ColourOptions *options, uint32_t xdpi, uint32_t ydpi, double largest_drop_pl, std::string *error) {
    // kNoMedia leaves *options as it is. An empty name still loads kDefaultMedia through
    // LoadMediaSetting.
    if (options->media == kNoMedia) return true;
    MediaSetting setting;
    return LoadMediaSetting(options->media, &setting, error) &&
           ApplyMediaSetting(setting, xdpi, ydpi, largest_drop_pl, options, error);
}

}  // namespace frontend
