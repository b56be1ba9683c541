// A PNG or JPEG on the job's page, as the front end reads it: scaled to the
// page (or at its own size), centred, white around, one row at a time.
// PAPPL's own image loaders are not used: they hold the whole image in a
// buffer sized in 32 bits and loop on a damaged PNG.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <pappl/pappl.h>

#include "pages.h"

namespace printerapp {

// The page an image is placed on, in dots.
struct ImagePlacement {
    uint32_t page_width = 0, page_height = 0;
    uint32_t xdpi = 0, ydpi = 0;
    pappl_scaling_t scaling = PAPPL_SCALING_AUTO;
};

// The most pixels an image may have: a larger one takes minutes to read
// for one page. Checked from its header, before its data is read.
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 30;

// Whether `image` may be read (the reason in *why when not).
bool ImageWithinLimits(const frontend::PageInfo &image, std::string *why);

// `image` (owned) on a page of `placement`'s size.
std::unique_ptr<frontend::PageReader> PlaceImage(std::unique_ptr<frontend::PageReader> image,
                                                 const ImagePlacement &placement);

}  // namespace printerapp
