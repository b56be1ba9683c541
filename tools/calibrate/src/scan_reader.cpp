#include "scan_reader.h"

#include <algorithm>
#include <cmath>

#include "image.h"

namespace calibrate {

namespace {

using Point = std::array<double, 2>;

struct Light {
    std::vector<std::array<float, 3>> rgb;  // linear, 0..1
    uint32_t width = 0, height = 0;
    float At(uint32_t x, uint32_t y, size_t c) const { return rgb[size_t(y) * width + x][c]; }
    float Luminance(uint32_t x, uint32_t y) const {
        const auto &p = rgb[size_t(y) * width + x];
        return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    }
};

float LinearOf(uint16_t code) {
    const double v = code / 65535.0;
    return float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

bool LightOf(const swathprint::Image &image, Light *light, std::string *error) {
    if (image.model == swathprint::ColorModel::kCmyk) return *error = "a scan must be RGB or grey, not CMYK", false;
    std::vector<float> table(65536);
    for (size_t i = 0; i < table.size(); ++i) table[i] = LinearOf(uint16_t(i));
    const uint32_t channels = image.Channels();
    light->width = image.width;
    light->height = image.height;
    light->rgb.resize(size_t(image.width) * image.height);
    for (size_t i = 0; i < light->rgb.size(); ++i)
        for (size_t c = 0; c < 3; ++c) light->rgb[i][c] = table[image.samples[i * channels + (channels == 3 ? c : 0)]];
    return true;
}

// The frame's outer corners: top left, top right, bottom left, bottom
// right. Dark is under a third of the brightest light (the paper or the
// scanner's lid): the frame is black, the paper around it is not.
bool FrameCorners(const Light &light, std::array<Point, 4> *corners) {
    float brightest = 0;
    for (uint32_t y = 0; y < light.height; ++y)
        for (uint32_t x = 0; x < light.width; ++x) brightest = std::max(brightest, light.Luminance(x, y));
    const float dark = brightest / 3;
    // Extremes of x + y and x - y, each kept with its pixel.
    double low_sum = 1e18, high_sum = -1e18, low_diff = 1e18, high_diff = -1e18;
    bool any = false;
    for (uint32_t y = 0; y < light.height; ++y) {
        for (uint32_t x = 0; x < light.width; ++x) {
            if (light.Luminance(x, y) >= dark) continue;
            any = true;
            const double s = double(x) + y, d = double(x) - y;
            const Point p = {double(x), double(y)};
            if (s < low_sum) low_sum = s, (*corners)[0] = p;
            if (d > high_diff) high_diff = d, (*corners)[1] = p;
            if (d < low_diff) low_diff = d, (*corners)[2] = p;
            if (s > high_sum) high_sum = s, (*corners)[3] = p;
        }
    }
    return any;
}

// Chart millimetres to scan pixels, from the frame's corners: the mean of
// the two ways each side runs, so a corner a pixel off skews nothing.
struct Placement {
    Point origin{}, across{}, down{};  // pixels at the frame's top left; per mm
    double left = 0, top = 0;
    Point At(double x_mm, double y_mm) const {
        const double u = x_mm - left, v = y_mm - top;
        return {origin[0] + u * across[0] + v * down[0], origin[1] + u * across[1] + v * down[1]};
    }
};

Placement Place(const std::array<Point, 4> &c, const std::array<double, 4> &frame) {
    const double width = frame[2] - frame[0], height = frame[3] - frame[1];
    Placement p;
    p.left = frame[0];
    p.top = frame[1];
    for (size_t i = 0; i < 2; ++i) {
        p.across[i] = ((c[1][i] - c[0][i]) + (c[3][i] - c[2][i])) / 2 / width;
        p.down[i] = ((c[2][i] - c[0][i]) + (c[3][i] - c[1][i])) / 2 / height;
        p.origin[i] = (c[0][i] + c[1][i] + c[2][i] + c[3][i]) / 4 - p.across[i] * width / 2 - p.down[i] * height / 2;
    }
    return p;
}

// The mean light of the middle of the patch at `x_mm, y_mm`, `side_mm`
// square: pixels whose centre falls within it once mapped back.
bool PatchLight(const Light &light, const Placement &place, double x_mm, double y_mm, double side_mm,
                std::array<double, 3> *mean) {
    const double inset = side_mm / 5;
    // Sample the middle on a grid fine enough to hit every pixel of it.
    const double mm_per_px = 1 / std::hypot(place.across[0], place.across[1]);
    const int n = std::max(2, int(std::ceil((side_mm - 2 * inset) / (mm_per_px / 2))));
    *mean = {};
    int count = 0;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const double u = x_mm + inset + (side_mm - 2 * inset) * (i + 0.5) / n;
            const double v = y_mm + inset + (side_mm - 2 * inset) * (j + 0.5) / n;
            const Point p = place.At(u, v);
            const long x = std::lround(p[0]), y = std::lround(p[1]);
            if (x < 0 || y < 0 || x >= long(light.width) || y >= long(light.height)) return false;
            for (size_t c = 0; c < 3; ++c) (*mean)[c] += light.At(uint32_t(x), uint32_t(y), c);
            ++count;
        }
    }
    for (double &v : *mean) v /= count;
    return true;
}

// Linear sRGB to L*a*b* D50 (sRGB's matrix to XYZ D65, Bradford to D50).
Lab LabOfLight(const std::array<double, 3> &rgb) {
    static constexpr double kM[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                                        {0.2225045, 0.7168786, 0.0606169},
                                        {0.0139322, 0.0971045, 0.7141733}};
    static constexpr double kWhite[3] = {0.9642, 1.0, 0.8249};
    double f[3];
    for (size_t r = 0; r < 3; ++r) {
        const double t = (kM[r][0] * rgb[0] + kM[r][1] * rgb[1] + kM[r][2] * rgb[2]) / kWhite[r];
        f[r] = t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    }
    return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

}  // namespace

bool ReadChartScan(const std::string &path, const ChartLayout &layout, size_t patches, std::vector<Lab> *labs,
                   std::string *error) {
    swathprint::Image image;
    Light light;
    if (!swathprint::ReadImage(path, &image, error) || !LightOf(image, &light, error)) return false;
    std::array<Point, 4> corners;
    if (!FrameCorners(light, &corners)) return *error = path + ": no chart's frame found", false;
    const Placement place = Place(corners, FrameOutline(layout, patches));
    labs->clear();
    for (size_t i = 0; i < patches; ++i) {
        const double x = layout.margin_mm + layout.patch_mm * double(i % layout.columns);
        const double y = layout.margin_mm + layout.patch_mm * double(i / layout.columns);
        std::array<double, 3> mean;
        if (!PatchLight(light, place, x, y, layout.patch_mm, &mean))
            return *error = path + ": patch " + std::to_string(i + 1) + " lies outside the scan", false;
        labs->push_back(LabOfLight(mean));
    }
    return true;
}

}  // namespace calibrate
