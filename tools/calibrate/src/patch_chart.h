// Charts of flat CMYK patches, to be printed as they are (no colour
// conversion) and measured: a step wedge per ink for linearisation, or a
// profile maker's target. The patches lie row after row on a grid that an
// instrument program is told in millimetres (MeasureArguments), so that
// the printed sheet can be read back patch by patch.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace calibrate {

// Ink of C, M, Y, K in percent, 0..100.
using CmykPercent = std::array<double, 4>;

// A black frame surrounds the grid, a frame's width away from it: a scan
// of the printed chart is found by it (see scan_reader.h). An instrument
// reading the patches never reaches it.
struct ChartLayout {
    double dpi = 720;
    double patch_mm = 6;
    double margin_mm = 4;  // from the chart's edge to the grid; the frame lies in it
    double frame_mm = 1;
    uint32_t columns = 1;
};

// `steps` patches per ink from no ink (paper white) to full, in the order
// C, M, Y, K, each ink its own row.
std::vector<CmykPercent> WedgePatches(uint32_t steps);

// The chart's size in pixels and the top left corner of patch `i`.
uint32_t ChartWidth(const ChartLayout &layout);
uint32_t ChartHeight(const ChartLayout &layout, size_t patches);
std::array<uint32_t, 2> PatchCorner(const ChartLayout &layout, size_t i);
uint32_t PatchSide(const ChartLayout &layout);

// The frame's outer edge, in millimetres from the chart's top left corner:
// left, top, right, bottom.
std::array<double, 4> FrameOutline(const ChartLayout &layout, size_t patches);

// The patches as an untagged 16-bit CMYK TIFF at the layout's resolution.
bool WriteChartTiff(const std::string &path, const std::vector<CmykPercent> &patches, const ChartLayout &layout,
                    std::string *error);

// A CMYK target file (.ti1) naming each patch and its ink, as a
// measurement program and a profile maker take it.
bool WriteTargetFile(const std::string &path, const std::vector<CmykPercent> &patches, std::string *error);

// The CMYK of each patch of a target file, in percent.
bool ReadTargetPatches(const std::string &path, std::vector<CmykPercent> *patches, std::string *error);

// The grid as swathmeasure's options: "--patch P --columns N
// --origin X,Y" (millimetres, as the patches land on the sheet).
std::string MeasureArguments(const ChartLayout &layout);

}  // namespace calibrate
