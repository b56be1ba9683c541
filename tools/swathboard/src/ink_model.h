// The ink model: how much light a cell of the sheet sends back, from the
// drop levels of the four inks printed on it.
//
// Light is reckoned in three bands, the linear red, green and blue of sRGB,
// as a share of what a perfect white diffuser would send back (1 in each
// band is the illuminant's white). No finer wavelengths are modelled: an
// ink is three transmittances, the paper three reflectances.
//
//   - A drop spreads on the paper to a spot whose area grows as its volume
//     to the power 2/3. The head fires 4, 8 and 12 pl drops for levels 1, 2
//     and 3, and a 12 pl drop just fills its cell, so a level covers
//     a = (volume / 12 pl)^(2/3) of its cell: 0.481, 0.763 and 1. Ink stays
//     in its own cell (what a large drop would spill over the edge lands on
//     ink already there in a solid, which is why solids saturate).
//   - Each ink's spot lies anywhere in the cell, independently of the other
//     inks' spots, so the four coverages overlap at random (Demichel) and
//     the light through ink layers multiplies (subtractive mixing). Both
//     together make a cell's ink pass t = 1 - a (1 - T) of the light in each
//     band, T the ink's transmittance (down and back up through the layer).
//   - A thin share s of the light is sent back by the surface before it
//     reaches any ink; the rest goes down to the paper and back through
//     every ink: R = s + (P - s) * t_K * t_C * t_M * t_Y, P the paper.
//   - A patch (any area larger than a cell) sends back the mean of its
//     cells' light (Murray-Davies across cells): density is then not linear
//     in the share of cells inked, nor in drop volume.
//   - The sheet holds a cell's light at the nearest 8-bit sRGB code
//     (sheet_png.cpp), so a full-size picture carries it exactly; that moves
//     no colour by more than 0.7 CIE76 units from the formula's.
#pragma once

#include <array>
#include <cstdint>

namespace swathboard {

using BandLight = std::array<double, 3>;  // linear sRGB red, green, blue

// Share of a cell that one drop of `level` (0..3) covers.
double DropCoverage(unsigned level);

// Light sent back by a cell whose inks stand at the packed levels of
// sheet_png.h (K, C, M, Y).
BandLight CellLight(std::uint8_t packed);

}  // namespace swathboard
