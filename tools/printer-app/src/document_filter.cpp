#include "document_filter.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivers.h"
#include "image_page.h"
#include "pages.h"
#include "raster_job.h"

namespace printerapp {

namespace {

// The formats the front end reads for the printer, and the kind of file it
// must find in each: a document is printed as what it was sent as or not at
// all (a PDF sent as image/png is refused, not guessed at).
struct Format {
    const char *mime;
    const char *kind;
    const char *other_kind;  // one more kind the format may hold, or null
};
constexpr Format kFormats[] = {
    {"image/png", "PNG", nullptr},
    {"image/jpeg", "JPEG", nullptr},
    {"application/pdf", "PDF", nullptr},
    {"application/postscript", "PostScript", "EPS"},
};

// Ghostscript's bounds for the printer's jobs: the front end's, unless the
// server's operator sets others in SWATHLINK_RENDER_LIMITS
// ("pages=N,page-seconds=N,job-seconds=N,memory-mb=N", any of them).
frontend::RenderLimits RenderLimitsOf(const char *text) {
    frontend::RenderLimits limits;
    for (std::string rest = text ? text : ""; !rest.empty();) {
        const size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        const size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = item.substr(0, eq);
        const unsigned long long value = std::strtoull(item.c_str() + eq + 1, nullptr, 10);
        if (name == "pages") limits.max_pages = static_cast<uint32_t>(value);
        if (name == "page-seconds") limits.page_seconds = static_cast<uint32_t>(value);
        if (name == "job-seconds") limits.job_seconds = static_cast<uint32_t>(value);
        if (name == "memory-mb") limits.memory_bytes = value << 20;
    }
    return limits;
}

// What a job asks for, read once from its options.
struct JobSettings {
    frontend::DocumentOptions document;
    ImagePlacement placement;
    int copies = 1;
    bool black = false;
};

JobSettings SettingsOf(pappl_job_t *job) {
    JobSettings s;
    s.black = IsBlackOnly(papplJobGetPrinter(job));
    pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 0, !s.black);
    s.document.render_xdpi = static_cast<uint32_t>(options->printer_resolution[0]);
    s.document.render_ydpi = static_cast<uint32_t>(options->printer_resolution[1]);
    // A black-only printer, or a job that asks for grey, gets the page
    // rendered in grey: black ink only.
    s.document.render_grey =
        s.black || (options->print_color_mode & (PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL)) != 0;
    s.document.render_limits = RenderLimitsOf(std::getenv("SWATHLINK_RENDER_LIMITS"));
    // A media setting that cannot apply refuses the page as it starts, with
    // the reason; the renderer then needs nothing from it.
    frontend::ColourOptions colour;
    std::string ignored;
    JobColourOptions(job, s.document.render_xdpi, s.document.render_ydpi, &colour, &ignored);
    s.document.output_profile = colour.output_profile;
    s.document.intent = colour.intent;
    s.placement.page_width = options->header.cupsWidth;
    s.placement.page_height = options->header.cupsHeight;
    s.placement.xdpi = s.document.render_xdpi;
    s.placement.ydpi = s.document.render_ydpi;
    s.placement.scaling = options->print_scaling;
    s.copies = options->copies > 0 ? options->copies : 1;
    papplJobDeletePrintOptions(options);
    return s;
}

void FailJob(pappl_job_t *job, const std::string &why) {
    papplJobSetMessage(job, "%s", why.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
}

// Whether the file holds the format it was sent as (the reason when not).
bool IsSentFormat(pappl_job_t *job, const std::string &kind, std::string *why) {
    const char *mime = papplJobGetFormat(job);
    for (const Format &f : kFormats) {
        if (!mime || std::strcmp(f.mime, mime) != 0) continue;
        if (kind == f.kind || (f.other_kind && kind == f.other_kind)) return true;
        *why = "the document is a " + kind + " file, not the " + mime + " it was sent as";
        return false;
    }
    *why = std::string("the document format ") + (mime ? mime : "(none)") + " is not read here";
    return false;
}

// One page, row by row. Its first row is read before the printer's job
// opens, so a document with no data reaches no board. False when it did
// not print completely (the reason is on the job).
bool PrintPage(JobPages *pages, frontend::PageReader *page, const JobSettings &s) {
    const frontend::PageInfo &info = page->Info();
    std::vector<uint16_t> row(size_t(info.width) * info.Channels());
    std::string error;
    if (!page->ReadRow(row.data(), &error)) {
        pages->AbortPage("the document could not be read: " + error);
        return false;
    }
    PageFormat format;
    format.width = info.width;
    format.height = info.height;
    format.xdpi = s.document.render_xdpi;
    format.ydpi = s.document.render_ydpi;
    format.model = info.model;
    format.icc = info.icc;
    if (!pages->StartPage(format)) return false;
    for (uint32_t y = 0; y < info.height; ++y) {
        if (y > 0 && !page->ReadRow(row.data(), &error)) {
            // Stopped, not finished with blank lines: what is missing is lost.
            pages->AbortPage("the document could not be read after " + std::to_string(y) + " of the page's " +
                             std::to_string(info.height) + " lines: " + error);
            return false;
        }
        if (!pages->Row(row.data())) break;
    }
    return pages->EndPage();
}

// The next page of `doc` as it prints: an image placed on the job's page.
std::unique_ptr<frontend::PageReader> NextPage(frontend::Document *doc, const JobSettings &s,
                                               std::string *error) {
    std::unique_ptr<frontend::PageReader> page = doc->NextPage(error);
    if (!page || (doc->Kind() != "PNG" && doc->Kind() != "JPEG")) return page;
    if (!ImageWithinLimits(page->Info(), error)) return nullptr;
    return PlaceImage(std::move(page), s.placement);
}

// One copy of the document; false when it did not print completely (the
// reason is on the job).
bool PrintCopy(pappl_job_t *job, JobPages *pages, const JobSettings &s) {
    std::string error;
    std::unique_ptr<frontend::Document> doc = frontend::OpenDocument(papplJobGetFilename(job), s.document, &error);
    if (!doc) {
        FailJob(job, "the document could not be opened: " + error);
        return false;
    }
    if (!IsSentFormat(job, doc->Kind(), &error)) {
        FailJob(job, error);
        return false;
    }
    bool ok = true;
    while (ok && !pages->Cancelled()) {
        std::unique_ptr<frontend::PageReader> page = NextPage(doc.get(), s, &error);
        if (!page) {
            if (!error.empty()) {
                FailJob(job, doc->Kind() + ": " + error);
                ok = false;
            }
            break;
        }
        ok = PrintPage(pages, page.get(), s);
        if (ok) papplJobSetImpressionsCompleted(job, 1);
    }
    if (pages->Cancelled()) doc->Cancel();
    return ok;
}

// Each copy reads the document again: a rendered document is rendered
// again rather than held.
bool FilterDocument(pappl_job_t *job, pappl_device_t *, void *) {
    const JobSettings s = SettingsOf(job);
    std::unique_ptr<JobPages> pages = OpenJobPages(job, s.black);
    if (!pages) return false;
    bool ok = true;
    for (int copy = 0; ok && copy < s.copies && !pages->Cancelled(); ++copy) ok = PrintCopy(job, pages.get(), s);
    return ok || pages->Cancelled();
}

// A client that sends the printer's own format: PAPPL would hand it to the
// device unread.
bool RefusePrivateType(pappl_job_t *job, pappl_device_t *, void *) {
    FailJob(job, std::string(kPrivateRasterType) + " is this printer's own format; clients cannot send it");
    return false;
}

}  // namespace

void AddDocumentFilters(pappl_system_t *system) {
    for (const Format &f : kFormats) papplSystemAddMIMEFilter(system, f.mime, kPrivateRasterType, FilterDocument, nullptr);
    papplSystemAddMIMEFilter(system, kPrivateRasterType, kPrivateRasterType, RefusePrivateType, nullptr);
}

}  // namespace printerapp
