// Documents as users bring them, made in the test by ImageMagick and
// Ghostscript: every form of the same picture prints the same sheet (exactly
// where the file keeps every sample, closely where it does not), line art
// from PDF and EPS lands on its exact dots, and a damaged file of each kind
// ends with one message and its exit code.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "image.h"
#include "options.h"
#include "test_support.h"

namespace swathprint::test {
namespace {

const std::string kProgram = SWATHPRINT_PROGRAM;
constexpr const char *kConvert = "/usr/bin/convert";
constexpr const char *kSrgbProfile = "/usr/share/color/icc/ghostscript/srgb.icc";

// Runs a shell command in `dir`; the test fails when it does.
void Make(const TempDir &dir, const std::string &command) {
    const ProgramRun run = RunProgram("/bin/sh", {"-c", "cd '" + dir.root + "' && " + command});
    ASSERT_EQ(run.exit_code, 0) << command << "\n" << run.err;
}

Image ReadSheet(const std::string &path) {
    Image image;
    std::string error;
    EXPECT_TRUE(ReadImage(path, &image, &error)) << error;
    return image;
}

// Largest difference, over 8 x 8 blocks and channels, of the blocks' mean
// samples (0..1); 1 when the sizes differ.
double BlockDifference(const Image &a, const Image &b) {
    if (a.width != b.width || a.height != b.height || a.Channels() != b.Channels()) return 1;
    constexpr uint32_t kBlock = 8;
    double worst = 0;
    for (uint32_t by = 0; by < a.height; by += kBlock) {
        for (uint32_t bx = 0; bx < a.width; bx += kBlock) {
            for (uint32_t c = 0; c < a.Channels(); ++c) {
                double sum = 0;
                uint32_t n = 0;
                for (uint32_t y = by; y < std::min(a.height, by + kBlock); ++y)
                    for (uint32_t x = bx; x < std::min(a.width, bx + kBlock); ++x, ++n)
                        sum += double(a.At(x, y, c)) - b.At(x, y, c);
                worst = std::max(worst, std::abs(sum) / n / 65535);
            }
        }
    }
    return worst;
}

struct Box {
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;  // right, bottom: one past
};

// Where the sheet is not white.
// The paper is the colour of the sheet's top left corner, which every
// picture here leaves blank.
Box Inked(const Image &sheet) {
    Box box;
    for (uint32_t y = 0; y < sheet.height; ++y)
        for (uint32_t x = 0; x < sheet.width; ++x)
            for (uint32_t c = 0; c < sheet.Channels(); ++c)
                if (sheet.At(x, y, c) != sheet.At(0, 0, c)) {
                    box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
                }
    return box;
}

// The sheet's summary says nothing landed twice or outside the frame.
void ExpectClean(const std::string &json_path) {
    const std::string summary = ReadText(json_path);
    EXPECT_NE(summary.find("\"doubled\": 0,"), std::string::npos) << json_path << ": " << summary;
    EXPECT_NE(summary.find("\"outside\": 0,"), std::string::npos) << json_path << ": " << summary;
}

// The picture: a gradient, a disc and a bar, 120 x 80 pixels at 180 dpi.
void MakePhotos(const TempDir &dir) {
    const std::string convert = kConvert;
    Make(dir, convert +
                  " -size 120x80 gradient:red-blue -fill yellow -draw 'circle 60,40 60,15' -fill black"
                  " -draw 'rectangle 10,10 30,70' -units PixelsPerInch -density 180 photo.png");
    const char *forms[][2] = {
        {"", "photo.jpg"},
        {"-compress lzw", "photo-lzw.tif"},
        {"-define tiff:tile-geometry=32x32 -compress zip", "photo-tiled.tif"},
        {"-interlace plane", "photo-planes.tif"},
        {"-define tiff:tile-geometry=48x16 -interlace plane", "photo-tiled-planes.tif"},
        {"-depth 16", "photo16.png"},
        {"-alpha set", "photo-alpha.png"},
        {"-interlace PNG", "photo-interlaced.png"},
        {"", "PNG8:photo-palette.png"},
        {"-colorspace Gray", "photo-grey.jpg"},
        {"-colorspace CMYK", "photo-cmyk.jpg"},
        {"-colorspace CMYK", "photo-cmyk.tif"},
    };
    // The resolution is given again: a JPEG keeps it in whole dots per
    // centimetre unless told otherwise.
    const std::string density = " -units PixelsPerInch -density 180 ";
    for (const auto &form : forms) Make(dir, convert + " photo.png " + form[0] + density + form[1]);
    for (const char *name : {"photo-icc.png", "photo-icc.jpg", "photo-icc.tif"})
        Make(dir, convert + " photo.png -profile " + kSrgbProfile + density + name);
    // Two pages of different sizes.
    Make(dir,
         convert + " photo.png \\( photo.png -resize 50% \\) -units PixelsPerInch -density 180 multi.tif");
}

// A black bar on a 2 x 1 inch page: at 360 dpi it covers dots 180..539
// across and lines 90..269 down.
constexpr const char *kLineArt =
    "<< /PageSize [144 72] >> setpagedevice 0 0 0 1 setcmykcolor 36 18 72 36 rectfill showpage\n";

void MakeLineArt(const TempDir &dir) {
    const std::string ps = std::string("%!PS\n") + kLineArt;
    WriteBytes(dir.Path("art.ps"), std::vector<uint8_t>(ps.begin(), ps.end()));
    const std::string eps = std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n") +
                            "0 0 0 1 setcmykcolor 36 18 72 36 rectfill showpage\n";
    WriteBytes(dir.Path("art.eps"), std::vector<uint8_t>(eps.begin(), eps.end()));
    Make(dir, "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=art.pdf art.ps");
}

// Where the JPEG's first scan begins: past the header of its first SOS segment.
size_t ScanStart(const std::vector<uint8_t> &jpeg) {
    for (size_t at = 2; at + 4 < jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]))
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA) return at + 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    return 0;
}

// Twenty one-inch pages, each with a bar of its own width, written with the
// catalogue and the page tree first (as many programs write them): cut
// before the 13th page's content, the pages are all there but 13 to 20 have
// lost what they show.
std::string TwentyPagesCutAtThe13th() {
    constexpr int kPages = 20;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < kPages; ++i) {
        kids += std::to_string(3 + 2 * i) + " 0 R ";
        const std::string bar = "0 0 0 1 k 0 0 " + std::to_string(10 + i) + " 36 re f\n";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents " +
                          std::to_string(4 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(bar.size()) + " >>\nstream\n" + bar + "endstream");
    }
    objects[1] = "<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [" + kids + "] >>";
    std::string pdf = "%PDF-1.4\n";
    for (size_t i = 0; i < objects.size(); ++i) {
        if (i == 2 + 2 * 12 + 1) return pdf;  // the 13th page's content
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    return pdf;
}

void MakeDamaged(const TempDir &dir) {
    for (const char *name : {"photo.png", "photo.jpg", "photo-lzw.tif"}) {
        const std::vector<uint8_t> whole = ReadBytes(dir.Path(name));
        WriteBytes(dir.Path(std::string("cut-") + name), {whole.begin(), whole.begin() + whole.size() / 3});
    }
    // A JPEG's header, then 20 kB of noise where its scan should be; and its
    // header alone, claiming 18000 x 18000 pixels.
    const std::vector<uint8_t> jpeg = ReadBytes(dir.Path("photo.jpg"));
    std::vector<uint8_t> garbage(jpeg.begin(), jpeg.begin() + ScanStart(jpeg));
    uint32_t noise = 12345;
    for (int i = 0; i < 20000; ++i) garbage.push_back(static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 24));
    WriteBytes(dir.Path("garbage.jpg"), garbage);
    std::vector<uint8_t> header(jpeg.begin(), jpeg.begin() + ScanStart(jpeg));
    for (size_t at = 0; at + 9 < header.size(); ++at)
        if (header[at] == 0xFF && header[at + 1] == 0xC0) {
            header[at + 5] = header[at + 7] = 18000 >> 8;
            header[at + 6] = header[at + 8] = 18000 & 0xFF;
        }
    WriteBytes(dir.Path("header-only.jpg"), header);
    const std::string pages = TwentyPagesCutAtThe13th();
    WriteBytes(dir.Path("cut-pages.pdf"), std::vector<uint8_t>(pages.begin(), pages.end()));
    Make(dir, "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOwnerPassword=owner -sUserPassword=user"
              " -sOutputFile=locked.pdf art.ps");
    const std::string pdf = "%PDF-1.4\nthis is not a document\n%%EOF\n";
    WriteBytes(dir.Path("broken.pdf"), std::vector<uint8_t>(pdf.begin(), pdf.end()));
    const std::string ps = "%!PS\n72 72 moveto nosuchoperator showpage\n";
    WriteBytes(dir.Path("broken.ps"), std::vector<uint8_t>(ps.begin(), ps.end()));
}

// Each test prints to an emulator of its own: the tests may run at once.
ProgramRun Print(const TempDir &dir, const std::string &input, std::vector<std::string> extra = {}) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const char *ip = name.rfind("EveryForm", 0) == 0     ? "127.0.0.171"
                     : name.rfind("MultiPage", 0) == 0   ? "127.0.0.175"
                     : name.rfind("LineArt", 0) == 0     ? "127.0.0.176"
                     : name.rfind("ReadError", 0) == 0   ? "127.0.0.194"
                     : name.rfind("PdfPage", 0) == 0     ? "127.0.0.195"
                     : name.rfind("MissingOutput", 0) == 0 ? "127.0.0.196"
                     : name.rfind("ScaledPdf", 0) == 0   ? "127.0.0.197"
                                                         : "127.0.0.177";
    std::vector<std::string> args = {"--emulator-ip", ip, "--xdpi", "360", "--ydpi", "360"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir.Path(input));
    return RunProgram(kProgram, args);
}

std::string Stem(const std::string &name) { return name.substr(0, name.rfind('.')); }

class Documents : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        MakePhotos(*dir_);
        MakeLineArt(*dir_);
        MakeDamaged(*dir_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir *dir_;
};
TempDir *Documents::dir_ = nullptr;

// Every form of the picture prints; the lossless ones give the very sheet
// of the PNG, the others one close to it.
TEST_F(Documents, EveryFormOfAPicturePrintsItsSheet) {
    const TempDir &dir = *dir_;
    ASSERT_EQ(Print(dir, "photo.png").exit_code, 0);
    const Image reference = ReadSheet(dir.Path("photo.printed.png"));
    ASSERT_EQ(reference.width, 240u);
    ASSERT_EQ(reference.height, 160u);
    enum Expect { kSame, kClose, kClean };
    const struct {
        const char *file;
        Expect expect;
    } cases[] = {
        {"photo-lzw.tif", kSame},          {"photo-tiled.tif", kSame}, {"photo-planes.tif", kSame},
        {"photo-tiled-planes.tif", kSame}, {"photo16.png", kSame},     {"photo-alpha.png", kSame},
        {"photo-interlaced.png", kSame},   {"photo.jpg", kClose},      {"photo-palette.png", kClose},
        {"photo-icc.png", kClose},         {"photo-icc.jpg", kClose},  {"photo-icc.tif", kClose},
        {"photo-grey.jpg", kClean},        {"photo-cmyk.jpg", kClean}, {"photo-cmyk.tif", kClean},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const ProgramRun run = Print(dir, c.file);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::string sheet = dir.Path(Stem(c.file) + ".printed.png");
        EXPECT_EQ(LastLine(run.out), "sheet: " + sheet);
        ExpectClean(dir.Path(Stem(c.file) + ".printed.json"));
        const Image printed = ReadSheet(sheet);
        EXPECT_EQ(printed.width, reference.width);
        EXPECT_EQ(printed.height, reference.height);
        if (c.expect == kSame) {
            EXPECT_EQ(printed.samples, reference.samples);
        } else if (c.expect == kClose) {
            EXPECT_LT(BlockDifference(printed, reference), 0.08);
        }
    }
}

// A multi-page TIFF prints every page as its own job, each with its sheet,
// and says so; --page prints one.
TEST_F(Documents, MultiPageDocumentsPrintEveryPageOrTheOneAsked) {
    const TempDir &dir = *dir_;
    const ProgramRun all = Print(dir, "multi.tif");
    ASSERT_EQ(all.exit_code, 0) << all.err;
    EXPECT_NE(all.out.find("page 1 of 2: "), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("page 2 of 2: "), std::string::npos) << all.out;
    EXPECT_EQ(LastLine(all.out), "2 pages printed, each its own job");
    EXPECT_EQ(ReadSheet(dir.Path("multi.printed-p1.png")).width, 240u);
    EXPECT_EQ(ReadSheet(dir.Path("multi.printed-p2.png")).width, 120u);
    ExpectClean(dir.Path("multi.printed-p2.json"));

    const ProgramRun second = Print(dir, "multi.tif", {"--page", "2", "--output", dir.Path("second.png")});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(LastLine(second.out), "sheet: " + dir.Path("second.png"));
    const Image page2 = ReadSheet(dir.Path("second.png"));
    EXPECT_EQ(page2.width, 120u);
    EXPECT_EQ(page2.height, 80u);

    const ProgramRun none = Print(dir, "multi.tif", {"--page", "3"});
    EXPECT_EQ(none.exit_code, kExitInput);
    EXPECT_NE(LastLine(none.err).find("there is no page 3 (the file has 2 pages)"), std::string::npos)
        << none.err;
}

// PDF, PostScript and EPS are rendered at the job's resolution: the bar lands
// on exactly its dots, at the page's own size.
TEST_F(Documents, LineArtFromPdfAndEpsLandsOnItsDots) {
    const TempDir &dir = *dir_;
    for (const char *file : {"art.pdf", "art.eps", "art.ps"}) {
        SCOPED_TRACE(file);
        const ProgramRun run = Print(dir, file);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // PostScript does not say how many pages it has: its pages are
        // numbered in the sheet's name.
        const std::string sheet =
            dir.Path(std::string("art.printed") + (file == std::string("art.ps") ? "-p1" : "") + ".png");
        EXPECT_EQ(LastLine(run.out), "sheet: " + sheet);
        const Image printed = ReadSheet(sheet);
        EXPECT_EQ(printed.width, 720u);
        EXPECT_EQ(printed.height, 360u);
        const Box box = Inked(printed);
        EXPECT_EQ(box.left, 180u);
        EXPECT_EQ(box.right, 540u);
        EXPECT_EQ(box.top, 90u);
        EXPECT_EQ(box.bottom, 270u);
        EXPECT_NE(run.out.find("50.8 x 25.4 mm"), std::string::npos) << run.out;
        ExpectClean(sheet.substr(0, sheet.size() - 4) + ".json");
    }
    // --width-mm scales the page.
    const ProgramRun half = Print(dir, "art.pdf", {"--width-mm", "25.4", "--output", dir.Path("half.png")});
    ASSERT_EQ(half.exit_code, 0) << half.err;
    const Box box = Inked(ReadSheet(dir.Path("half.png")));
    EXPECT_EQ(box.left, 90u);
    EXPECT_EQ(box.right, 270u);
    EXPECT_EQ(box.top, 45u);
    EXPECT_EQ(box.bottom, 135u);
}

// A damaged file of each kind: its exit code, one message, and no sheet
// past the damage; a PDF that needs a password says so, and prints with it.
TEST_F(Documents, DamagedDocumentsEndWithOneMessage) {
    const TempDir &dir = *dir_;
    WriteBytes(dir.Path("password.txt"), {'u', 's', 'e', 'r', '\n'});
    const struct {
        const char *file;
        std::vector<std::string> options;
        int exit_code;
        const char *says;  // in the last message
        size_t sheets;     // pages printed before the damage
    } cases[] = {
        {"cut-photo.png", {}, kExitInput, "truncated PNG", 0},
        {"cut-photo.jpg", {}, kExitInput, "truncated JPEG", 0},
        {"garbage.jpg", {}, kExitInput, "damaged or truncated JPEG (Corrupt JPEG data", 0},
        {"header-only.jpg", {}, kExitInput, "damaged or truncated JPEG (Premature end of JPEG file)", 0},
        {"cut-photo-lzw.tif", {}, kExitInput, "TIFF", 0},
        {"broken.pdf", {}, kExitInput, "Ghostscript", 0},
        {"broken.ps", {}, kExitInput, "Ghostscript", 0},
        {"cut-pages.pdf", {}, kExitInput, "Ghostscript stopped after page 12: ", 12},
        {"locked.pdf", {}, kExitInput, "the PDF needs a password: give it with --password", 0},
        {"locked.pdf", {"--password", "guess"}, kExitInput, "the PDF needs a password (the one given does not", 0},
        {"locked.pdf", {"--password", "user"}, kExitOk, "", 1},
        {"locked.pdf", {"--password-file", dir.Path("password.txt")}, kExitOk, "", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.options.empty() ? "" : " " + c.options.back()));
        const ProgramRun run = Print(dir, c.file, c.options);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        size_t sheets = 0;
        for (const std::string &name : dir.Files()) {
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
            if (name.rfind(Stem(c.file) + ".printed", 0) == 0 && name.find(".png") != std::string::npos) {
                ++sheets;
                std::filesystem::remove(dir.Path(name));
            }
        }
        EXPECT_EQ(sheets, c.sheets);
        if (c.exit_code == kExitOk) continue;
        const std::string last = LastLine(run.err);
        EXPECT_EQ(last.rfind("swathprint: " + dir.Path(c.file) + ": ", 0), 0u) << run.err;
        EXPECT_NE(last.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("swathprint: "), run.err.rfind("swathprint: ")) << "one message: " << run.err;
    }
}

// Grey noise, 64 x 128 pixels at no resolution (a pixel a dot), with a
// restart marker after every row of blocks (8 lines).
std::vector<uint8_t> RestartingJpeg() {
    constexpr uint32_t kWidth = 64, kHeight = 128;
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    c.restart_in_rows = 1;
    c.density_unit = 0;
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(kWidth);
    uint32_t noise = 12345;
    while (c.next_scanline < kHeight) {
        for (uint8_t &v : row) v = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 24);
        JSAMPROW at = row.data();
        jpeg_write_scanlines(&c, &at, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
}

// A JPEG with a restart marker after every row of blocks, cut after one of
// them: the rows before the cut print, and the message counts them.
TEST_F(Documents, ReadErrorMidPageSaysTheLinesPrinted) {
    const TempDir &dir = *dir_;
    const std::vector<uint8_t> jpeg = RestartingJpeg();
    constexpr int kRowsOfBlocks = 5;
    size_t cut = ScanStart(jpeg);
    for (int markers = 0; cut + 1 < jpeg.size() && markers < kRowsOfBlocks; ++cut)
        if (jpeg[cut] == 0xFF && jpeg[cut + 1] >= 0xD0 && jpeg[cut + 1] <= 0xD7) ++markers;
    WriteBytes(dir.Path("cut-rows.jpg"), {jpeg.begin(), jpeg.begin() + cut + 1});
    const ProgramRun run = Print(dir, "cut-rows.jpg", {"--xdpi", "720", "--ydpi", "720"});
    EXPECT_EQ(run.exit_code, kExitInput) << run.err;
    EXPECT_NE(LastLine(run.err).find("(the job was aborted after " + std::to_string(kRowsOfBlocks * 8) + " lines)"),
              std::string::npos)
        << run.err;
}

// The number of dots of each ink in a job's summary line (K, C, M, Y).
std::array<double, 4> InkDots(const std::string &out) {
    std::array<double, 4> dots{};
    const size_t at = out.find("dots K ");
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at, "dots K %lf C %lf M %lf Y %lf", &dots[0], &dots[1], &dots[2], &dots[3]);
    return dots;
}

// The picture as the one image of a PDF page of its size, its samples kept
// as they are (no JPEG compression on the way).
void MakePhotoPage(const TempDir &dir) {
    const Image photo = ReadSheet(dir.Path("photo.png"));
    const double w = photo.width * 72.0 / 180, h = photo.height * 72.0 / 180;
    std::string ps = "%!PS\n<< /PageSize [" + std::to_string(w) + " " + std::to_string(h) +
                     "] >> setpagedevice\n" + std::to_string(w) + " " + std::to_string(h) + " scale\n" +
                     std::to_string(photo.width) + " " + std::to_string(photo.height) + " 8 [" +
                     std::to_string(photo.width) + " 0 0 -" + std::to_string(photo.height) + " 0 " +
                     std::to_string(photo.height) + "] currentfile /ASCIIHexDecode filter false 3 colorimage\n";
    static const char kHex[] = "0123456789abcdef";
    for (uint16_t v : photo.samples) ps += {kHex[(v >> 12) & 15], kHex[(v >> 8) & 15]};
    ps += ">\nshowpage\n";
    WriteBytes(dir.Path("photo-page.ps"), std::vector<uint8_t>(ps.begin(), ps.end()));
    Make(dir, "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dAutoFilterColorImages=false"
              " -sColorImageFilter=FlateEncode -sOutputFile=photo-page.pdf photo-page.ps");
}

// The picture as a PNG and inside a PDF page, printed the same size, takes
// the same ink of each colour: the renderer converts to the same profile,
// with the same intent, as the image path.
TEST_F(Documents, PdfPageTakesTheInkOfTheSameImage) {
    const TempDir &dir = *dir_;
    MakePhotoPage(dir);
    const std::string other = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
    const std::vector<std::string> cases[] = {
        {},
        {"--intent", "relative"},
        {"--intent", "saturation"},
        {"--output-profile", other},
        {"--output-profile", other, "--intent", "relative"},
    };
    for (const auto &options : cases) {
        std::string name;
        for (const std::string &o : options) name += o + " ";
        SCOPED_TRACE(name);
        const ProgramRun png = Print(dir, "photo.png", options);
        const ProgramRun pdf = Print(dir, "photo-page.pdf", options);
        ASSERT_EQ(png.exit_code, 0) << png.err;
        ASSERT_EQ(pdf.exit_code, 0) << pdf.err;
        const std::array<double, 4> a = InkDots(png.out), b = InkDots(pdf.out);
        const double all = a[0] + a[1] + a[2] + a[3];
        ASSERT_GT(all, 0) << png.out;
        for (int ink = 0; ink < 4; ++ink) EXPECT_NEAR(a[ink], b[ink], 0.03 * all) << "KCMY"[ink] << "\n" << png.out << pdf.out;
    }
}

// An output profile that is not there fails every kind of document alike,
// before it is read.
TEST_F(Documents, MissingOutputProfileFailsEveryDocumentAlike) {
    const TempDir &dir = *dir_;
    const std::string missing = dir.Path("no-such-profile.icc");
    for (const char *file : {"photo.png", "art.pdf", "art.eps"}) {
        SCOPED_TRACE(file);
        const ProgramRun run = Print(dir, file, {"--output-profile", missing});
        EXPECT_EQ(run.exit_code, kExitUsage) << run.err;
        EXPECT_EQ(LastLine(run.err), "swathprint: cannot read the output colour profile " + missing);
    }
}

// A PDF printed ten times its size is drawn at that size: a diagonal edge
// steps by one dot a line, not by ten.
TEST_F(Documents, ScaledPdfIsDrawnAtItsPrintedSize) {
    const TempDir &dir = *dir_;
    const std::string ps = "%!PS\n<< /PageSize [14.4 14.4] >> setpagedevice 0 0 0 1 setcmykcolor\n"
                           "0 0 moveto 14.4 0 lineto 14.4 14.4 lineto closepath fill showpage\n";
    WriteBytes(dir.Path("corner.ps"), std::vector<uint8_t>(ps.begin(), ps.end()));
    Make(dir, "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=corner.pdf corner.ps");
    // 0.2 inch: 72 dots at 360 dpi, 720 at ten times.
    const ProgramRun run = Print(dir, "corner.pdf", {"--width-mm", "50.8", "--output", dir.Path("corner.png")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Image sheet = ReadSheet(dir.Path("corner.png"));
    ASSERT_EQ(sheet.width, 720u);
    ASSERT_EQ(sheet.height, 720u);
    int64_t before = -1;
    for (uint32_t y = 0; y < sheet.height; ++y) {
        int64_t first = -1;
        // Inked: not the paper's colour, as the blank top left corner shows it.
        for (uint32_t x = 0; x < sheet.width && first < 0; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                if (sheet.At(x, y, c) != sheet.At(0, 0, c)) first = x;
        if (first < 0) continue;
        if (before >= 0) {
            ASSERT_LE(std::abs(first - before), 1) << "line " << y;
        }
        before = first;
    }
    EXPECT_GE(before, 0) << "the triangle printed";
}

}  // namespace
}  // namespace swathprint::test
