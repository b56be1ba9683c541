// Media settings: how much ink a paper takes, and how, per print mode.
//
// A media setting is a small JSON file named for the medium ("plain.json",
// "photo.json"), read from the first folder of the search path that holds
// it (see MediaFolders): a user's own settings, then the installed ones. For
// each print mode (or "*" for the modes it does not list) it holds:
//
//   ink_limit_percent   the most of the four inks together, of 400
//   ink_ml_per_m2       one ink's volume at full tone; the dots of every
//                       resolution are scaled to it, so an image takes the
//                       same ink per square metre at every resolution and
//                       only the mix of drop sizes changes
//   largest_drop_share  the most of the dots that may be a large drop (and
//                       of the medium drop, where no large drop is allowed):
//                       full tone stops where the screen would go past it
//   curves              per ink, points (requested tone, tone to print)
//                       that make measured density rise evenly; straight
//                       when missing
//   profile             the printer's CMYK ICC profile on this medium, a
//                       path relative to the setting's file; empty for the
//                       default CMYK profile
//
// The user's own options (--output-profile, --ink-limit) win over the
// setting's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "colour.h"

namespace frontend {

// The medium used when none is named.
constexpr const char *kDefaultMedia = "plain";
// The name that asks for no setting: the dots the image asks for, full
// drops, no curve, no limit unless one is given.
constexpr const char *kNoMedia = "none";

struct ModeSetting {
    std::string resolution = "*";  // "720x1440", or "*" for every mode not listed
    int ink_limit_percent = 280;
    double ink_ml_per_m2 = 0;  // 0: full drops, whatever the resolution
    double largest_drop_share = 1;
    std::array<std::vector<TonePoint>, 4> curves;  // Y, M, C, K (the host's plane order)
    std::string profile;
};

struct MediaSetting {
    std::string name;
    std::string description;
    std::string media_type;  // the IPP media-type it stands for ("stationery", ...)
    std::string path;        // the file it was read from
    std::vector<ModeSetting> modes;
};

// The folders searched, in order: SWATHLINK_MEDIA_PATH (folders separated by
// ':'), the user's $XDG_CONFIG_HOME/swathlink/media (or ~/.config/...), the
// installed settings (share/swathlink/media beside the program's bin folder,
// then where the build installs them).
std::vector<std::string> MediaFolders();
// The first of them, the user's own: where a setting may be written.
std::vector<std::string> UserMediaFolders();

// Reads the setting `name` (a name found in MediaFolders(), or a path to a
// .json file). False, with one sentence in *error, when there is none of
// that name or it is not a valid setting.
bool LoadMediaSetting(const std::string &name, MediaSetting *setting, std::string *error);

// Every setting found, first folder first (a name seen once).
std::vector<MediaSetting> ListMediaSettings();

// The name of the first setting that stands for the IPP media-type
// `media_type`; empty (the default) when none does.
std::string MediaForType(const std::string &media_type);

// Writes `setting` to `path` (under a temporary name, then renamed).
bool SaveMediaSetting(const MediaSetting &setting, const std::string &path, std::string *error);

// The mode's entry: its own, else "*". Null when neither is there.
const ModeSetting *FindMode(const MediaSetting &setting, uint32_t xdpi, uint32_t ydpi);
ModeSetting *FindMode(MediaSetting *setting, uint32_t xdpi, uint32_t ydpi);

// One ink's volume, in ml per square metre, with the largest drop on every
// dot of the mode.
double FullToneMlPerM2(uint32_t xdpi, uint32_t ydpi, double largest_drop_pl);

// The share of the largest drop on every dot that full tone prints with at
// this mode: the volume the setting aims for, and its largest drop share.
// `largest_drop_pl`: the volume of the largest drop.
float VolumeScale(const ModeSetting &mode, uint32_t xdpi, uint32_t ydpi, double largest_drop_pl);

// Puts the mode's setting into *options: curves and volume always; the ink
// limit and the profile where the user gave none. With
// options->calibration, the volume only (see ColourOptions). False, with one sentence
// in *error, when the setting has no entry for the mode.
bool ApplyMediaSetting(const MediaSetting &setting, uint32_t xdpi, uint32_t ydpi, double largest_drop_pl,
                       ColourOptions *options, std::string *error);

// Applies the setting options->media names (the default when empty; none
// for kNoMedia) at this mode, as ApplyMediaSetting does.
bool UseMedia(ColourOptions *options, uint32_t xdpi, uint32_t ydpi, double largest_drop_pl, std::string *error);

}  // namespace frontend
