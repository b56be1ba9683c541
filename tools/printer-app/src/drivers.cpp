#include "drivers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "board_device.h"
#include "app.h"
#include "document_filter.h"
#include "media_setting.h"
#include "printer_attributes.h"
#include "raster_job.h"
#include "raster_limits.h"

namespace printerapp {

namespace {

// Resolutions (across x down) offered, lowest first: four of the pairs the
// printer places exactly (PAPPL takes at most four). PAPPL prints a job that
// names no resolution at the first for draft quality, the last for high and
// the middle one for normal, so the middle one is also the default given to
// clients: the default a client shows is what prints.
struct Resolution {
    int x, y;
};
constexpr Resolution kResolutions[] = {{360, 360}, {720, 720}, {1440, 720}, {1440, 1440}};
constexpr Resolution kDefaultResolution = kResolutions[std::size(kResolutions) / 2];

constexpr int kRollMinWidthMm = 100;
constexpr int kRollMinLengthMm = 50;
// A page's height in lines is a 32-bit count in CUPS's raster header code,
// which overflows past this at 1440 lines an inch.
constexpr int kRollMaxLengthMm = 14900;

enum DriverKind { kCmyk, kBlack };

pappl_pr_driver_t kDrivers[] = {
    {"swathlink_cmyk", "swathlink wide-format, four colours (CMYK)", nullptr, nullptr},
    {"swathlink_black", "swathlink wide-format, black only", nullptr, nullptr},
};

// Sizes offered by name besides the roll's range.
const char *const kNamedMedia[] = {"iso_a0_841x1189mm", "iso_a1_594x841mm", "iso_a2_420x594mm",
                                   "iso_a3_297x420mm", "iso_a4_210x297mm", "na_letter_8.5x11in"};
constexpr const char *kDefaultMedia = "iso_a1_594x841mm";
constexpr const char *kRollSource = "main-roll";

// PAPPL deletes each printer as it takes the system down (and when one is
// deleted while it runs): at shutdown, the gate closes first, so no request
// reaches a system being freed.
void PrinterDeleted(pappl_printer_t *printer, pappl_pr_driver_data_t *) {
    if (papplSystemIsShutdown(papplPrinterGetSystem(printer))) TheApp().StopGate();
}

void SetResolutions(pappl_pr_driver_data_t *d) {
    d->num_resolution = 0;
    for (const Resolution &r : kResolutions) {
        d->x_resolution[d->num_resolution] = r.x;
        d->y_resolution[d->num_resolution] = r.y;
        ++d->num_resolution;
    }
    d->x_default = kDefaultResolution.x;
    d->y_default = kDefaultResolution.y;
}

// The IPP media types of the media settings, the default's first (a client
// that names none prints on it).
std::vector<std::string> SettingMediaTypes() {
    std::vector<std::string> types;
    frontend::MediaSetting fallback;
    std::string ignored;
    if (frontend::LoadMediaSetting(frontend::kDefaultMedia, &fallback, &ignored) && !fallback.media_type.empty())
        types.push_back(fallback.media_type);
    for (const frontend::MediaSetting &s : frontend::ListMediaSettings())
        if (!s.media_type.empty() && std::find(types.begin(), types.end(), s.media_type) == types.end())
            types.push_back(s.media_type);
    return types;
}

// Media names must outlive the printer: kept in static storage built once.
void SetMedia(pappl_pr_driver_data_t *d) {
    static char roll_min[64], roll_max[64];
    static bool made = false;
    if (!made) {
        std::snprintf(roll_min, sizeof roll_min, "roll_min_%dx%dmm", kRollMinWidthMm, kRollMinLengthMm);
        std::snprintf(roll_max, sizeof roll_max, "roll_max_%dx%dmm", RollMaxWidthMm(), kRollMaxLengthMm);
        made = true;
    }
    d->num_media = 0;
    for (const char *name : kNamedMedia) d->media[d->num_media++] = name;
    d->media[d->num_media++] = roll_min;
    d->media[d->num_media++] = roll_max;
    d->borderless = true;
    d->left_right = 0;
    d->bottom_top = 0;
    d->num_source = 1;
    d->source[0] = kRollSource;
    // A media type for each media setting that stands for one (names kept
    // for as long as the printers).
    static const std::vector<std::string> types = SettingMediaTypes();
    d->num_type = 0;
    for (const std::string &type : types)
        if (d->num_type < PAPPL_MAX_TYPE) d->type[d->num_type++] = type.c_str();
    if (d->num_type == 0) d->type[d->num_type++] = "stationery";
    pappl_media_col_t &ready = d->media_ready[0];
    std::snprintf(ready.size_name, sizeof ready.size_name, "%s", kDefaultMedia);
    if (pwg_media_t *pwg = pwgMediaForPWG(kDefaultMedia)) {
        ready.size_width = pwg->width;
        ready.size_length = pwg->length;
    }
    std::snprintf(ready.source, sizeof ready.source, "%s", kRollSource);
    std::snprintf(ready.type, sizeof ready.type, "%s", d->type[0]);
    d->media_default = ready;
}

}  // namespace

pappl_pr_driver_t *Drivers() { return kDrivers; }
int DriverCount() { return static_cast<int>(sizeof kDrivers / sizeof kDrivers[0]); }

int RollMaxWidthMm() {
    double mm = 1e9;
    for (const Resolution &r : kResolutions) mm = std::min(mm, frontend::MaxRasterWidth(r.x) * 25.4 / r.x);
    return static_cast<int>(mm);
}

bool IsBlackOnly(pappl_printer_t *printer) {
    const char *name = papplPrinterGetDriverName(printer);
    return name && std::strcmp(name, kDrivers[kBlack].name) == 0;
}

int RollMaxLengthMm() { return kRollMaxLengthMm; }

bool DriverCallback(pappl_system_t *, const char *driver_name, const char *device_uri, const char *,
                    pappl_pr_driver_data_t *d, ipp_t **attrs, void *) {
    if (!NamesBoard(device_uri)) return false;  // PAPPL then refuses the printer
    const bool black = std::strcmp(driver_name, kDrivers[kBlack].name) == 0;
    if (!black && std::strcmp(driver_name, kDrivers[kCmyk].name) != 0) return false;
    SetRasterCallbacks(d, black);
    std::snprintf(d->make_and_model, sizeof d->make_and_model, "%s",
                  black ? "swathlink wide-format (black)" : "swathlink wide-format (CMYK)");
    d->format = kPrivateRasterType;
    d->ppm = 1;
    d->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO | PAPPL_KIND_POSTCARD;
    d->quality_default = IPP_QUALITY_NORMAL;
    d->scaling_default = PAPPL_SCALING_AUTO;
    d->sides_supported = PAPPL_SIDES_ONE_SIDED;
    d->sides_default = PAPPL_SIDES_ONE_SIDED;
    if (black) {
        d->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
        d->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
        d->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    } else {
        d->ppm_color = 1;
        d->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8 |
                          PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_CMYK_8;
        d->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
        d->color_default = PAPPL_COLOR_MODE_COLOR;
    }
    SetResolutions(d);
    SetMedia(d);
    SetConformanceDefaults(d);
    d->delete_cb = PrinterDeleted;
    *attrs = ExtraPrinterAttributes();
    return true;
}

const char *AutoAdd(const char *, const char *, const char *, void *) { return nullptr; }

}  // namespace printerapp
