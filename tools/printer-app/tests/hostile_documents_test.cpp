// Documents made to hurt the server: cut short, damaged, lying about their
// size or their format, or written to run Ghostscript on without end. Each
// must end its job aborted with the reason in job-state-message, within a
// bound, and leave the server up, answering, with its memory back near
// where it was.
//
// Boards sit at 127.0.3.x: a range of this suite's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app_harness.h"
#include "test_documents.h"

namespace printerapp::test {
namespace {

constexpr uint32_t kDpi = 360;
constexpr uint32_t kWidth = 4 * kDpi, kHeight = 2 * kDpi;
// Ghostscript's bounds for this server: small, so that each is reached in
// seconds.
constexpr const char *kRenderLimits = "pages=3,page-seconds=5,job-seconds=30,memory-mb=512";
constexpr int kJobBoundS = 60;
// Resident memory the server may keep after all the documents.
constexpr long kRssSlackKb = 64 * 1024;

std::string Big32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

void WriteText(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

long ResidentKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

struct Hostile {
    const char *name;
    const char *file;
    const char *format;
    const char *reason;  // a part of the job-state-message
};

// Each row's document, in `dir`.
void WriteHostileDocuments(const TempDir &dir) {
    WritePng(dir.Path("page.png"), kWidth, kHeight, kDpi, Pattern(kWidth, kHeight, 3));
    CutFile(dir.Path("page.png"), dir.Path("short.png"), 4000);
    WritePdf(dir.Path("page.pdf"), 4, 2);
    WritePngHeader(dir.Path("50000.png"), 50000, 50000);
    WritePngHeader(dir.Path("37838.png"), 37838, 37838);
    WriteJpegHeader(dir.Path("header.jpg"), 18000, 18000);
    WriteJpeg(dir.Path("garbage.jpg"), kWidth, kHeight, kDpi, Pattern(kWidth, kHeight, 3));
    PatchFile(dir.Path("garbage.jpg"), 2000, std::string(64, '\xFF') + "\x01\x02garbage\xFF\xD0");
    // One line sent of the 200,000 the header claims (14 m at 360 dpi).
    WritePwgRaster(dir.Path("short.pwg"), kWidth, 1, kDpi, kDpi, 3, Pattern(kWidth, 1, 3));
    PatchFile(dir.Path("short.pwg"), 4 + 376, Big32(200000));
    // A header 100,000 dots wide (7 m at 360 dpi).
    WritePwgRaster(dir.Path("wide.pwg"), kWidth, 1, kDpi, kDpi, 3, Pattern(kWidth, 1, 3));
    PatchFile(dir.Path("wide.pwg"), 4 + 372, Big32(100000));
    PatchFile(dir.Path("wide.pwg"), 4 + 392, Big32(300000));
    const std::string small_page = "%!PS\n<< /PageSize [72 72] >> setpagedevice\n";
    WriteText(dir.Path("eater.ps"), "%!PS\n/a [] def { /a [a 10000000 array] def } loop\n");
    WriteText(dir.Path("pages.ps"), small_page + "{ showpage } loop\n");
    WriteText(dir.Path("spin.ps"), small_page + "{ 1 pop } loop\n");
    WriteText(dir.Path("error.ps"), small_page + "showpage\nno_such_operator\nshowpage\n");
    WritePdfPage(dir.Path("damaged.pdf"), 4, 2, "0 0 m 100 100 l S\n1 2 3 re f\n");
    WritePdfPage(dir.Path("long.pdf"), 4, 800, "0 0 m 100 100 l S\n");
}

const Hostile kHostile[] = {
    {"PNG cut short", "short.png", "image/png", "damaged or truncated PNG"},
    {"PDF sent as PNG", "page.pdf", "image/png", "not the image/png it was sent as"},
    {"PNG of 50,000 x 50,000", "50000.png", "image/png", "50000 x 50000 pixels"},
    {"PNG past PAPPL's 32-bit size", "37838.png", "image/png", "37838 x 37838 pixels"},
    {"JPEG of a header only", "header.jpg", "image/jpeg", "damaged or truncated JPEG"},
    {"JPEG with garbage", "garbage.jpg", "image/jpeg", "damaged or truncated JPEG"},
    {"raster page cut short", "short.pwg", "image/pwg-raster", "data ended after 1 of the 200000 lines"},
    {"raster page wider than the roll", "wide.pwg", "image/pwg-raster", "mm wide"},
    {"PostScript memory eater", "eater.ps", "application/postscript", "512 MB of memory"},
    {"PostScript pages without end", "pages.ps", "application/postscript", "more than 3 pages"},
    {"PostScript that never draws", "spin.ps", "application/postscript", "more than 5 s"},
    {"PostScript error after a page", "error.ps", "application/postscript", "stopped after page 1"},
    {"PDF with a damaged page", "damaged.pdf", "application/pdf", "Ghostscript"},
    {"PDF page longer than the roll", "long.pdf", "application/pdf", "mm long"},
    {"the printer's own format", "page.png", "application/vnd.swathlink-raster", "own format"},
};

class HostileDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<Server>(dir_.root);
        server_->SetEnvironment("SWATHLINK_RENDER_LIMITS", kRenderLimits);
        // Under AddressSanitizer freed memory is held back (256 MB by
        // default) and counts as resident: a small hold keeps the memory
        // check about the server's memory, not the sanitizer's.
        const char *asan = std::getenv("ASAN_OPTIONS");
        server_->SetEnvironment("ASAN_OPTIONS", std::string(asan && *asan ? asan : "") +
                                                    (asan && *asan ? ":" : "") + "quarantine_size_mb=8");
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        ASSERT_TRUE(server_->AddPrinter("wide", "swathboard://127.0.3.1", "swathlink_cmyk", &error)) << error;
    }
    void TearDown() override {
        std::string error;
        EXPECT_TRUE(server_->Stop(&error)) << error;
        if (HasFailure()) std::fprintf(stderr, "server log:\n%s\n", server_->LogText().substr(0, 20000).c_str());
    }

    JobRequest Page(const std::string &file, const std::string &format) const {
        JobRequest r;
        r.file = dir_.Path(file);
        r.format = format;
        r.xdpi = r.ydpi = kDpi;
        r.width_hmm = 10160;
        r.length_hmm = 5080;
        return r;
    }

    TempDir dir_;
    std::unique_ptr<Server> server_;
};

TEST_F(HostileDocuments, EachEndsAbortedWithItsReasonAndTheServerStaysWell) {
    WriteHostileDocuments(dir_);
    // A good page first: the server's memory once it has printed.
    ASSERT_EQ(server_->Print("wide", Page("page.png", "image/png")).state, "completed");
    const long rss_before = ResidentKb(server_->Pid());
    ASSERT_GT(rss_before, 0);
    for (const Hostile &h : kHostile) {
        SCOPED_TRACE(h.name);
        // PAPPL reads a raster job while the client waits for its answer;
        // ThreadSanitizer slows that past the client's wait.
        if (kThreadSanitizer && std::string(h.format) == "image/pwg-raster") continue;
        // PAPPL refuses a raster job as busy until the last job's thread
        // has let the printer go, a little after the job has ended.
        EXPECT_TRUE(WaitUntil([&] { return server_->PrinterAttribute("wide", "printer-state") == "idle"; },
                              std::chrono::seconds(30)));
        const auto start = std::chrono::steady_clock::now();
        const JobEnd end = server_->Print("wide", Page(h.file, h.format), kJobBoundS);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(end.state, "aborted") << end.message << "\n" << end.client_output;
        EXPECT_NE(end.message.find(h.reason), std::string::npos) << end.message;
        EXPECT_LT(took, std::chrono::seconds(kJobBoundS));
        EXPECT_TRUE(PortOpen(server_->Port())) << "the server went down";
    }
    // Still answering, and printing.
    EXPECT_EQ(server_->Print("wide", Page("page.pdf", "application/pdf")).state, "completed");
    EXPECT_LT(ResidentKb(server_->Pid()), rss_before + kRssSlackKb);
}

}  // namespace
}  // namespace printerapp::test
