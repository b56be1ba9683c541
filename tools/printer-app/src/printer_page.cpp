/*
 * Serves a per-printer "Board" web page and the emulator's sheet image through PAPPL resource
 * callbacks. AddPrinterPage runs for each printer, builds one PageContext per printer id, and
 * registers ShowPage and SendSheet on two paths with that context. ShowPage looks up the printer's
 * Station without creating it. A GET renders the board address, the status folder, the pause and
 * resume controls and the last outcome; a POST goes to TakeJobControl and is then redirected back.
 * The outcome and the sheet path both come from Station::Outcome(), which the job side fills in.
 */
#include "printer_page.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app.h"

namespace printerapp {

namespace {

// Picolitres per drop for dot levels 1 to 3; level 0 is no drop and is skipped below.
// raster_job.cpp holds the same values, so this page and the job log give the same volumes.
constexpr double kDropPl[3] = {4.0, 8.0, 12.0};  // drop volume of dot levels 1..3
// Plane names in the order of the outcome's dots rows, index 0 to 3.
const char *const kPlaneNames[4] = {"Y", "M", "C", "K"};

void Escaped(pappl_client_t *client, const std::string &text) {
    papplClientHTMLEscape(client, text.c_str(), text.size());
}

void ShowOutcome(pappl_client_t *client, const JobOutcome &o, const std::string &sheet_url) {
    // A job id of 0 is read as "no job yet". ShowPage passes a value-initialised JobOutcome{} when
    // the printer has no Station.
    if (o.job_id == 0) {
        papplClientHTMLPuts(client, "<p id=\"last-job\">No job has printed since the server started.</p>\n");
        return;
    }
    papplClientHTMLPrintf(client,
                          "<h2>Last job</h2>\n<table id=\"last-job\" class=\"form\">\n"
                          "<tr><th>Job</th><td>%d: ",
                          o.job_id);
    Escaped(client, o.name);
    papplClientHTMLPuts(client, "</td></tr>\n<tr><th>Outcome</th><td id=\"outcome\">");
    Escaped(client, o.result);
    papplClientHTMLPrintf(
        client,
        "</td></tr>\n<tr><th>Raster</th><td>%u x %u dots at %u x %u dpi, %llu lines printed</td></tr>\n"
        "<tr><th>Swaths</th><td id=\"swaths\">%llu</td></tr>\n",
        o.width, o.height, o.xdpi, o.ydpi, static_cast<unsigned long long>(o.lines),
        static_cast<unsigned long long>(o.swaths));
    // For each plane, this sums the dots of levels 1..3 and their volume in picolitres. 1 pl is
    // 1e-9 ml, so 1,000,000 level-2 dots give 8e6 pl, shown as 0.0080 ml.
    for (int p = 0; p < 4; ++p) {
        uint64_t dots = 0;
        double pl = 0;
        for (int l = 1; l <= 3; ++l) {
            dots += o.dots[p][l];
            pl += o.dots[p][l] * kDropPl[l - 1];
        }
        papplClientHTMLPrintf(client, "<tr><th>Ink %s</th><td>%llu dots, %.4f ml</td></tr>\n", kPlaneNames[p],
                              static_cast<unsigned long long>(dots), pl * 1e-9);
    }
    papplClientHTMLPuts(client, "</table>\n");
    // The image is shown only while the file is still on disk. Its src is the URL that AddPageOf
    // registered for SendSheet, not the file path. The %% prints a literal percent sign in the
    // style.
    if (!o.sheet_png.empty() && std::filesystem::exists(o.sheet_png))
        papplClientHTMLPrintf(
            client,
            "<h2>Printed sheet</h2>\n<p><img id=\"sheet\" src=\"%s\" alt=\"the printed sheet\" "
            "style=\"max-width:100%%;border:1px solid #888\"></p>\n",
            sheet_url.c_str());
}

// One per printer, shared by ShowPage and SendSheet as their callback data. path is the board
// page's URL path; sheet_url is the sheet image's.
struct PageContext {
    pappl_printer_t *printer;
    std::string path, sheet_url;
};

// The pause and resume buttons of the job printing now.
void ShowJobControl(pappl_client_t *client, const PageContext &c, Station *station) {
    // station is null until a job has made one; paused is only looked at while a job prints.
    const bool printing = station && station->JobPrinting();
    const bool paused = printing && station->JobPaused();
    papplClientHTMLPrintf(client, "<h2>Job on the board</h2>\n<p id=\"job-state\">%s</p>\n",
                          !printing ? "none"
                          : paused  ? "paused"
                                    : "printing");
    // With no job on the board there is nothing to pause, so no form is drawn.
    if (!printing) return;
    // The form posts back to this page's own path, where ShowPage sees the POST and hands it to
    // TakeJobControl. The hidden action asks for the opposite of the current state.
    papplClientHTMLStartForm(client, c.path.c_str(), false);
    papplClientHTMLPrintf(client,
                          "<input type=\"hidden\" name=\"action\" value=\"%s\">"
                          "<input type=\"submit\" value=\"%s\"></form>\n",
                          paused ? "resume" : "pause", paused ? "Resume printing" : "Pause printing");
}

// Callback for papplPrinterIterateActiveJobs: only a job in the processing state gets the text in
// data as its message.
void SetJobMessage(pappl_job_t *job, void *data) {
    if (papplJobGetState(job) == IPP_JSTATE_PROCESSING)
        papplJobSetMessage(job, "%s", static_cast<const char *>(data));
}

// A form sent from the page: pause or resume the job printing now.
void TakeJobControl(pappl_client_t *client, pappl_printer_t *printer, Station *station) {
    cups_option_t *form = nullptr;
    const int count = papplClientGetForm(client, &form);
    const char *action = cupsGetOption("action", count, form);
    // Nothing happens without a Station, an action field and a form that PAPPL accepts as valid.
    if (station && action && papplClientIsValidForm(client, count, form)) {
        const bool pause = std::strcmp(action, "pause") == 0;
        // "pause" calls PauseJob; any other action counts only if it is exactly "resume" and
        // ResumeJob succeeds. Both return false when no job is printing, so reasons and messages
        // change only when a job really is paused or resumed.
        if (pause ? station->PauseJob() : std::strcmp(action, "resume") == 0 && station->ResumeJob()) {
            // PAPPL's own states know no pause inside a job: 'other', and
            // the job's message says which.
            papplPrinterSetReasons(printer, pause ? PAPPL_PREASON_OTHER : PAPPL_PREASON_NONE,
                                   pause ? PAPPL_PREASON_NONE : PAPPL_PREASON_OTHER);
            // The string literal travels as void* data, hence the const_cast; SetJobMessage only
            // reads it.
            papplPrinterIterateActiveJobs(
                printer, SetJobMessage,
                const_cast<char *>(pause ? "paused from the printer's page" : "printing"), 1, 0);
            papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "job %s from the printer's page",
                            pause ? "paused" : "resumed");
        }
    }
    // Freed on every path, including when the form was rejected.
    cupsFreeOptions(count, form);
}

bool ShowPage(pappl_client_t *client, void *data) {
    const PageContext *c = static_cast<const PageContext *>(data);
    pappl_printer_t *printer = c->printer;
    // ExistingStation is used, so showing the page never makes a Station; it is null until a job
    // has made one.
    Station *station = TheApp().ExistingStation(papplPrinterGetID(printer));
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        if (!papplClientHTMLAuthorize(client)) return true;  // answered already
        TakeJobControl(client, printer, station);
        // A 303 to the same path makes the browser fetch the page with a GET, so reloading it does
        // not resend the pause or resume.
        return papplClientRespondRedirect(client, HTTP_STATUS_SEE_OTHER, c->path.c_str());
    }
    // The header sends the answer's own head (the status, chunked HTML),
    // the printer's name in its menu bar and the page's one title.
    papplClientHTMLPrinterHeader(client, printer, "Board", 0, nullptr, nullptr);
    papplClientHTMLPuts(client, "<table class=\"form\">\n<tr><th>Board address</th><td id=\"board\">");
    BoardAddress board;
    const char *uri = papplPrinterGetDeviceURI(printer);
    // A missing or unparseable device URI shows "(none)"; an emulator URI gets its note after the
    // IP.
    Escaped(client, !uri || !BoardOfUri(uri, &board) ? std::string("(none)")
                    : board.emulated                 ? board.ip + " (the built-in emulator)"
                                                     : board.ip);
    papplClientHTMLPuts(client, "</td></tr>\n<tr><th>Status folder</th><td>");
    Escaped(client, station ? station->Folder() : std::string("(made at the first job)"));
    papplClientHTMLPuts(client, "</td></tr>\n</table>\n");
    ShowJobControl(client, *c, station);
    ShowOutcome(client, station ? station->Outcome() : JobOutcome{}, c->sheet_url);
    papplClientHTMLPrinterFooter(client);
    return true;
}

bool SendSheet(pappl_client_t *client, void *data) {
    const PageContext *c = static_cast<const PageContext *>(data);
    Station *station = TheApp().ExistingStation(papplPrinterGetID(c->printer));
    // The path is read from the current outcome on each request, so it follows the last job. No
    // Station, or no kept sheet, gives an empty path and a 404.
    const std::string path = station ? station->Outcome().sheet_png : std::string();
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    // The whole file is read into memory so its exact length can go in the response head before
    // the body.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "image/png", 0, bytes.size())) return false;
    // True only if every byte was written.
    return httpWrite2(papplClientGetHTTP(client), bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

void AddPageOf(pappl_printer_t *printer, void *data) {
    // Serialises every call that reads or fills contexts.
    static std::mutex mutex;
    // Each printer's page context, added once: PAPPL keeps the pointers as
    // long as the server.
    static std::map<int, std::unique_ptr<PageContext>> contexts;
    std::lock_guard<std::mutex> lock(mutex);
    // operator[] inserts an empty slot for a new id. A filled slot means this printer's page and
    // link are already registered, so a repeated call does nothing.
    std::unique_ptr<PageContext> &slot = contexts[papplPrinterGetID(printer)];
    if (slot) return;
    pappl_system_t *system = static_cast<pappl_system_t *>(data);
    char path[256], sheet[256];
    // Both paths are built by PAPPL from the printer's resource path and the given sub-path, each
    // limited to a 256-byte buffer.
    papplPrinterGetPath(printer, "board", path, sizeof path);
    papplPrinterGetPath(printer, "sheet.png", sheet, sizeof sheet);
    // The context owns copies of both paths. The static map keeps it alive for the whole process,
    // because the resource callbacks hold raw pointers to it.
    slot = std::make_unique<PageContext>(PageContext{printer, path, sheet});
    PageContext *context = slot.get();
    papplSystemAddResourceCallback(system, path, "text/html", ShowPage, context);
    papplSystemAddResourceCallback(system, sheet, "image/png", SendSheet, context);
    // The link appears both in the printer's navigation and on its status page.
    papplPrinterAddLink(printer, "Board", path,
                        static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}

}  // namespace

// The callback's data argument is unused; the system is taken from the printer itself.
void AddPrinterPage(pappl_printer_t *printer, void *) { AddPageOf(printer, papplPrinterGetSystem(printer)); }

}  // namespace printerapp
