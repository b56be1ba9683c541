// Reads a chart's patches off a scan of the printed chart, for users
// without an instrument.
//
// The chart is found by its black frame (patch_chart.h): the frame's four
// outer corners are the dark pixels farthest out along the diagonals, which
// holds for any resolution, any blank margin around the chart and a chart
// turned by a few degrees. The corners place the grid; each patch's colour
// is the mean light of its middle (a fifth of it left out at every side, so
// that neither a neighbour nor the scanner's blur reaches it), taken as
// sRGB, which a scanner gives without a profile of its own, to L*a*b* D50.
#pragma once

#include <string>
#include <vector>

#include "patch_chart.h"
#include "tone_response.h"

namespace calibrate {

// The L*a*b* of each of `patches` patches laid out as `layout` (its
// millimetres; the scan's resolution does not matter). False, with one
// sentence in *error, when the file cannot be read or no frame is found.
bool ReadChartScan(const std::string &path, const ChartLayout &layout, size_t patches, std::vector<Lab> *labs,
                   std::string *error);

}  // namespace calibrate
