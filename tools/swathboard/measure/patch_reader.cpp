/*
 * Measures the mean light of each chart patch on a scanned sheet PNG. MeasurePatches opens the
 * file with libpng, sets it to deliver 8-bit RGB rows, and reads the resolution for millimetre
 * layouts through Scale. Windows then turns the Layout into a pixel rectangle inside each patch's
 * margin, rejecting patches outside the sheet. Rows are read once, top to bottom; each row adds
 * its linear light, looked up in a shared table, to the sums of every window that covers it. Each
 * sum is then divided by its window's pixel count.
 */
#include "patch_reader.h"

#include <png.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>

namespace swathmeasure {

namespace {

// The pixels whose centres lie in [from, to): first and one past the last.
struct Span {
    // Half-open: end is one past the last pixel, so end minus first is the count.
    long first = 0, end = 0;
};

// A pixel n has its centre at n + 0.5. For [2.3, 7.7): ceil(1.8) = 2 and ceil(7.2) = 8, so pixels
// 2 to 7, whose centres 2.5 to 7.5 all fall inside.
Span Centred(double from, double to) {
    return {static_cast<long>(std::ceil(from - 0.5)), static_cast<long>(std::ceil(to - 0.5))};
}

struct Window {
    Span columns, rows;
};

// The measured middle of each patch, in pixels.
bool Windows(const Layout &l, std::size_t count, double px_per_x, double px_per_y, long width, long height,
             std::vector<Window> *out, std::string *error) {
    for (std::size_t i = 0; i < count; ++i) {
        // Patch i sits at column i % columns and row i / columns. With 4 columns, patch 5
        // (0-based) is row 1, column 1.
        const double x = (l.origin_x + double(i % l.columns) * l.pitch_x) * px_per_x;
        const double y = (l.origin_y + double(i / l.columns) * l.pitch_y) * px_per_y;
        const double w = l.width * px_per_x, h = l.height * px_per_y;
        const std::string which = "patch " + std::to_string(i + 1) + " (row " + std::to_string(i / l.columns + 1) +
                                  ", column " + std::to_string(i % l.columns + 1) + ")";
        // The 1e-6 tolerance lets a patch that ends exactly on the sheet's edge pass despite
        // rounding in the scale products.
        if (x < 0 || y < 0 || x + w > double(width) + 1e-6 || y + h > double(height) + 1e-6) {
            *error = which + " reaches beyond the sheet (" + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels)";
            return false;
        }
        // The margin is cut from both sides. A 10-pixel patch at x = 0 with margin 0.2 spans [2,
        // 8), which is pixels 2 to 7.
        const Window win = {Centred(x + l.margin * w, x + (1 - l.margin) * w),
                            Centred(y + l.margin * h, y + (1 - l.margin) * h)};
        // A tiny patch or a large margin can leave a span with no pixel centre; refusing it here
        // keeps the later division by the count above zero.
        if (win.columns.end <= win.columns.first || win.rows.end <= win.rows.first) {
            *error = which + " leaves no pixel to measure inside its margin";
            return false;
        }
        out->push_back(win);
    }
    return true;
}

// Owns the file and the libpng structures; the destructor releases them on every return, including
// after a longjmp back to setjmp.
struct Reader {
    std::FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() {
        png_destroy_read_struct(&png, &info, nullptr);
        if (file) std::fclose(file);
    }
};

// Installed as libpng's error handler: it keeps libpng's message in the string passed as the error
// pointer, then jumps back to the setjmp in MeasurePatches.
[[noreturn]] void RaiseError(png_structp png, png_const_charp message) {
    auto *why = static_cast<std::string *>(png_get_error_ptr(png));
    if (why) *why = message;
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Pixels per unit of the layout across and down: 1 for pixels, the pHYs
// chunk's resolution for millimetres.
bool Scale(const Reader &r, const Layout &l, const std::string &path, double *x, double *y, std::string *error) {
    // The comma expression sets both scales to 1 and returns true.
    if (l.in_pixels) return *x = *y = 1, true;
    png_uint_32 per_x = 0, per_y = 0;
    int unit = 0;
    // pHYs is in pixels per metre, so dividing by 1000 gives pixels per millimetre: 11811 per
    // metre becomes 11.811 per millimetre. An unspecified unit or a zero resolution cannot give
    // millimetres.
    if (!png_get_pHYs(r.png, r.info, &per_x, &per_y, &unit) || unit != PNG_RESOLUTION_METER || !per_x || !per_y) {
        *error = path + " does not say its resolution; give the layout in pixels (--units px)";
        return false;
    }
    *x = per_x / 1000.0;
    *y = per_y / 1000.0;
    return true;
}

// The light of each code, worked out once: a chart has millions of pixels.
const std::array<double, 256> &CodeLights() {
    // Built once on first use, thread-safely, as a function-local static.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (unsigned code = 0; code < 256; ++code) t[code] = SrgbLight(code);
        return t;
    }();
    return table;
}

}  // namespace

bool MeasurePatches(const std::string &png_path, const Layout &layout, std::size_t count, std::vector<Rgb> *means,
                    std::string *error) {
    Reader r;
    std::string why;
    r.file = std::fopen(png_path.c_str(), "rb");
    if (!r.file) return *error = "cannot read " + png_path, false;
    // `why` is handed to libpng as its error pointer, so RaiseError fills it with the reason.
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &why, RaiseError, IgnoreWarning);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.info) return *error = "cannot read " + png_path + ": out of memory", false;
    std::vector<Window> windows;
    // sums, windows and row are declared before setjmp, so they exist and are destroyed normally
    // when a libpng error jumps back.
    std::vector<std::array<double, 3>> sums(count);
    std::vector<png_byte> row;
    // setjmp returns 0 now; a libpng error in any later png call returns here with a nonzero
    // value.
    if (setjmp(png_jmpbuf(r.png))) return *error = png_path + " is not a readable PNG: " + why, false;
    png_init_io(r.png, r.file);
    png_read_info(r.png, r.info);
    // Whatever the picture's format, rows come as 8-bit RGB.
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    png_set_strip_alpha(r.png);
    png_set_gray_to_rgb(r.png);
    // Width and rowbytes must be read after this call so that they reflect the transforms.
    png_read_update_info(r.png, r.info);
    const long width = png_get_image_width(r.png, r.info), height = png_get_image_height(r.png, r.info);
    double per_x = 1, per_y = 1;
    if (!Scale(r, layout, png_path, &per_x, &per_y, error)) return false;
    if (!Windows(layout, count, per_x, per_y, width, height, &windows, error)) return false;
    // png_read_row on an interlaced file would deliver partial passes, so each sheet row would not
    // arrive once in order.
    if (png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE)
        return *error = png_path + " is interlaced; the sheet's pictures never are", false;
    row.resize(png_get_rowbytes(r.png, r.info));
    const std::array<double, 256> &light = CodeLights();
    // Every row is read, even past the last window, so libpng consumes the whole image data.
    for (long y = 0; y < height; ++y) {
        png_read_row(r.png, row.data(), nullptr);
        for (std::size_t i = 0; i < count; ++i) {
            const Window &w = windows[i];
            // Windows were checked to lie inside the picture, so the x loop below stays within the
            // row.
            if (y < w.rows.first || y >= w.rows.end) continue;
            for (long x = w.columns.first; x < w.columns.end; ++x)
                for (std::size_t c = 0; c < 3; ++c) sums[i][c] += light[row[std::size_t(x) * 3 + c]];
        }
    }
    means->assign(count, {});
    for (std::size_t i = 0; i < count; ++i) {
        // n is at least 1, because Windows rejected empty spans.
        const double n = double(windows[i].columns.end - windows[i].columns.first) *
                         double(windows[i].rows.end - windows[i].rows.first);
        for (std::size_t c = 0; c < 3; ++c) (*means)[i][c] = sums[i][c] / n;
    }
    return true;
}

}  // namespace swathmeasure
