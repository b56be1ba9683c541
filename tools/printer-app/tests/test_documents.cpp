/*
 * Writes the inputs the printer-app tests print and compare: one fixed colour pattern, saved as
 * PNG, JPEG, PWG raster or CMYK TIFF with the resolution it was made at, plus a one-page PDF of
 * coloured blocks. PwgHeader builds the page header that both PWG writers share. ReadPng brings a
 * sheet back as RGBA so two sheets can be compared sample by sample. The file helpers (Bytes,
 * Save, CutFile, PatchFile) and the header-only PNG and JPEG writers make short or altered files
 * for the tests that need them.
 */
#include "test_documents.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace printerapp::test {

// Samples are interleaved row by row, `channels` bytes per pixel, so the buffer holds width *
// height * channels bytes, which is the layout every writer below expects.
std::vector<uint8_t> Pattern(uint32_t width, uint32_t height, int channels) {
    std::vector<uint8_t> p(size_t(width) * height * channels);
    size_t i = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // Channel 0 mixes x and y, channel 1 follows y only, channel 2 follows the
                // diagonal and any fourth channel steps every 16 pixels; each value keeps its low
                // 8 bits, so at x = 70, y = 0 channel 0 is 350, stored as 94.
                const uint32_t v = c == 0   ? x * 5 + y
                                   : c == 1 ? y * 7
                                   : c == 2 ? (x + y) * 3
                                            : (x / 16 + y / 16) * 40;
                // 64-pixel blocks whose block-column plus block-row is a multiple of 5 are
                // inverted, so the block at the origin starts at 255 where its neighbours start
                // near 0.
                p[i++] = static_cast<uint8_t>(((x / 64 + y / 64) % 5 == 0) ? 255 - (v & 0xFF) : v);
            }
    return p;
}

void WritePng(const std::string &path, uint32_t width, uint32_t height, int dpi,
              const std::vector<uint8_t> &rgb) {
    FILE *f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // pHYs stores pixels per metre; 360 dpi / 0.0254 is 14173.2, rounded to 14173.
    const png_uint_32 per_metre = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
    png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgb[size_t(y) * width * 3]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void WriteJpeg(const std::string &path, uint32_t width, uint32_t height, int dpi,
               const std::vector<uint8_t> &rgb) {
    FILE *f = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // JFIF density is 16 bits, so `dpi` must fit in that range.
    c.density_unit = 1;  // dots per inch
    c.X_density = c.Y_density = static_cast<UINT16>(dpi);
    // Quality 90 is lossy, which is why the tests give swathprint the same JPEG file rather than
    // the source pattern.
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(c.next_scanline) * width * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

namespace {

// Writes `v` big-endian, most significant byte first, at bytes at..at+3.
void Put32(std::vector<uint8_t> *b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

// PWG raster: "RaS2", then per page a 1796-byte big-endian header and the
// lines, each a repeat count and runs of literal pixels.
namespace {

// The page header of a PWG raster stream, after its "RaS2".
std::vector<uint8_t> PwgHeader(uint32_t width, uint32_t height, int xdpi, int ydpi, int channels) {
    // ColorSpace codes of the header: sRGB, CMYK and sGray, chosen from the channel count.
    constexpr uint32_t kSrgb = 19, kCmyk = 6, kSgray = 18;
    std::vector<uint8_t> h(1796, 0);
    const char media_class[] = "PwgRaster";
    // Only the nine letters are copied; the rest of the field stays zero, which ends the string.
    std::copy(media_class, media_class + 9, h.begin());
    Put32(&h, 276, xdpi);
    Put32(&h, 280, ydpi);
    Put32(&h, 340, 1);                                    // NumCopies
    // Size in points at 72 per inch: 1440 pixels at 360 dpi give 288 points.
    Put32(&h, 352, uint32_t(width * 72.0 / xdpi + 0.5));  // PageSize in points
    Put32(&h, 356, uint32_t(height * 72.0 / ydpi + 0.5));
    Put32(&h, 372, width);
    Put32(&h, 376, height);
    // 8 bits per colour, so BitsPerPixel is 8 * channels and BytesPerLine is width * channels.
    Put32(&h, 384, 8);
    Put32(&h, 388, 8 * channels);
    Put32(&h, 392, width * channels);
    Put32(&h, 400, channels == 3 ? kSrgb : channels == 4 ? kCmyk : kSgray);
    Put32(&h, 420, channels);  // NumColors
    Put32(&h, 452, 1);         // TotalPageCount
    return h;
}

}  // namespace

void WritePwgRaster(const std::string &path, uint32_t width, uint32_t height, int xdpi, int ydpi,
                    int channels, const std::vector<uint8_t> &samples) {
    const std::vector<uint8_t> h = PwgHeader(width, height, xdpi, ydpi, channels);
    std::ofstream out(path, std::ios::binary);
    out.write("RaS2", 4);
    out.write(reinterpret_cast<const char *>(h.data()), h.size());
    for (uint32_t y = 0; y < height; ++y) {
        // The leading 0 is the line's repeat count: the line is used once.
        std::vector<uint8_t> line{0};
        for (uint32_t x = 0; x < width;) {
            const uint32_t n = std::min<uint32_t>(128, width - x);
            // A byte of 257 - n starts a run of n literal pixels, so 128 gives 129; a single pixel
            // is coded 0, a one-pixel repeat, which yields the same line. A 1440-pixel line is 11
            // runs of 128 and one of 32, coded 225.
            line.push_back(static_cast<uint8_t>(n == 1 ? 0 : 257 - n));
            const uint8_t *from = &samples[(size_t(y) * width + x) * channels];
            line.insert(line.end(), from, from + size_t(n) * channels);
            x += n;
        }
        out.write(reinterpret_cast<const char *>(line.data()), line.size());
    }
}

void WriteCmykTiff(const std::string &path, uint32_t width, uint32_t height, int dpi,
                   const std::vector<uint8_t> &cmyk) {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Rows per strip only affects how the file is stored, not the pixels.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(dpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(dpi));
    for (uint32_t y = 0; y < height; ++y)
        TIFFWriteScanline(t, const_cast<uint8_t *>(&cmyk[size_t(y) * width * 4]), y, 0);
    TIFFClose(t);
}

// Draws in PDF points, 72 per inch: for 4 x 2 inches, w = 288 and h = 144. A red left third, a
// blue middle third, yellow over the lower half of the right third, and a black block above it.
void WritePdf(const std::string &path, double width_in, double height_in) {
    const double w = width_in * 72, h = height_in * 72;
    std::ostringstream content;
    content << "1 0 0 rg 0 0 " << w / 3 << " " << h << " re f\n"
            << "0 0.6 1 rg " << w / 3 << " 0 " << w / 3 << " " << h << " re f\n"
            << "1 1 0 rg " << 2 * w / 3 << " 0 " << w / 3 << " " << h / 2 << " re f\n"
            << "0 g " << 2 * w / 3 << " " << h / 2 << " " << w / 6 << " " << h / 4 << " re f\n";
    WritePdfPage(path, width_in, height_in, content.str());
}

void WritePdfPage(const std::string &path, double width_in, double height_in, const std::string &stream) {
    const double w = width_in * 72, h = height_in * 72;
    // Objects are numbered from 1 in this order, and the references "2 0 R", "3 0 R" and "4 0 R"
    // depend on that order.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
            "] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The byte offset of each object, recorded before it is appended, is what its xref entry
        // points to.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // Entry 0 is the required free entry; each entry is exactly 20 bytes, as the fixed-width
    // format gives.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << pdf;
}

// The simplified libpng API turns any PNG into packed 8-bit RGBA, 4 bytes per pixel with stride 0;
// it returns false if the file cannot be opened or decoded.
bool ReadPng(const std::string &path, uint32_t *width, uint32_t *height, std::vector<uint8_t> *rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    rgba->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) return false;
    *width = image.width;
    *height = image.height;
    return true;
}

// Writes one grey channel, all white. Lines go out in records of 256, so the line count written is
// `height` rounded up to a multiple of 256.
void WriteBlankGreyPwgRaster(const std::string &path, uint32_t width, uint32_t height, int dpi) {
    const std::vector<uint8_t> h = PwgHeader(width, height, dpi, dpi, 1);
    std::ofstream out(path, std::ios::binary);
    out.write("RaS2", 4);
    out.write(reinterpret_cast<const char *>(h.data()), h.size());
    // Each record: 256 lines of white runs of up to 128 pixels.
    std::vector<uint8_t> record{255};
    for (uint32_t x = 0; x < width;) {
        const uint32_t n = std::min<uint32_t>(128, width - x);
        record.push_back(static_cast<uint8_t>(n - 1));
        record.push_back(255);
        x += n;
    }
    for (uint32_t y = 0; y < height; y += 256)
        out.write(reinterpret_cast<const char *>(record.data()), record.size());
}

namespace {

// A file that cannot be opened reads as an empty string.
std::string Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Save(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The high byte comes first; the value is cut to 16 bits.
std::string Big16(uint32_t v) { return {char(v >> 8), char(v)}; }
std::string Big32(uint32_t v) { return Big16(v >> 16) + Big16(v & 0xFFFF); }

}  // namespace

// substr stops at the end of the file, so a `bytes` past its size copies the whole file.
void CutFile(const std::string &from, const std::string &to, size_t bytes) {
    Save(to, Bytes(from).substr(0, bytes));
}

// `at` must lie within the file, or replace throws; bytes past its end lengthen it.
void PatchFile(const std::string &path, size_t at, const std::string &bytes) {
    std::string all = Bytes(path);
    all.replace(at, bytes.size(), bytes);
    Save(path, all);
}

void WritePngHeader(const std::string &path, uint32_t width, uint32_t height) {
    // IHDR data: bit depth 8, colour type 2 (RGB), then compression, filter and interlace all 0.
    const std::string ihdr = "IHDR" + Big32(width) + Big32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    // The chunk CRC covers the type and the data, not the length field.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(ihdr.data()), static_cast<uInt>(ihdr.size())));
    // The start of a data chunk: a reader stops at it once the header is read.
    Save(path, "\x89PNG\r\n\x1a\n" + Big32(13) + ihdr + Big32(crc) + Big32(64) + "IDAT" + "\x78\x9c");
}

// Encodes a real 16 x 16 JPEG and then overwrites its size: the baseline SOF marker, its 2-byte
// length and 1-byte precision come first, so the height and width start 5 bytes after the marker.
// The file is cut just after the SOS segment, where the scan data would begin.
void WriteJpegHeader(const std::string &path, uint32_t width, uint32_t height) {
    WriteJpeg(path, 16, 16, 72, Pattern(16, 16, 3));
    std::string all = Bytes(path);
    const size_t sof = all.find("\xFF\xC0");
    all.replace(sof + 5, 4, Big16(height) + Big16(width));
    const size_t sos = all.find("\xFF\xDA");
    const size_t sos_length = (uint8_t(all[sos + 2]) << 8) | uint8_t(all[sos + 3]);
    Save(path, all.substr(0, sos + 2 + sos_length));
}

}  // namespace printerapp::test
