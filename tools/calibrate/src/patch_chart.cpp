/*
 * Draws a patch chart as a 16-bit CMYK TIFF, writes the matching CGATS target (.ti1), reads
 * patches back from such a target, and formats the layout as arguments for a measuring tool. Px
 * turns the layout's millimetres into pixels at layout.dpi. PatchSide, PatchCorner, FrameOutline,
 * ChartWidth and ChartHeight derive all positions from the same layout fields, and FillRow builds
 * each scanline from them. WedgePatches makes one ramp per ink, in ink order. The TIFF is written
 * one row at a time, so only one row is held in memory.
 */
#include "patch_chart.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "cgats.h"

namespace calibrate {

namespace {

constexpr double kMmPerInch = 25.4;

uint32_t Px(const ChartLayout &layout, double mm) {
    // Rounded to the nearest pixel: at 720 dpi, 6 mm is 170.08, so 170.
    return static_cast<uint32_t>(std::lround(mm * layout.dpi / kMmPerInch));
}

uint16_t Sample(double percent) {
    // Clamped to 0..100 and scaled to 16 bits, so 50% gives 32767.5, which lround turns into
    // 32768.
    return static_cast<uint16_t>(std::lround(std::clamp(percent, 0.0, 100.0) / 100 * 65535));
}

// Black from x0 to x1 (excluded) of the row.
void Black(uint32_t x0, uint32_t x1, std::vector<uint16_t> *row) {
    // Sets only the fourth sample, K, of each pixel, leaving C, M and Y as they were.
    for (uint32_t x = x0; x < x1; ++x) (*row)[size_t(x) * 4 + 3] = 65535;
}

// What the frame puts in row `y`: its top or bottom edge, or its two sides.
void FrameRow(const std::vector<CmykPercent> &patches, const ChartLayout &layout, uint32_t y,
              std::vector<uint16_t> *row) {
    const auto [left, top, right, bottom] = FrameOutline(layout, patches.size());
    const uint32_t x0 = Px(layout, left), x1 = Px(layout, right), y0 = Px(layout, top), y1 = Px(layout, bottom);
    const uint32_t width = Px(layout, layout.frame_mm);
    // Rows above or below the outline get nothing from the frame.
    if (y < y0 || y >= y1) return;
    // Within one frame width of the top or bottom, the whole span from x0 to x1 is black; other
    // rows get only the two sides.
    if (y < y0 + width || y >= y1 - width) return Black(x0, x1, row);
    Black(x0, x0 + width, row);
    Black(x1 - width, x1, row);
}

// The image row `y`: paper, the frame and the patches the row crosses.
void FillRow(const std::vector<CmykPercent> &patches, const ChartLayout &layout, uint32_t y,
             std::vector<uint16_t> *row) {
    // Zero in every channel is bare paper. The frame is drawn first, and patches overwrite it
    // wherever they meet.
    std::fill(row->begin(), row->end(), 0);
    FrameRow(patches, layout, y, row);
    const uint32_t side = PatchSide(layout);
    for (size_t i = 0; i < patches.size(); ++i) {
        const auto [x0, y0] = PatchCorner(layout, i);
        if (y < y0 || y >= y0 + side) continue;
        for (uint32_t x = x0; x < x0 + side; ++x)
            for (size_t c = 0; c < 4; ++c) (*row)[size_t(x) * 4 + c] = Sample(patches[i][c]);
    }
}

}  // namespace

std::vector<CmykPercent> WedgePatches(uint32_t steps) {
    std::vector<CmykPercent> patches;
    for (size_t ink = 0; ink < 4; ++ink) {
        for (uint32_t s = 0; s < steps; ++s) {
            CmykPercent p{};
            // With 21 steps, step s is 5 * s percent, 0 to 100. Each ink's first patch is blank
            // paper.
            p[ink] = 100.0 * s / (steps - 1);
            patches.push_back(p);
        }
    }
    return patches;
}

uint32_t PatchSide(const ChartLayout &layout) { return Px(layout, layout.patch_mm); }

std::array<uint32_t, 2> PatchCorner(const ChartLayout &layout, size_t i) {
    // Each corner is rounded on its own from millimetres, as the
    // measurement reads the grid: no rounding error piles up along a row.
    const double x = layout.margin_mm + layout.patch_mm * double(i % layout.columns);
    // Patches run left to right and then wrap to a new row every `columns` patches.
    const double y = layout.margin_mm + layout.patch_mm * double(i / layout.columns);
    return {Px(layout, x), Px(layout, y)};
}

std::array<double, 4> FrameOutline(const ChartLayout &layout, size_t patches) {
    // Rows are rounded up, so 85 patches in 21 columns make 5 rows.
    const double rows = double((patches + layout.columns - 1) / layout.columns);
    // The outline lies two frame widths outside the patch grid on every side. Because the frame is
    // one frame width wide, a gap of one frame width is left between it and the patches: with a 10
    // mm margin and a 1 mm frame, the frame covers 8 to 9 mm and the gap runs from 9 to 10 mm.
    const double out = layout.margin_mm - 2 * layout.frame_mm;
    return {out, out, layout.margin_mm + layout.patch_mm * layout.columns + 2 * layout.frame_mm,
            layout.margin_mm + layout.patch_mm * rows + 2 * layout.frame_mm};
}

uint32_t ChartWidth(const ChartLayout &layout) {
    // One margin on each side of the grid; the frame lies inside those margins.
    return Px(layout, 2 * layout.margin_mm + layout.patch_mm * layout.columns);
}

uint32_t ChartHeight(const ChartLayout &layout, size_t patches) {
    const size_t rows = (patches + layout.columns - 1) / layout.columns;
    // Rounded up by whole rows like FrameOutline's, so a partly filled last row still gets its
    // full height.
    return Px(layout, 2 * layout.margin_mm + layout.patch_mm * double(rows));
}

bool WriteChartTiff(const std::string &path, const std::vector<CmykPercent> &patches, const ChartLayout &layout,
                    std::string *error) {
    // The deleter closes the file on every return, including the early error returns.
    std::unique_ptr<TIFF, void (*)(TIFF *)> tif(TIFFOpen(path.c_str(), "w"), TIFFClose);
    if (!tif) return *error = "cannot write " + path, false;
    const uint32_t width = ChartWidth(layout), height = ChartHeight(layout, patches.size());
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
    // Four 16-bit samples per pixel, with separated photometric and a CMYK ink set, so 0 means no
    // ink and 65535 means full ink.
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif.get(), TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The resolution tags carry layout.dpi, so the image prints at the millimetre sizes the layout
    // gives.
    TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, static_cast<float>(layout.dpi));
    TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, static_cast<float>(layout.dpi));
    std::vector<uint16_t> row(size_t(width) * 4);
    for (uint32_t y = 0; y < height; ++y) {
        FillRow(patches, layout, y, &row);
        // Rows are written in order, from y = 0 up, into one reused row buffer.
        if (TIFFWriteScanline(tif.get(), row.data(), y, 0) < 0) return *error = "cannot write " + path, false;
    }
    if (!TIFFFlush(tif.get())) return *error = "cannot write " + path, false;
    return true;
}

bool WriteTargetFile(const std::string &path, const std::vector<CmykPercent> &patches, std::string *error) {
    std::ofstream out(path);
    // The fields are the ones ReadTargetPatches looks up, with one set per patch and sample IDs
    // counting from 1.
    out << "CTI1\n\nDESCRIPTOR \"swathlink chart\"\nORIGINATOR \"swathchart\"\n"
        << "KEYWORD \"COLOR_REP\"\nCOLOR_REP \"CMYK\"\n\n"
        << "NUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K\nEND_DATA_FORMAT\n\n"
        << "NUMBER_OF_SETS " << patches.size() << "\nBEGIN_DATA\n";
    char line[128];
    for (size_t i = 0; i < patches.size(); ++i) {
        const CmykPercent &p = patches[i];
        std::snprintf(line, sizeof line, "%zu %.4f %.4f %.4f %.4f\n", i + 1, p[0], p[1], p[2], p[3]);
        out << line;
    }
    out << "END_DATA\n";
    // Write failures, including a file that could not be opened, show up only here on flush.
    if (!out.flush()) return *error = "cannot write " + path, false;
    return true;
}

bool ReadTargetPatches(const std::string &path, std::vector<CmykPercent> *patches, std::string *error) {
    CgatsTable table;
    if (!ReadCgats(path, &table, error)) return false;
    const int columns[4] = {table.Column("CMYK_C"), table.Column("CMYK_M"), table.Column("CMYK_Y"),
                            table.Column("CMYK_K")};
    // All four ink fields are required. Other fields, such as SAMPLE_ID, are ignored.
    for (int c : columns)
        if (c < 0) return *error = path + " has no CMYK_C, CMYK_M, CMYK_Y and CMYK_K fields", false;
    patches->clear();
    for (const auto &row : table.rows) {
        CmykPercent p{};
        // strtod gives 0 for text that is not a number, so such a value reads as no ink.
        for (size_t c = 0; c < 4; ++c) p[c] = std::strtod(row[columns[c]].c_str(), nullptr);
        patches->push_back(p);
    }
    return true;
}

std::string MeasureArguments(const ChartLayout &layout) {
    char text[160];
    // %g drops trailing zeros: a 6 mm patch, 21 columns and a 10 mm margin give "--patch 6
    // --columns 21 --origin 10,10".
    std::snprintf(text, sizeof text, "--patch %g --columns %u --origin %g,%g", layout.patch_mm, layout.columns,
                  layout.margin_mm, layout.margin_mm);
    return text;
}

}  // namespace calibrate
