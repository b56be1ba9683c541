// Reading patches off a sheet as a strip reader does: the mean light of the
// middle of each patch, so that the patch's edges (where the screen meets
// the paper or the next patch) and a misplaced chart do not count.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lab.h"

namespace swathmeasure {

// Where the patches lie: row after row, `columns` to a row, each
// `width` x `height` with its top left corner at origin + (column * pitch_x,
// row * pitch_y). In millimetres on the sheet (read through the picture's
// resolution), or in picture pixels.
struct Layout {
    double origin_x = 0, origin_y = 0;
    double width = 0, height = 0;
    double pitch_x = 0, pitch_y = 0;
    unsigned columns = 0;
    bool in_pixels = false;
    double margin = 0.2;  // share of the patch left out at each side
};

// The mean light of `count` patches of the sheet `png_path`. False with a
// sentence in *error when the picture cannot be read, a patch reaches
// outside it, or a patch's middle holds no pixel.
bool MeasurePatches(const std::string &png_path, const Layout &layout, std::size_t count, std::vector<Rgb> *means,
                    std::string *error);

}  // namespace swathmeasure
