#include "image_page.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "resample.h"

namespace printerapp {

namespace {

// The image's size in dots for `placement`'s scaling.
void ScaledSize(const frontend::PageInfo &image, const ImagePlacement &p, uint32_t *width, uint32_t *height) {
    double sx, sy;
    if (p.scaling == PAPPL_SCALING_NONE) {
        // At its own resolution when it has one, a pixel a dot when not.
        sx = image.xdpi > 0 && image.ydpi > 0 ? p.xdpi / image.xdpi : 1.0;
        sy = image.xdpi > 0 && image.ydpi > 0 ? p.ydpi / image.ydpi : 1.0;
    } else {
        const double fx = double(p.page_width) / image.width, fy = double(p.page_height) / image.height;
        sx = sy = p.scaling == PAPPL_SCALING_FILL ? std::max(fx, fy) : std::min(fx, fy);
    }
    *width = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(image.width * sx)));
    *height = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(image.height * sy)));
}

// The scaled image centred on the page: rows and columns outside it are
// white, those of it outside the page are cut off.
class PlacedImage : public frontend::PageReader {
public:
    PlacedImage(std::unique_ptr<frontend::PageReader> image, const ImagePlacement &p) : image_(std::move(image)) {
        info_ = image_->Info();
        info_.width = p.page_width;
        info_.height = p.page_height;
        info_.xdpi = p.xdpi;
        info_.ydpi = p.ydpi;
        info_.bilevel = false;
        ScaledSize(image_->Info(), p, &scaled_width_, &scaled_height_);
        left_ = (int64_t(p.page_width) - scaled_width_) / 2;
        top_ = (int64_t(p.page_height) - scaled_height_) / 2;
        resampler_ = std::make_unique<frontend::Resampler>(image_.get(), scaled_width_, scaled_height_);
        scaled_.resize(size_t(scaled_width_) * info_.Channels());
    }

    bool ReadRow(uint16_t *samples, std::string *error) override {
        const uint32_t channels = info_.Channels();
        // White: full light for grey and RGB, no ink for CMYK.
        const uint16_t white = info_.model == frontend::PixelModel::kCmyk ? 0 : 65535;
        std::fill(samples, samples + size_t(info_.width) * channels, white);
        const int64_t source = int64_t(row_++) - top_;
        if (source < 0 || source >= int64_t(scaled_height_)) return true;
        // Rows cut off above the page are read past.
        while (resampler_->Row() <= uint64_t(source))
            if (!resampler_->NextRow(scaled_.data(), error)) return false;
        const int64_t from = std::max<int64_t>(0, -left_);
        const int64_t to = std::min<int64_t>(scaled_width_, int64_t(info_.width) - left_);
        if (to > from)
            std::copy(scaled_.begin() + from * channels, scaled_.begin() + to * channels,
                      samples + (left_ + from) * channels);
        return true;
    }

private:
    std::unique_ptr<frontend::PageReader> image_;
    std::unique_ptr<frontend::Resampler> resampler_;
    uint32_t scaled_width_ = 0, scaled_height_ = 0;
    int64_t left_ = 0, top_ = 0;
    uint32_t row_ = 0;
    std::vector<uint16_t> scaled_;
};

}  // namespace

bool ImageWithinLimits(const frontend::PageInfo &image, std::string *why) {
    if (uint64_t(image.width) * image.height <= kMaxImagePixels) return true;
    *why = "the image is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
           " pixels; this printer reads images of at most " + std::to_string(kMaxImagePixels) + " pixels";
    return false;
}

std::unique_ptr<frontend::PageReader> PlaceImage(std::unique_ptr<frontend::PageReader> image,
                                                 const ImagePlacement &placement) {
    return std::make_unique<PlacedImage>(std::move(image), placement);
}

}  // namespace printerapp
