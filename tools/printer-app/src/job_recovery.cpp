/*
 * Keeps a tab-separated journal of job creations and job ends beside PAPPL's state file, and uses
 * it before PAPPL loads that file to bring the file up to what happened after its last save.
 * Created and Ended append lines from PAPPL's event callback, and Created also saves the new job's
 * attributes in the spool. Repair reads the journal and scans the spool, and StateMender rewrites
 * each printer block of the state: it aborts jobs cut off mid-print or without a document, puts
 * application-queued jobs back to pending, adds jobs only the journal knows, and raises NextJobId
 * past every id seen. The journal is then cut down to id marks, and TellCrashEndedJobs labels the
 * aborted jobs once PAPPL has loaded the state.
 */
#include "job_recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace printerapp {

namespace {

using JobKey = std::pair<int, int>;  // printer id, job id

// The job attributes a client sets that PAPPL prints by: written for a new
// job as it is created, so that its options survive a crash before PAPPL
// saves its own copy.
constexpr const char *kJobAttributes[] = {"job-name",
                                          "job-originating-user-name",
                                          "job-id",
                                          "job-uri",
                                          "job-uuid",
                                          "job-printer-uri",
                                          "copies",
                                          "finishings",
                                          "media",
                                          "media-col",
                                          "orientation-requested",
                                          "output-bin",
                                          "page-ranges",
                                          "print-color-mode",
                                          "print-content-optimize",
                                          "print-darkness",
                                          "print-quality",
                                          "print-scaling",
                                          "print-speed",
                                          "printer-resolution",
                                          "sides",
                                          "job-hold-until",
                                          "job-priority",
                                          "client-info"};

// What the journal says of a job.
struct JournalJob {
    // Taken from the job's "created" line.
    std::string format, user, name;
    int end_state = 0;  // 0: no end recorded
};

// Built from every journal line, in file order; for each job a later line overrides what an
// earlier one recorded.
struct Journal {
    std::map<JobKey, JournalJob> jobs;
    // "high" lines written by Repair count toward this mark too: "high\t1\t41" makes it 41 for
    // printer 1 without adding a job.
    std::map<int, int> highest;  // the highest job id given out, per printer
};

// The files PAPPL keeps of a job in the spool directory (papplJobOpenFile):
// p<printer id>j<job id>-<name>.<extension>, the document and, in its
// state's saves, the job's attributes as ".ipp".
struct SpoolFiles {
    // Keyed by printer and job; files ending in ".ipp" are attributes, all others documents.
    std::map<JobKey, std::string> documents, attributes;
    std::map<int, int> highest;
};

// A journal field: no tab or line break in it.
std::string Field(const char *text) {
    // A null text becomes an empty field.
    std::string s = text ? text : "";
    std::replace_if(
        s.begin(), s.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return s;
}

// One line appended (a write of its own: lines of concurrent jobs never mix).
void AppendLine(const std::string &path, const std::string &line) {
    // O_APPEND with one write call per line keeps lines whole. If the file cannot be opened, the
    // line is dropped.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) < 0) {
        // Nothing more can be done from inside PAPPL's event; the state file still has the job.
    }
    close(fd);
}

// Consecutive tabs give an empty field between them.
std::vector<std::string> Split(const std::string &line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

// A missing journal reads as empty.
Journal ReadJournal(const std::string &path) {
    Journal journal;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = Split(line);
        // atoi turns non-numeric text into 0, so lines with bad ids are skipped by the next check.
        if (f.size() < 3) continue;
        const JobKey key(std::atoi(f[1].c_str()), std::atoi(f[2].c_str()));
        if (key.first <= 0 || key.second <= 0) continue;
        // Every kept line raises the mark, whatever its kind.
        int &high = journal.highest[key.first];
        high = std::max(high, key.second);
        // A "created" line keeps any end state already read for the same job.
        if (f[0] == "created" && f.size() >= 6)
            journal.jobs[key] = JournalJob{f[3], f[4], f[5], journal.jobs[key].end_state};
        else if (f[0] == "ended" && f.size() >= 4)
            journal.jobs[key].end_state = std::atoi(f[3].c_str());
    }
    return journal;
}

// A directory that cannot be read gives an empty result, not an error.
SpoolFiles ScanSpool(const std::string &dir) {
    SpoolFiles spool;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        int printer = 0, job = 0, used = 0;
        // used is set only once the '-' after the job id matches: "p00001j000000042-report.pdf"
        // gives printer 1, job 42; a name without the '-' is skipped.
        if (std::sscanf(name.c_str(), "p%5dj%9d-%n", &printer, &job, &used) != 2 || used == 0) continue;
        const JobKey key(printer, job);
        (entry.path().extension() == ".ipp" ? spool.attributes : spool.documents)[key] =
            entry.path().string();
        // Every file of a job, document or attributes, counts toward the printer's highest id.
        int &high = spool.highest[printer];
        high = std::max(high, job);
    }
    return spool;
}

// The job name as PAPPL puts it in its file names (papplJobOpenFile).
std::string SafeName(const std::string &job_name) {
    // Example: "My Report (v2).pdf" becomes "my_report_v2_pdf": letters are lowered, and each run
    // of other characters becomes one '_'. The result is at most 63 characters.
    const char *name = job_name.empty() ? "untitled" : job_name.c_str();
    // A name ending in '/' is used whole.
    if (const char *slash = std::strrchr(name, '/'); slash && slash[1]) name = slash + 1;
    std::string safe;
    for (; *name && safe.size() < 63; ++name) {
        const unsigned char c = static_cast<unsigned char>(*name);
        if (std::isalnum(c) || c == '-') {
            safe += static_cast<char>(std::tolower(c));
        } else {
            safe += '_';
            while (name[1] && !std::isalnum(static_cast<unsigned char>(name[1])) && name[1] != '-') ++name;
        }
    }
    return safe;
}

std::string SpoolPrefix(const std::string &dir, const JobKey &key) {
    char prefix[64];
    // The zero padding matches ScanSpool's pattern: printer 1, job 42 gives "/p00001j000000042-".
    std::snprintf(prefix, sizeof prefix, "/p%05dj%09d-", key.first, key.second);
    return dir + prefix;
}

// The document's extension decides first, and it must match exactly (".PDF" does not). After that
// comes the journal's recorded format, then a generic type.
std::string MimeTypeOf(const std::string &document, const std::string &recorded) {
    static const std::map<std::string, std::string> kTypes = {
        {".png", "image/png"},        {".jpg", "image/jpeg"},
        {".pdf", "application/pdf"},  {".ps", "application/postscript"},
        {".pwg", "image/pwg-raster"}, {".urf", "image/urf"}};
    const auto it = kTypes.find(std::filesystem::path(document).extension().string());
    if (it != kTypes.end()) return it->second;
    return recorded.empty() ? "application/octet-stream" : recorded;
}

// A state file line's options ("Job id="3" name="x" ..."), as PAPPL reads
// and writes them.
using Options = std::map<std::string, std::string>;

// cupsParseOptions handles the quoted values that OptionsLine writes.
Options ParseOptions(const std::string &text) {
    cups_option_t *options = nullptr;
    const int n = cupsParseOptions(text.c_str(), 0, &options);
    Options parsed;
    for (int i = 0; i < n; ++i) parsed[options[i].name] = options[i].value;
    cupsFreeOptions(n, options);
    return parsed;
}

// Options come out in the map's name order. A backslash or double quote inside a value is escaped
// with a backslash.
std::string OptionsLine(const std::string &directive, const Options &options) {
    std::string line = directive;
    for (const auto &[name, value] : options) {
        line += " " + name + "=\"";
        for (char c : value) {
            if (c == '\\' || c == '"') line += '\\';
            line += c;
        }
        line += '"';
    }
    return line;
}

// A missing or non-numeric option counts as 0.
int IntOption(const Options &options, const char *name) {
    const auto it = options.find(name);
    return it == options.end() ? 0 : std::atoi(it->second.c_str());
}

// The text goes to "<path>.new" first and replaces the file by rename, so a reader sees either the
// old file or the whole new one.
bool WriteWhole(const std::string &path, const std::string &text) {
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

// The job's attributes file PAPPL's loader needs for a job still to print
// (without it the job is skipped and stays in the history as neither
// waiting nor ended): the one written at its creation, under the name the
// loader looks for, or a minimal one.
void EnsureAttributes(const std::string &spool_dir, const SpoolFiles &spool, const JobKey &key,
                      const std::string &name, const std::string &user) {
    // This path is built the way the loader builds it from the job's name.
    const std::string path = SpoolPrefix(spool_dir, key) + SafeName(name) + ".ipp";
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return;
    // An attributes file the spool has for the job under another name is moved into place.
    if (const auto it = spool.attributes.find(key); it != spool.attributes.end()) {
        std::filesystem::rename(it->second, path, ec);
        if (!ec) return;
    }
    // Otherwise a file holding just the name and the user.
    ipp_t *ipp = ippNew();
    ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
    ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-user-name", nullptr, user.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ippWriteFile(fd, ipp);
        close(fd);
    }
    ippDelete(ipp);
}

// Mends a state file, one printer block at a time.
class StateMender {
public:
    // now_ is the time of the repair, used as the creation or completion time of the jobs it
    // changes.
    StateMender(const Journal &journal, const SpoolFiles &spool, const std::string &spool_dir)
        : journal_(journal), spool_(spool), spool_dir_(spool_dir), now_(std::to_string(std::time(nullptr))) {}

    // Each line is copied in order. At "</Printer>", EndPrinter appends lost jobs and the
    // NextJobId line before the closing line itself is appended, so they stay inside the block.
    std::string Mend(std::istream &in) {
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("<Printer ", 0) == 0) {
                // Drops "<Printer " (9 characters) and the closing '>' so that only the options
                // are parsed.
                std::string value = line.substr(9);
                if (!value.empty() && value.back() == '>') value.pop_back();
                printer_ = IntOption(ParseOptions(value), "id");
                seen_.clear();
                next_line_ = -1;
                next_id_ = 0;
            } else if (printer_ && line == "</Printer>") {
                EndPrinter();
                printer_ = 0;
            } else if (printer_ && line.rfind("Job ", 0) == 0) {
                line = MendJob(ParseOptions(line.substr(4)));
            } else if (printer_ && line.rfind("NextJobId ", 0) == 0) {
                // Remembered by index so that EndPrinter can overwrite this line in place.
                next_line_ = static_cast<int>(out_.size());
                next_id_ = std::atoi(line.c_str() + 10);
            }
            out_.push_back(line);
        }
        std::string text;
        for (const std::string &l : out_) text += l + "\n";
        return text;
    }

    const std::vector<JobJournal::EndedJob> &Ended() const { return ended_; }
    const std::map<int, int> &NextIds() const { return next_ids_; }

private:
    // Marks the job as aborted by the system, completed now, and records why for
    // TellCrashEndedJobs.
    void Abort(Options *job, const std::string &why) {
        (*job)["state"] = std::to_string(IPP_JSTATE_ABORTED);
        (*job)["state_reasons"] =
            std::to_string(IntOption(*job, "state_reasons") | PAPPL_JREASON_ABORTED_BY_SYSTEM);
        (*job)["completed"] = now_;
        ended_.push_back({printer_, IntOption(*job, "id"), why});
    }

    std::string MendJob(Options job) {
        // seen_ lets EndPrinter tell which journal jobs the state left out.
        const JobKey key(printer_, IntOption(job, "id"));
        seen_.insert(key.second);
        const int state = IntOption(job, "state");
        const auto recorded = journal_.jobs.find(key);
        // Canceled, aborted and completed are the IPP states from canceled up, so a job already
        // ended in the state stays as it is.
        if (state >= IPP_JSTATE_CANCELED) return OptionsLine("Job", job);
        // The journal's end state takes precedence over the older saved one.
        if (recorded != journal_.jobs.end() && recorded->second.end_state >= IPP_JSTATE_CANCELED) {
            // It ended after the state was last saved.
            job["state"] = std::to_string(recorded->second.end_state);
            if (!job.count("completed")) job["completed"] = now_;
        } else if (state == IPP_JSTATE_PROCESSING || state == IPP_JSTATE_STOPPED) {
            Abort(&job, "The server stopped while this job printed; it was not printed again.");
        } else {
            const int reasons = IntOption(job, "state_reasons");
            // JobOrder holds it again in id order once the system runs (AdoptPendingJobs).
            if (state == IPP_JSTATE_HELD && (reasons & PAPPL_JREASON_JOB_QUEUED)) {
                // Waiting in the application's queue: pending again, queued anew at start.
                job["state"] = std::to_string(IPP_JSTATE_PENDING);
                job["state_reasons"] = std::to_string(
                    reasons & ~(PAPPL_JREASON_JOB_QUEUED | PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED));
            }
            std::error_code ec;
            // A job whose document is gone cannot print; one that has its document gets the
            // attributes file the loader requires.
            if (!job.count("filename") || !std::filesystem::exists(job["filename"], ec))
                Abort(&job, "The server stopped before this job's document had arrived.");
            else
                EnsureAttributes(spool_dir_, spool_, key, job["name"], job["username"]);
        }
        return OptionsLine("Job", job);
    }

    // A job the journal knows and the state does not: accepted after the
    // state was last saved.
    std::string LostJob(const JobKey &key, const JournalJob &recorded) {
        // The line is built only from what the journal and the spool hold.
        Options job{{"id", std::to_string(key.second)},
                    {"name", recorded.name.empty() ? "untitled" : recorded.name},
                    {"username", recorded.user.empty() ? "anonymous" : recorded.user},
                    {"created", now_}};
        const auto document = spool_.documents.find(key);
        job["format"] =
            MimeTypeOf(document == spool_.documents.end() ? "" : document->second, recorded.format);
        // Pending only when its document reached the spool; its format then comes from the
        // document's extension.
        if (document != spool_.documents.end()) {
            job["state"] = std::to_string(IPP_JSTATE_PENDING);
            job["filename"] = document->second;
            EnsureAttributes(spool_dir_, spool_, key, job["name"], job["username"]);
        } else {
            Abort(&job, "The server stopped before this job's document had arrived.");
        }
        return OptionsLine("Job", job);
    }

    void EndPrinter() {
        int highest = 0;
        // Lost jobs are added in key order, which is id order for this printer.
        for (const auto &[key, recorded] : journal_.jobs) {
            if (key.first != printer_) continue;
            highest = std::max(highest, key.second);
            // One that ended since is not lost (nor brought back into the history).
            if (!seen_.count(key.second) && recorded.end_state < IPP_JSTATE_CANCELED)
                out_.push_back(LostJob(key, recorded));
        }
        // Both marks count: the journal's, which includes earlier "high" lines, and the spool's
        // file names.
        for (const std::map<int, int> *marks : {&journal_.highest, &spool_.highest})
            if (const auto it = marks->find(printer_); it != marks->end())
                highest = std::max(highest, it->second);
        if (!seen_.empty()) highest = std::max(highest, *seen_.rbegin());
        // Example: NextJobId 40, journal highest 44, spool highest 45 gives 46. The value never
        // drops below the saved NextJobId.
        const int next = std::max(next_id_, highest + 1);
        next_ids_[printer_] = next;
        const std::string line = "NextJobId " + std::to_string(next);
        // A block without a NextJobId line gets one appended before "</Printer>".
        if (next_line_ >= 0)
            out_[static_cast<size_t>(next_line_)] = line;
        else
            out_.push_back(line);
    }

    // References into Repair's locals: the mender lives only within Repair.
    const Journal &journal_;
    const SpoolFiles &spool_;
    const std::string &spool_dir_;
    const std::string now_;
    std::vector<std::string> out_;
    int printer_ = 0;
    std::set<int> seen_;
    // next_line_ stays -1 until a NextJobId line is seen in the current block.
    int next_line_ = -1, next_id_ = 0;
    std::vector<JobJournal::EndedJob> ended_;
    std::map<int, int> next_ids_;
};

}  // namespace

void JobJournal::Created(pappl_printer_t *printer, pappl_job_t *job) {
    // Six tab-separated fields, the shape ReadJournal requires for a "created" line.
    AppendLine(path_, "created\t" + std::to_string(papplPrinterGetID(printer)) + "\t" +
                          std::to_string(papplJobGetID(job)) + "\t" + Field(papplJobGetFormat(job)) + "\t" +
                          Field(papplJobGetUsername(job)) + "\t" + Field(papplJobGetName(job)));
    // PAPPL writes the job's attributes only when it saves its state.
    char path[1024];
    // Opened in the spool under PAPPL's name with an ".ipp" extension, the kind of file ScanSpool
    // files as attributes.
    const int fd = papplJobOpenFile(job, path, sizeof path, nullptr, "ipp", "w");
    if (fd < 0) return;
    ipp_t *ipp = ippNew();
    // Only listed attributes that the job has are copied.
    for (const char *name : kJobAttributes)
        if (ipp_attribute_t *attr = papplJobGetAttribute(job, name)) ippCopyAttribute(ipp, attr, 0);
    ippWriteFile(fd, ipp);
    close(fd);
    ippDelete(ipp);
}

// The state number is what ReadJournal stores as the job's end_state.
void JobJournal::Ended(pappl_printer_t *printer, pappl_job_t *job) {
    AppendLine(path_, "ended\t" + std::to_string(papplPrinterGetID(printer)) + "\t" +
                          std::to_string(papplJobGetID(job)) + "\t" + std::to_string(papplJobGetState(job)));
}

std::vector<JobJournal::EndedJob> JobJournal::Repair(const std::string &state_file) {
    std::ifstream in(state_file);
    if (!in) return {};  // nothing saved yet: no printer to give jobs back to
    // The journal and spool are read only when a state file exists.
    const Journal journal = ReadJournal(path_);
    const SpoolFiles spool = ScanSpool(spool_dir_);
    StateMender mender(journal, spool, spool_dir_);
    const std::string mended = mender.Mend(in);
    in.close();
    // If the mended state cannot be written, the journal is left as it was, so the next start
    // repairs from the same records.
    if (!WriteWhole(state_file, mended)) return {};
    // The state holds every job now; the journal keeps only the id marks.
    std::string marks;
    // Each mark is next-1, so the next Repair's ReadJournal still counts the highest id given out.
    // When next is 1, the mark is 0, and ReadJournal skips it.
    for (const auto &[printer, next] : mender.NextIds())
        marks += "high\t" + std::to_string(printer) + "\t" + std::to_string(next - 1) + "\n";
    // Its result is not checked; if the write fails, the old journal stays and is read again at
    // the next start.
    WriteWhole(path_, marks);
    return mender.Ended();
}

// Runs after PAPPL has loaded the mended state; jobs it does not find are passed over.
void TellCrashEndedJobs(pappl_system_t *system, const std::vector<JobJournal::EndedJob> &jobs) {
    for (const JobJournal::EndedJob &ended : jobs) {
        pappl_printer_t *printer = papplSystemFindPrinter(system, nullptr, ended.printer_id, nullptr);
        if (pappl_job_t *job = printer ? papplPrinterFindJob(printer, ended.job_id) : nullptr)
            papplJobSetMessage(job, "%s", ended.why.c_str());
    }
}

bool SaveStateAtomically(pappl_system_t *system, const std::string &path) {
    const std::string temp = path + ".new";
    // False when either the save or the rename fails; the file at path is replaced only by a
    // complete save.
    return papplSystemSaveState(system, temp.c_str()) && std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace printerapp
