/*
 * Maps PAPPL's raster callbacks onto JobPages, and JobPages onto PagePrinter pages whose endings
 * reach the job, the printer's reasons and the Station's last outcome. StartJob stores a
 * RasterState as the job's data and StartPage checks the colour space and size before opening a
 * page. WriteLine widens each 8-bit line to 16-bit samples; EndPage and EndJob close the page, and
 * EndJob frees the state. A short raster stream is caught by comparing FailedRasterReads() with
 * the count taken when the page started; the page is then stopped rather than fed PAPPL's white
 * lines. JobPages::Report turns each page's end into job reasons, printer reasons, log lines and
 * the Station's outcome.
 */
#include "raster_job.h"

#include <vector>

#include "app.h"
#include "colour.h"
#include "drivers.h"
#include "media_setting.h"
#include "raster_reads.h"

namespace printerapp {

namespace {

// Picolitres for dot levels 1 to 3. Index 2, the largest drop, is also the drop size the colour
// options are set up with.
constexpr double kDropPl[3] = {4.0, 8.0, 12.0};  // drop volume of dot levels 1..3

// The job's pages and the row buffer, between the callbacks.
struct RasterState {
    // Never null once StartJob has stored the state: StartJob returns false first if OpenJobPages
    // fails.
    std::unique_ptr<JobPages> pages;
    // One 16-bit sample per byte of the 8-bit line (width times channels), resized at each page.
    std::vector<uint16_t> samples;
    frontend::PixelModel model = frontend::PixelModel::kRgb;
    bool inverted = false;  // black_8: 255 is black, widened to grey's coding
    uint32_t width = 0, height = 0;
    uint32_t lines = 0;         // lines of the page handed over so far
    uint64_t failed_reads = 0;  // FailedRasterReads() when the page started
    bool short_page = false;    // the page's data ended early: it was stopped
};

// Null before StartJob and after EndJob, so every callback checks it.
RasterState *StateOf(pappl_job_t *job) { return static_cast<RasterState *>(papplJobGetData(job)); }

bool BlackOnly(pappl_job_t *job) { return IsBlackOnly(papplJobGetPrinter(job)); }

// Millimetres of `dots` at `dpi` (0 for no resolution).
uint64_t Millimetres(uint64_t dots, uint32_t dpi) { return dpi ? dots * 254 / (uint64_t(dpi) * 10) : 0; }

// Whether a page of `height` lines at `ydpi` is longer than the roll's
// longest page, or `width` dots at `xdpi` wider than the widest roll (the
// reason in *why).
bool PastTheRoll(uint64_t width, uint32_t xdpi, uint64_t height, uint32_t ydpi, std::string *why) {
    // dots*254/(dpi*10) is dots*25.4/dpi in integers, truncated: 3508 lines at 300 dpi give
    // 891032/3000 = 297 mm. Length is checked first, so a page that is both too long and too wide
    // reports only its length.
    if (const uint64_t mm = Millimetres(height, ydpi); mm > uint64_t(RollMaxLengthMm())) {
        *why = "the page is " + std::to_string(mm) + " mm long; this printer prints at most " +
               std::to_string(RollMaxLengthMm()) + " mm in one job";
        return true;
    }
    if (const uint64_t mm = Millimetres(width, xdpi); mm > uint64_t(RollMaxWidthMm())) {
        *why = "the page is " + std::to_string(mm) + " mm wide; this printer's roll is at most " +
               std::to_string(RollMaxWidthMm()) + " mm wide";
        return true;
    }
    return false;
}

bool StartJob(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *) {
    // Ownership passes to the job's data through release() and comes back in EndJob. If
    // OpenJobPages returns null, the unique_ptr frees the state and the job is left with no data.
    auto state = std::make_unique<RasterState>();
    state->pages = OpenJobPages(job, BlackOnly(job));
    if (!state->pages) return false;
    papplJobSetData(job, state.release());
    return true;
}

bool StartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned) {
    RasterState *s = StateOf(job);
    if (!s) return false;
    const cups_page_header2_t &h = options->header;
    std::string error;
    PageFormat format;
    // An unsupported format refuses the page before any of the state changes.
    if (!PixelModelOf(options, &format.model, &s->inverted, &error)) {
        papplJobSetMessage(job, "%s", error.c_str());
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    format.width = h.cupsWidth;
    format.height = h.cupsHeight;
    format.xdpi = h.HWResolution[0];
    format.ydpi = h.HWResolution[1];
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "page %ux%u dots at %ux%u dpi, colour space %d", format.width,
                format.height, format.xdpi, format.ydpi, int(h.cupsColorSpace));
    s->model = format.model;
    s->width = h.cupsWidth;
    s->height = h.cupsHeight;
    // Baseline for EndedEarly: only reads that fail after this point mark this page as short.
    s->failed_reads = FailedRasterReads();
    s->short_page = false;
    s->lines = 0;
    // Sized so that WriteLine reads exactly width*channels bytes from each line; for example, 2480
    // RGB dots take 7440 samples.
    s->samples.assign(size_t(h.cupsWidth) * frontend::ChannelsOf(format.model), 0);
    return s->pages->StartPage(format);
}

// Whether the page's data ended early: PAPPL then reads on to the page's
// end and ends the page as if whole. The page is stopped once, with the
// reason, never finished with blank lines.
bool EndedEarly(RasterState *s) {
    // Once short, the page stays short, so it is aborted only once. While the thread's failure
    // count is unchanged, the page is whole.
    if (s->short_page || FailedRasterReads() == s->failed_reads) return s->short_page;
    // The page is marked before it is aborted, so every later line and the page end return false
    // at once.
    s->short_page = true;
    // A page already refused keeps its own reason.
    if (!s->pages->Failed())
        s->pages->AbortPage("the raster page's data ended after " + std::to_string(s->lines) + " of the " +
                        std::to_string(s->height) + " lines its header declares");
    return true;
}

bool WriteLine(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned,
               const unsigned char *line) {
    RasterState *s = StateOf(job);
    // Every line after the data ended returns false without touching the page.
    if (!s || EndedEarly(s)) return false;
    ++s->lines;
    // 8-bit samples widened to 16 (x 257 maps 255 to 65535 exactly).
    for (size_t i = 0; i < s->samples.size(); ++i) {
        const uint16_t v = static_cast<uint16_t>(line[i] * 257u);
        // black_8 samples are flipped after widening: 255 (full ink) becomes 0, grey's black, and
        // 0 becomes 65535, white.
        s->samples[i] = s->inverted ? static_cast<uint16_t>(65535u - v) : v;
    }
    // A cancelled job is left to PAPPL to end; the rest of its lines are skipped.
    return s->pages->Row(s->samples.data()) || s->pages->Cancelled();
}

bool EndPage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned) {
    RasterState *s = StateOf(job);
    if (!s || EndedEarly(s)) return false;
    // A cancelled job still returns true when its page ends badly, leaving the ending to PAPPL.
    return s->pages->EndPage() || s->pages->Cancelled();
}

bool EndJob(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *) {
    // Taking the pointer back into a unique_ptr frees the state and its JobPages on every return
    // path. Clearing the job's data means no later callback can reach the freed pointer.
    std::unique_ptr<RasterState> s(StateOf(job));
    papplJobSetData(job, nullptr);
    if (!s) return false;
    // A cancelled image job skips its last rendpage.
    const bool ok = s->pages->EndPage();
    // True when the last page printed and nothing marked the job failed; a cancelled job returns
    // true whatever its pages did.
    return (ok && !s->pages->Failed()) || s->pages->Cancelled();
}

// Ink of `dots` in millilitres.
double InkMl(const std::array<uint64_t, 4> &dots) {
    // Summed in picolitres, then scaled by 1e-9 to millilitres. Index 0, which is no drop, is left
    // out.
    double pl = 0;
    for (int l = 1; l <= 3; ++l) pl += dots[l] * kDropPl[l - 1];
    return pl * 1e-9;
}

}  // namespace

// The black_only argument is unused here: StartJob reads it from the printer through BlackOnly.
void SetRasterCallbacks(pappl_pr_driver_data_t *data, bool) {
    data->rstartjob_cb = StartJob;
    data->rstartpage_cb = StartPage;
    data->rwriteline_cb = WriteLine;
    data->rendpage_cb = EndPage;
    data->rendjob_cb = EndJob;
}

bool PixelModelOf(const pappl_pr_options_t *options, frontend::PixelModel *model, bool *inverted,
                  std::string *error) {
    const cups_page_header2_t &h = options->header;
    *inverted = false;
    // Only 8 bits per colour are taken, which WriteLine's one-byte-per-sample loop relies on.
    if (h.cupsBitsPerColor != 8) {
        *error = "raster of " + std::to_string(h.cupsBitsPerColor) + " bits a colour; this printer takes 8";
        return false;
    }
    switch (h.cupsColorSpace) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW: *model = frontend::PixelModel::kGrey; return true;
    // K is a single 8-bit channel where 255 is full black, the reverse of W. It therefore shares
    // grey's model, with inverted set.
    case CUPS_CSPACE_K:
        *model = frontend::PixelModel::kGrey;
        *inverted = true;
        return true;
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB: *model = frontend::PixelModel::kRgb; return true;
    case CUPS_CSPACE_CMYK: *model = frontend::PixelModel::kCmyk; return true;
    // Any other colour space, CMY among them, falls through to the error.
    default: break;
    }
    *error = "raster colour space " + std::to_string(int(h.cupsColorSpace)) +
             " is not taken (grey, sRGB, RGB or CMYK)";
    return false;
}

// Every job prints with the front end's defaults: the default CMYK
// profile, perceptual.
namespace {

// The media type the job prints on: its media-col's, else the printer's
// default media's. Read from the attributes themselves: making the job's
// whole print options for it would log them all again at every page.
std::string MediaTypeOf(pappl_job_t *job) {
    // Each step can come up empty (no media-col, no collection, no media-type, no string), and any
    // of these falls through to the printer's default media.
    if (ipp_attribute_t *media_col = papplJobGetAttribute(job, "media-col"))
        if (ipp_t *col = ippGetCollection(media_col, 0))
            if (ipp_attribute_t *type = ippFindAttribute(col, "media-type", IPP_TAG_ZERO))
                if (const char *text = ippGetString(type, 0, nullptr)) return text;
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    // Returned as a std::string because data is a local copy.
    return data.media_default.type;
}

}  // namespace

bool JobColourOptions(pappl_job_t *job, uint32_t xdpi, uint32_t ydpi, frontend::ColourOptions *colour,
                      std::string *error) {
    const std::string media_type = MediaTypeOf(job);
    *colour = {};
    colour->media = frontend::MediaForType(media_type);
    // The largest drop, kDropPl[2] = 12 pl, is passed on together with the resolution.
    return frontend::UseMedia(colour, xdpi, ydpi, kDropPl[2], error);
}

std::unique_ptr<JobPages> OpenJobPages(pappl_job_t *job, bool black_only) {
    std::string error;
    // On failure, error holds the reason; it goes to the job, and the job is aborted by the
    // system.
    Station *station = TheApp().StationOf(papplJobGetPrinter(job), &error);
    if (!station) {
        papplJobSetMessage(job, "%s", error.c_str());
        papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
        return nullptr;
    }
    return std::make_unique<JobPages>(job, station, black_only);
}

JobPages::JobPages(pappl_job_t *job, Station *station, bool black_only)
    : job_(job), station_(station), black_only_(black_only) {}

// A page still open when JobPages is destroyed is finished and reported.
JobPages::~JobPages() { EndPage(); }

bool JobPages::Cancelled() const { return papplJobIsCanceled(job_); }

bool JobPages::StartPage(const PageFormat &format) {
    // A page left open is ended and reported before the new one starts.
    EndPage();
    // The roll limits are checked before any colour or board work, so an oversized page never
    // reaches the board.
    if (std::string why; PastTheRoll(format.width, format.xdpi, format.height, format.ydpi, &why)) {
        Refuse(why);
        return false;
    }
    frontend::ColourOptions colour;
    if (std::string why; !JobColourOptions(job_, format.xdpi, format.ydpi, &colour, &why)) {
        Refuse("the media setting: " + why);
        return false;
    }
    pappl_job_t *job = job_;
    // The cancel check captures the job pointer rather than this, so the PagePrinter can poll for
    // cancellation on its own.
    page_ = std::make_unique<PagePrinter>(station_, black_only_, colour, [job] { return papplJobIsCanceled(job); });
    if (page_->Start(format)) {
        // The page started, so the offline reason is cleared.
        papplPrinterSetReasons(papplJobGetPrinter(job_), PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
        return true;
    }
    // A page that failed to start is still reported, so its reason reaches the job and the
    // printer's page.
    Report(*page_);
    page_.reset();
    return false;
}

bool JobPages::Row(const uint16_t *samples) { return page_ && page_->Row(samples); }

void JobPages::AbortPage(const std::string &why) {
    // With a page open, it is stopped with the reason and ended, and Report sets the job's reasons
    // from how it ended. With no page open, the job is failed here with a format error.
    if (page_) {
        page_->Stop(why);
        EndPage();
        return;
    }
    End(why, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
}

bool JobPages::EndPage() {
    // No open page counts as printed, so EndJob and the destructor can call this again after a
    // page has already ended.
    if (!page_) return true;
    page_->Finish();
    Report(*page_);
    // End() is read before the reset; only kPrinted counts as printed.
    const bool printed = page_->End() == PageEnd::kPrinted;
    page_.reset();
    return printed;
}

void JobPages::Refuse(const std::string &why) { End(why, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR); }

void JobPages::End(const std::string &why, pappl_jreason_t reason) {
    // Nothing clears failed_, so EndJob reports the job failed even if later pages print.
    failed_ = true;
    papplJobSetMessage(job_, "%s", why.c_str());
    papplJobSetReasons(job_, reason, PAPPL_JREASON_NONE);
    papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
}

void JobPages::Report(const PagePrinter &page) {
    pappl_printer_t *printer = papplJobGetPrinter(job_);
    JobOutcome o;
    o.job_id = papplJobGetID(job_);
    o.name = papplJobGetName(job_) ? papplJobGetName(job_) : "";
    o.lines = page.Lines();
    o.dots = page.Dots();
    o.swaths = page.Swaths();
    o.width = page.Format().width;
    o.height = page.Format().height;
    o.xdpi = page.Format().xdpi;
    o.ydpi = page.Format().ydpi;
    // The sheet path is taken only for a page that started; otherwise sheet_png stays empty and
    // the page shows no image.
    if (page.Started()) o.sheet_png = station_->LastSheet();
    const PageEnd end = page.End();
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OTHER);  // no pause outlives its page
    // A missing board sets offline, and any page that started clears it. A page that failed before
    // starting for another reason leaves offline as it was.
    if (end == PageEnd::kNoBoard)
        papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    else if (page.Started())
        papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
    // Only kPrinted and kCancelled set a result here; every other end gets "aborted: " plus the
    // page's reason below.
    switch (end) {
    case PageEnd::kPrinted: o.result = "completed"; break;
    case PageEnd::kCancelled: o.result = "cancelled: " + page.Reason(); break;
    case PageEnd::kUnprintable:
        papplJobSetReasons(job_, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        break;
    case PageEnd::kDamaged:
        papplJobSetReasons(job_, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        break;
    case PageEnd::kNoBoard:
    case PageEnd::kNotDelivered:
        papplJobSetReasons(job_, PAPPL_JREASON_ABORTED_BY_SYSTEM | PAPPL_JREASON_ERRORS_DETECTED,
                           PAPPL_JREASON_NONE);
        break;
    case PageEnd::kBoardStopped:
        papplJobSetReasons(job_, PAPPL_JREASON_JOB_CANCELED_AT_DEVICE, PAPPL_JREASON_NONE);
        break;
    }
    if (end != PageEnd::kPrinted) {
        // A cancelled page leaves failed_ as it was; every other unprinted end sets it.
        failed_ = failed_ || end != PageEnd::kCancelled;
        if (o.result.empty()) o.result = "aborted: " + page.Reason();
        papplJobSetMessage(job_, "%s", page.Reason().c_str());
        papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", page.Reason().c_str());
    }
    // The log line reads the first four planes as Y, M, C and K.
    double ml[frontend::kPlanes];
    for (int p = 0; p < frontend::kPlanes; ++p) ml[p] = InkMl(o.dots[p]);
    papplLogJob(job_, PAPPL_LOGLEVEL_INFO,
                "page %s: %llu lines, %llu swaths; ink Y %.4f M %.4f C %.4f K %.4f ml", o.result.c_str(),
                static_cast<unsigned long long>(o.lines), static_cast<unsigned long long>(o.swaths), ml[0],
                ml[1], ml[2], ml[3]);
    // Replaces the outcome of the page before, which is what the printer's web page then shows.
    station_->SetOutcome(o);
}

}  // namespace printerapp
