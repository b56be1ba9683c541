// Damaged and short image files: the readers end them with a sentence at
// the first row they cannot give, never with grey or made-up rows.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pages.h"

namespace frontend {
namespace {

constexpr uint32_t kSide = 256;

// A fixed-seed linear congruential generator whose top state byte gives each sample, so the noise
// is the same on every run.
std::vector<uint8_t> Noise() {
    std::vector<uint8_t> rgb(size_t(kSide) * kSide * 3);
    uint32_t x = 12345;
    for (uint8_t &v : rgb) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return rgb;
}

// An RGB JPEG made with the library's default settings, written to a buffer the library allocates;
// the buffer is copied into a string and then freed.
std::string JpegBytes() {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = c.image_height = kSide;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    const std::vector<uint8_t> rgb = Noise();
    while (c.next_scanline < kSide) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(c.next_scanline) * kSide * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::string bytes(reinterpret_cast<char *>(out), size);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
}

// libpng's simplified API: the first call, with a null buffer, reports the size, the second writes
// the file, and the resize keeps only the bytes actually written.
std::string PngBytes() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = kSide;
    image.format = PNG_FORMAT_RGB;
    const std::vector<uint8_t> rgb = Noise();
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr);
    bytes.resize(size);
    return bytes;
}

// The error that ended `path`'s rows ("" when all were read).
std::string ReadAll(const std::string &path) {
    std::string error;
    // Opens the file with default options and reads only its first page.
    std::unique_ptr<Document> doc = OpenDocument(path, DocumentOptions{}, &error);
    if (!doc) return error;
    std::unique_ptr<PageReader> page = doc->NextPage(&error);
    if (!page) return error;
    std::vector<uint16_t> row(size_t(page->Info().width) * page->Info().Channels());
    for (uint32_t y = 0; y < page->Info().height; ++y)
        if (!page->ReadRow(row.data(), &error)) return error;
    return "";
}

TEST(DamagedFiles, EndWithTheReasonAtTheFirstRowLost) {
    const std::string jpeg = JpegBytes(), png = PngBytes();
    std::string garbled = jpeg;
    // Markers and text are written over bytes in the middle of the compressed scan.
    garbled.replace(jpeg.size() / 2, 16, "\xFF\x01garbage\xFF\xD0garb");
    // The header, then noise where the scan was: it decodes to rows of
    // noise, and the file never reaches its end marker.
    const size_t sos = jpeg.find("\xFF\xDA");
    // The header ends after the start-of-scan segment: its marker's offset, plus 2 for the marker,
    // plus the big-endian segment length, which counts its own two bytes. For a marker at 600 with
    // a length of 12, the header is 614 bytes.
    const std::string header = jpeg.substr(0, sos + 2 + ((uint8_t(jpeg[sos + 2]) << 8) | uint8_t(jpeg[sos + 3])));
    std::string noise = header;
    uint32_t x = 777;
    // 20000 pseudo-random bytes stand where the scan was.
    for (int i = 0; i < 20000; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const std::string png_crc = [&] {  // the image data's check broken
        std::string bytes = png;
        // Flips a byte of the first image data chunk's data, so the chunk's CRC no longer matches.
        bytes[bytes.find("IDAT") + 8] ^= 0x55;
        return bytes;
    }();
    const struct {
        const char *name;
        std::string bytes;
        const char *reason;  // empty: reads whole
    } cases[] = {
        {"whole JPEG", jpeg, ""},
        {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2), "damaged or truncated JPEG"},
        {"JPEG with garbage in its scan", garbled, "damaged or truncated JPEG"},
        {"JPEG with noise after its header", noise, "damaged or truncated JPEG (Corrupt JPEG data"},
        {"JPEG header alone", header, "damaged or truncated JPEG (Premature end of JPEG file)"},
        {"whole PNG", png, ""},
        {"PNG cut in half", png.substr(0, png.size() / 2), "damaged or truncated PNG"},
        {"PNG with damaged image data", png_crc, "damaged or truncated PNG"},
    };
    // The process id in the name keeps concurrent runs from writing to the same file.
    const std::string path = std::filesystem::temp_directory_path() / ("damaged-" + std::to_string(getpid()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary) << c.bytes;
        const std::string why = ReadAll(path);
        // An empty reason means every row must be read without an error.
        if (*c.reason == '\0')
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // The file is removed once, after the last case.
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace frontend
