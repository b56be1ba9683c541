/*
 * Works out which media setting file to write, adds an entry of its own for the mode being
 * calibrated, and saves curves or a profile into that entry. StoreCurves and StoreProfile both
 * call OpenForWriting, then ModeForWriting, then Save, in that order. The mode pointer points into
 * the setting that OpenForWriting filled, so it is only good while that setting lives and its
 * modes are not changed. When the setting moves into the user's folder, its relative profile paths
 * are first rewritten against the folder it was loaded from.
 */
#include "setting_store.h"

#include <algorithm>
#include <filesystem>

namespace calibrate {

namespace {

namespace fs = std::filesystem;

// "photo" counts as a name, while "dir/photo" or "photo.json" counts as a path and is written back
// where it lies.
bool IsPath(const std::string &media) {
    return media.find('/') != std::string::npos || fs::path(media).extension() == ".json";
}

bool InUserFolder(const std::string &file) {
    std::error_code ec;
    // Both sides go through weakly_canonical, so "a/../b" and "b" compare equal; errors are
    // ignored and simply fail to match.
    const fs::path folder = fs::weakly_canonical(fs::path(file).parent_path(), ec);
    for (const std::string &user : frontend::UserMediaFolders())
        if (fs::weakly_canonical(user, ec) == folder) return true;
    return false;
}

// Must run while `from` is still the loaded file's folder, before *path moves elsewhere; absolute
// and empty profiles stay as they are.
void KeepProfilesFound(frontend::MediaSetting *setting, const fs::path &from) {
    for (frontend::ModeSetting &mode : setting->modes)
        if (!mode.profile.empty() && fs::path(mode.profile).is_relative())
            mode.profile = (from / mode.profile).string();
}

bool Save(const frontend::MediaSetting &setting, const std::string &path, std::string *error) {
    std::error_code ec;
    // A failure to create the folder is ignored here; SaveMediaSetting then reports the failure to
    // write through *error.
    fs::create_directories(fs::path(path).parent_path(), ec);
    return frontend::SaveMediaSetting(setting, path, error);
}

}  // namespace

bool OpenForWriting(const SettingTarget &target, frontend::MediaSetting *setting, std::string *path,
                    std::string *error) {
    if (!frontend::LoadMediaSetting(target.media, setting, error)) return false;
    if (IsPath(target.media) || InUserFolder(setting->path)) {
        *path = setting->path;
        return true;
    }
    const std::vector<std::string> users = frontend::UserMediaFolders();
    if (users.empty()) return *error = "there is no folder for the user's settings: set HOME or SWATHLINK_MEDIA_PATH", false;
    KeepProfilesFound(setting, fs::path(setting->path).parent_path());
    *path = users.front() + "/" + setting->name + ".json";
    return true;
}

frontend::ModeSetting *ModeForWriting(frontend::MediaSetting *setting, uint32_t xdpi, uint32_t ydpi,
                                      std::string *error) {
    // For example, 720 and 1440 give "720x1440", the form an entry of the mode's own carries.
    const std::string resolution = std::to_string(xdpi) + "x" + std::to_string(ydpi);
    frontend::ModeSetting *found = frontend::FindMode(setting, xdpi, ydpi);
    if (!found) return *error = "the media setting \"" + setting->name + "\" has nothing for " + resolution, nullptr;
    // Only an exact match is edited in place; a general entry such as "*" is copied, so other
    // modes keep their values.
    if (found->resolution == resolution) return found;
    frontend::ModeSetting own = *found;
    own.resolution = resolution;
    // Before the "*" entry, where a reader of the file looks for the modes
    // it names.
    const auto any = std::find_if(setting->modes.begin(), setting->modes.end(),
                                  [](const frontend::ModeSetting &m) { return m.resolution == "*"; });
    // With no "*" entry, `any` is end() and the copy is appended; the returned pointer is
    // invalidated by any later insertion into modes.
    return &*setting->modes.insert(any, own);
}

bool StoreCurves(const SettingTarget &target, const std::array<std::vector<frontend::TonePoint>, 4> &cmyk_curves,
                 std::string *written, std::string *error) {
    frontend::MediaSetting setting;
    if (!OpenForWriting(target, &setting, written, error)) return false;
    frontend::ModeSetting *mode = ModeForWriting(&setting, target.xdpi, target.ydpi, error);
    if (!mode) return false;
    // The setting holds its curves in the host's plane order, Y, M, C, K.
    mode->curves = {cmyk_curves[2], cmyk_curves[1], cmyk_curves[0], cmyk_curves[3]};
    return Save(setting, *written, error);
}

bool StoreProfile(const SettingTarget &target, const std::string &icc, std::string *written, std::string *error) {
    frontend::MediaSetting setting;
    if (!OpenForWriting(target, &setting, written, error)) return false;
    frontend::ModeSetting *mode = ModeForWriting(&setting, target.xdpi, target.ydpi, error);
    if (!mode) return false;
    // For example, "photo" at 720x720 gives "photo-720x720.icc", stored by name alone so it
    // resolves beside the setting.
    const std::string name = setting.name + "-" + mode->resolution + ".icc";
    const fs::path destination = fs::path(*written).parent_path() / name;
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    // This skips copying a file onto itself; a destination that does not exist yet makes
    // equivalent false (setting ec), and copy_file then clears or resets ec.
    if (!fs::equivalent(icc, destination, ec)) {
        fs::copy_file(icc, destination, fs::copy_options::overwrite_existing, ec);
        if (ec) return *error = "cannot copy " + icc + " to " + destination.string() + ": " + ec.message(), false;
    }
    mode->profile = name;
    return Save(setting, *written, error);
}

}  // namespace calibrate
