// PDF, PostScript and EPS pages: Ghostscript renders them in a process of
// its own, at the job's resolution and the size they print at, converting
// their colours to the output profile itself, as a stream of CMYK PAM pages
// (grey PGM when asked) on a pipe that is read one row at a time. No page
// is ever held whole and nothing is written to a file: its messages go to
// an anonymous memory file, read once it has ended. The process is killed when the document is closed early, and
// it runs within the document's RenderLimits: an address-space limit of its
// own, a bound on the time each page and the whole document keep the reader
// waiting, and a page count.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "readers.h"

namespace frontend {

namespace {

// Ghostscript may think a long while about one band of a complex page; a
// process that writes nothing for this long is taken as stuck.
constexpr int kSilenceLimitMs = 120'000;
constexpr size_t kMessageBytes = 4096;
constexpr const char *kNeedsPassword = "the PDF needs a password";
// Where Ghostscript finds the secret arguments (see Renderer::Start).
constexpr int kSecretFd = 3;
constexpr const char *kSecretArguments = "@/dev/fd/3";

// Ghostscript's argument file form of the password option: quoted, with
// its quotes and backslashes escaped.
std::string PasswordArguments(const std::string &password) {
    std::string quoted;
    for (const char c : password) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "-sPDFPassword=\"" + quoted + "\"\n";
}

struct FileDescriptor {
    explicit FileDescriptor(int f) : fd(f) {}
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int fd;
};

std::string FirstErrorLine(int message_fd) {
    char text[kMessageBytes + 1] = {};
    const ssize_t n = pread(message_fd, text, kMessageBytes, 0);
    if (n <= 0) return "";
    const std::string all(text, size_t(n));
    size_t at = all.find("Error");
    if (at == std::string::npos) at = all.find_first_not_of(" \r\n*");
    if (at == std::string::npos) return "";
    const size_t start = all.rfind('\n', at);
    const size_t begin = all.find_first_not_of(" *", start == std::string::npos ? 0 : start + 1);
    const size_t end = all.find('\n', begin);
    return all.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Whether Ghostscript stopped at a PDF's password: it says so (or that the
// one given did not work) in a line of its own, then ends with an error that
// names neither.
bool NeedsPassword(int message_fd) {
    char text[kMessageBytes + 1] = {};
    const ssize_t n = pread(message_fd, text, kMessageBytes, 0);
    const std::string all(text, n > 0 ? size_t(n) : 0);
    return all.find("requires a password") != std::string::npos ||
           all.find("Password did not work") != std::string::npos;
}

// The renderer's process and its output pipe, read through a buffer with a
// bound on how long any read waits.
class Renderer {
public:
    ~Renderer() { Stop(); }

    // `secret`: arguments no other user may read (a password). They reach
    // Ghostscript in a memory file it reads as an argument file (the
    // argument kSecretArguments), never on its command line, which every
    // user of the machine can list.
    bool Start(const std::vector<std::string> &args, const RenderLimits &limits, std::string *error,
               const std::string &secret = {}) {
        limits_ = limits;
        int out[2];
        messages_ = memfd_create("ghostscript-messages", MFD_CLOEXEC);
        const FileDescriptor secret_fd(secret.empty() ? -1 : memfd_create("ghostscript-arguments", MFD_CLOEXEC));
        const bool secret_ok =
            secret.empty() || (secret_fd.fd >= 0 && write(secret_fd.fd, secret.data(), secret.size()) ==
                                                        static_cast<ssize_t>(secret.size()));
        if (messages_ < 0 || !secret_ok || pipe2(out, O_CLOEXEC) != 0) {
            *error = std::string("cannot start Ghostscript: ") + std::strerror(errno);
            return false;
        }
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) RunChild(argv.data(), out[1], messages_, secret_fd.fd, parent, limits);
        close(out[1]);
        if (pid_ < 0) {
            close(out[0]);
            *error = std::string("cannot start Ghostscript: ") + std::strerror(errno);
            return false;
        }
        pipe_ = out[0];
        return true;
    }

    // A new page: its own time bound starts.
    void StartPage() { page_waited_ms_ = 0; }

    // Exactly `n` bytes; false at the end of the stream or when stuck.
    bool Read(uint8_t *to, size_t n) {
        while (n > 0) {
            if (at_ == end_ && !Fill()) return false;
            const size_t take = std::min(n, end_ - at_);
            std::memcpy(to, &buffer_[at_], take);
            at_ += take, to += take, n -= take;
        }
        return true;
    }

    // One byte, or -1 at the end.
    int Get() {
        uint8_t c;
        return Read(&c, 1) ? c : -1;
    }

    bool AtEnd() { return at_ == end_ && !Fill(); }

    // Why the stream ended: the process's own message and exit status. A
    // process whose output was not read to its end may be blocked writing:
    // it is killed, not waited for.
    std::string Failure() {
        Reap(!ended_);
        if (stuck_) return stuck_why_;
        if (signal_ == SIGXCPU)
            return "it used more than " + std::to_string(limits_.job_seconds) + " s of processor time";
        if (NeedsPassword(messages_)) return kNeedsPassword;
        std::string why = FirstErrorLine(messages_);
        if (why.find("VMerror") != std::string::npos)
            why = "it needed more than its " + std::to_string(limits_.memory_bytes >> 20) + " MB of memory (" +
                  why + ")";
        if (why.empty() && exited_) why = "it ended with status " + std::to_string(status_);
        if (why.empty()) why = "it ended early";
        return why;
    }

    // At the end of its output: whether it ended well, with the reason
    // when it did not (an error in a page ends it with a status).
    bool EndedCleanly(std::string *why) {
        Reap(!ended_);
        if (!stuck_ && exited_ && status_ == 0) return true;
        *why = Failure();
        return false;
    }

    // From any thread: the process ends, and the reads with it.
    void Kill() {
        std::lock_guard<std::mutex> lock(pid_mutex_);
        if (pid_ > 0) kill(pid_, SIGKILL);
    }

    void Stop() {
        Reap(true);
        if (pipe_ >= 0) close(pipe_);
        if (messages_ >= 0) close(messages_);
        pipe_ = messages_ = -1;
    }

private:
    // The child's own bounds: its address space, and processor time as a
    // backstop to the reader's wait bounds.
    static void LimitChild(const RenderLimits &limits) {
        if (limits.memory_bytes) {
            const rlimit as{limits.memory_bytes, limits.memory_bytes};
            setrlimit(RLIMIT_AS, &as);
        }
        if (limits.job_seconds) {
            const rlimit cpu{limits.job_seconds, limits.job_seconds + 5u};
            setrlimit(RLIMIT_CPU, &cpu);
        }
    }

    [[noreturn]] static void RunChild(char **argv, int out, int messages, int secret, pid_t parent,
                                      const RenderLimits &limits) {
        // Its own process group: a Ctrl-C at the terminal is this program's
        // to handle (it aborts the job), not the renderer's. It dies with
        // this program.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        dup2(out, STDOUT_FILENO);
        // Its messages (and the errors of its PostScript) are read back from
        // the memory file once it has ended.
        dup2(messages, STDERR_FILENO);
        const int null_in = open("/dev/null", O_RDONLY);
        if (null_in >= 0) dup2(null_in, STDIN_FILENO);
        // The secret arguments, if any, stay open as descriptor 3.
        if (secret == kSecretFd) fcntl(secret, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
        else if (secret >= 0) dup2(secret, kSecretFd);
        syscall(SYS_close_range, secret >= 0 ? kSecretFd + 1u : 3u, ~0u, 0u);
        LimitChild(limits);
        execvp(argv[0], argv);
        static const char kNotFound[] = "Error: Ghostscript (gs) is not installed\n";
        (void)!write(STDERR_FILENO, kNotFound, sizeof kNotFound - 1);
        _exit(127);
    }

    // How long the next wait may last, and what it means when it runs out.
    int64_t WaitBound(std::string *why) const {
        int64_t bound = kSilenceLimitMs;
        *why = "it wrote nothing for " + std::to_string(kSilenceLimitMs / 1000) + " s";
        const int64_t page_left = int64_t(limits_.page_seconds) * 1000 - page_waited_ms_;
        const int64_t job_left = int64_t(limits_.job_seconds) * 1000 - job_waited_ms_;
        if (limits_.page_seconds && page_left < bound) {
            bound = page_left;
            *why = "one page took it more than " + std::to_string(limits_.page_seconds) + " s";
        }
        if (limits_.job_seconds && job_left < bound) {
            bound = job_left;
            *why = "the document took it more than " + std::to_string(limits_.job_seconds) + " s";
        }
        return std::max<int64_t>(bound, 0);
    }

    bool Fill() {
        if (pipe_ < 0 || stuck_) return false;
        pollfd p{pipe_, POLLIN, 0};
        std::string why;
        const int64_t bound = WaitBound(&why);
        const auto start = std::chrono::steady_clock::now();
        int ready = 0;
        while ((ready = poll(&p, 1, static_cast<int>(bound))) < 0 && errno == EINTR) {}
        const int64_t waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
        page_waited_ms_ += waited;
        job_waited_ms_ += waited;
        if (ready == 0) {
            stuck_ = true;
            stuck_why_ = why;
        }
        if (ready <= 0) return false;
        const ssize_t n = read(pipe_, buffer_, sizeof buffer_);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        at_ = 0, end_ = size_t(n);
        return true;
    }

    void Reap(bool kill_it) {
        if (pid_ <= 0) return;
        if (kill_it || stuck_) kill(pid_, SIGKILL);
        int status = 0;
        // The stream has ended (or the process was killed): it is exiting.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        std::lock_guard<std::mutex> lock(pid_mutex_);
        pid_ = -1;
    }

    std::mutex pid_mutex_;
    pid_t pid_ = -1;
    int pipe_ = -1, messages_ = -1;
    RenderLimits limits_;
    bool stuck_ = false, exited_ = false, ended_ = false;
    std::string stuck_why_;
    int64_t page_waited_ms_ = 0, job_waited_ms_ = 0;
    int status_ = 0, signal_ = 0;
    uint8_t buffer_[1 << 16];
    size_t at_ = 0, end_ = 0;
};

// Dots per inch at which Ghostscript draws, across and down.
struct Resolution {
    double x = 0, y = 0;
};

// One rendered page, 8 bits a sample: CMYK ink-coded, or grey light-coded,
// as the renderer writes them. It counts down the rows its document still
// has to skip to reach the next page.
class RenderedPage : public PageReader {
public:
    RenderedPage(Renderer *renderer, const PageInfo &info, uint32_t *remaining)
        : renderer_(renderer), remaining_(remaining), line_(size_t(info.width) * info.Channels()) {
        info_ = info;
    }

    bool ReadRow(uint16_t *samples, std::string *error) override {
        if (*remaining_ == 0 || !renderer_->Read(line_.data(), line_.size())) {
            *error = "Ghostscript stopped in the middle of a page: " + renderer_->Failure();
            return false;
        }
        --*remaining_;
        for (size_t i = 0; i < line_.size(); ++i) samples[i] = static_cast<uint16_t>(line_[i] * 257);
        return true;
    }

private:
    Renderer *renderer_;
    uint32_t *remaining_;
    std::vector<uint8_t> line_;
};

class RenderedDocument : public Document {
public:
    RenderedDocument(std::unique_ptr<Renderer> renderer, const DocumentOptions &o, const Resolution &at,
                     std::string kind, uint32_t pages)
        : renderer_(std::move(renderer)), options_(o), at_(at), page_count_(pages) {
        kind_ = std::move(kind);
    }

    uint32_t PageCount() const override { return page_count_; }
    void Cancel() override { renderer_->Kill(); }

    std::unique_ptr<PageReader> NextPage(std::string *error) override {
        // What is left of the page before is skipped.
        std::vector<uint8_t> skip(size_t(width_) * channels_);
        for (; remaining_ > 0; --remaining_) {
            if (!renderer_->Read(skip.data(), skip.size())) {
                *error = "Ghostscript stopped in the middle of a page: " + renderer_->Failure();
                return nullptr;
            }
        }
        // The wait for the next page's header is that page's.
        renderer_->StartPage();
        if (renderer_->AtEnd()) return AtEnd(error);
        if (options_.render_limits.max_pages && pages_ >= options_.render_limits.max_pages) {
            renderer_->Kill();
            *error = "the document has more than " + std::to_string(options_.render_limits.max_pages) +
                     " pages, the most printed from one document";
            return nullptr;
        }
        PageInfo info;
        if (!ReadHeader(&info, error)) return nullptr;
        ++pages_;
        remaining_ = info.height;
        width_ = info.width;
        channels_ = info.Channels();
        return std::make_unique<RenderedPage>(renderer_.get(), info, &remaining_);
    }

private:
    // The end of the output: null, with an error when Ghostscript ended
    // with one (a damaged page stops it) or rendered fewer pages than the
    // document has.
    std::unique_ptr<PageReader> AtEnd(std::string *error) {
        std::string why;
        const bool clean = renderer_->EndedCleanly(&why);
        if (why == kNeedsPassword)
            *error = why + (options_.password.empty() ? "" : " (the one given does not open it)");
        else if (pages_ == 0)
            *error = "Ghostscript rendered no page: " + (clean ? std::string("the document has none") : why);
        else if (!clean)
            *error = "Ghostscript stopped after page " + std::to_string(pages_) + ": " + why;
        else if (page_count_ && pages_ < page_count_)
            *error = "Ghostscript rendered " + std::to_string(pages_) + " of the document's " +
                     std::to_string(page_count_) + " pages";
        return nullptr;
    }

    // A header word; '#' starts a comment to the end of its line (Ghostscript
    // names itself in one).
    bool ReadToken(std::string *token) {
        token->clear();
        int c = renderer_->Get();
        while (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '#') {
            if (c == '#')
                while (c >= 0 && c != '\n') c = renderer_->Get();
            c = renderer_->Get();
        }
        while (c >= 0 && c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            *token += static_cast<char>(c);
            if (token->size() > 64) return false;
            c = renderer_->Get();
        }
        return !token->empty();
    }

    // CMYK: P7 WIDTH w HEIGHT h DEPTH 4 MAXVAL 255 TUPLTYPE CMYK ENDHDR
    // grey:  P5 w h 255
    bool ReadHeader(PageInfo *info, std::string *error) {
        const bool grey = options_.render_grey;
        std::string token, value;
        bool ok = ReadToken(&token) && token == (grey ? "P5" : "P7");
        uint32_t depth = grey ? 1 : 0, maxval = 0;
        if (grey) {
            std::string width, height, max;
            ok = ok && ReadToken(&width) && ReadToken(&height) && ReadToken(&max);
            info->width = Number(width);
            info->height = Number(height);
            maxval = Number(max);
        } else {
            while (ok && ReadToken(&token) && token != "ENDHDR") {
                ok = ReadToken(&value);
                if (token == "WIDTH") info->width = Number(value);
                if (token == "HEIGHT") info->height = Number(value);
                if (token == "DEPTH") depth = Number(value);
                if (token == "MAXVAL") maxval = Number(value);
            }
            ok = ok && token == "ENDHDR";
        }
        if (!ok || depth != (grey ? 1u : 4u) || maxval != 255 || info->width == 0 || info->height == 0 ||
            info->width > (1u << 24)) {
            *error = std::string("Ghostscript's output is not a ") + (grey ? "grey" : "CMYK") +
                     " page: " + renderer_->Failure();
            return false;
        }
        info->model = grey ? PixelModel::kGrey : PixelModel::kCmyk;
        info->xdpi = at_.x;
        info->ydpi = at_.y;
        return true;
    }

    std::unique_ptr<Renderer> renderer_;
    DocumentOptions options_;
    Resolution at_;
    uint32_t page_count_;
    static uint32_t Number(const std::string &text) {
        return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    }

    uint32_t remaining_ = 0, width_ = 0, channels_ = 4;
    uint32_t pages_ = 0;
};

// A PostScript string of `text`.
std::string PsString(const std::string &text) {
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

std::string SecretOf(const DocumentOptions &o) {
    return o.password.empty() ? std::string() : PasswordArguments(o.password);
}

// Pages in a PDF, asked of Ghostscript; 0 when it cannot say.
uint32_t PdfPageCount(const std::string &path, const DocumentOptions &o) {
    Renderer counter;
    std::string ignored;
    std::vector<std::string> args = {o.ghostscript, "-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "--permit-file-read=" + path};
    if (!o.password.empty()) args.push_back(kSecretArguments);
    args.insert(args.end(), {"-c", PsString(path) + " (r) file runpdfbegin pdfpagecount = quit"});
    if (!counter.Start(args, o.render_limits, &ignored, SecretOf(o))) return 0;
    std::string out;
    for (int c = counter.Get(); c >= 0 && out.size() < 32; c = counter.Get()) out += static_cast<char>(c);
    return static_cast<uint32_t>(std::strtoul(out.c_str(), nullptr, 10));
}

// Ghostscript converts the page's colours as the image path does: to the
// same CMYK profile with the same intent, sRGB for RGB without a profile of
// its own, black point compensation with the relative intent only. Its
// DeviceCMYK is the output profile itself, so CMYK without a profile prints
// as it is, as a CMYK image does; a profile embedded in the PDF is used.
// DeviceGray prints with K alone unless an output profile is given, as
// grey does.
std::vector<std::string> ColourArgs(const DocumentOptions &o) {
    const std::string profile = o.output_profile.empty() ? kDefaultCmykProfile : o.output_profile;
    return {"--permit-file-read=" + profile,
            "-sOutputICCProfile=" + profile,
            "-sDefaultCMYKProfile=" + profile,
            "-dRenderIntent=" + std::to_string(o.intent),
            std::string("-dBlackPtComp=") + (o.intent == kRelative ? "1" : "0"),
            std::string("-dDeviceGrayToK=") + (o.output_profile.empty() ? "true" : "false")};
}

// Starts Ghostscript on `path` at `at`; null, with the reason, when the
// document cannot be rendered. A PDF's pages are counted first unless
// `count_pages` is false (a draft of its first page needs no count, only
// one of a page asked for, which may not be there).
std::unique_ptr<Document> StartRendering(const std::string &path, const std::string &kind,
                                         const DocumentOptions &o, const Resolution &at, std::string *error,
                                         bool count_pages = true) {
    std::vector<std::string> args = {
        o.ghostscript,
        "-q",
        "-dSAFER",
        "-dBATCH",
        "-dNOPAUSE",
        "-dNOINTERPOLATE",
        // An error in a PDF page ends the rendering (with a status) instead
        // of printing what was drawn of it.
        "-dPDFSTOPONERROR",
        o.render_grey ? "-sDEVICE=pgmraw" : "-sDEVICE=pamcmyk32",
        "-r" + std::to_string(at.x) + "x" + std::to_string(at.y),
        "-sOutputFile=-",
        "-sstdout=%stderr"};
    if (!o.render_grey) {
        const std::vector<std::string> colour = ColourArgs(o);
        args.insert(args.end(), colour.begin(), colour.end());
    }
    if (!o.password.empty()) args.push_back(kSecretArguments);
    // An EPS page is its bounding box.
    if (kind == "EPS") args.push_back("-dEPSCrop");
    if (o.page) args.push_back("-sPageList=" + std::to_string(o.page));
    args.insert(args.end(), {"-f", path});
    uint32_t pages = kind == "EPS" ? 1 : 0;
    if (kind == "PDF" && count_pages) {
        const uint32_t count = PdfPageCount(path, o);
        if (o.page && count && o.page > count) {
            *error = "there is no page " + std::to_string(o.page) + " (the file has " +
                     std::to_string(count) + (count == 1 ? " page)" : " pages)");
            return nullptr;
        }
        pages = o.page ? 1 : count;
    }
    auto renderer = std::make_unique<Renderer>();
    if (!renderer->Start(args, o.render_limits, error, SecretOf(o))) return nullptr;
    return std::make_unique<RenderedDocument>(std::move(renderer), o, at, kind, pages);
}

// The first page's extent in points, across or down, from a draft of it
// a few dots deep: drawn 7200 dots an inch along that axis and `coarse`
// along the other, so it costs little more than reading the page. 0, with
// the reason, when the page cannot be drawn.
double PageExtentPoints(const std::string &path, const std::string &kind, const DocumentOptions &o, bool across,
                        double coarse, std::string *error) {
    constexpr double kFine = 7200;
    DocumentOptions draft = o;
    draft.render_grey = true;
    const Resolution at{across ? kFine : coarse, across ? coarse : kFine};
    std::unique_ptr<Document> doc = StartRendering(path, kind, draft, at, error, o.page != 0);
    std::unique_ptr<PageReader> page = doc ? doc->NextPage(error) : nullptr;
    if (!page) return 0;
    return (across ? page->Info().width : page->Info().height) * 72.0 / kFine;
}

// The same, one dot an inch deep; a page less than half an inch deep has
// no dot at that, and is drawn again finer.
double PageExtentPoints(const std::string &path, const std::string &kind, const DocumentOptions &o, bool across,
                        std::string *error) {
    const double points = PageExtentPoints(path, kind, o, across, 1, error);
    if (points > 0) return points;
    error->clear();
    return PageExtentPoints(path, kind, o, across, 72, error);
}

}  // namespace

std::unique_ptr<Document> OpenRendered(const std::string &path, const std::string &kind,
                                       const DocumentOptions &o, std::string *error) {
    if (o.render_xdpi == 0 || o.render_ydpi == 0) {
        *error = "no resolution to render the page at";
        return nullptr;
    }
    // The options that fail an image fail a document before Ghostscript
    // starts, with the same sentence.
    ColourOptions colour;
    colour.output_profile = o.output_profile;
    colour.intent = o.intent;
    if (!ColourConverter::Create(PixelModel::kRgb, {}, colour, error)) return nullptr;
    Resolution at{double(o.render_xdpi), double(o.render_ydpi)};
    if (o.render_fit_width || o.render_fit_height) {
        const bool across = o.render_fit_width != 0;
        const double points = PageExtentPoints(path, kind, o, across, error);
        if (points <= 0) return nullptr;
        const double scale = (across ? o.render_fit_width / (points / 72 * at.x)
                                     : o.render_fit_height / (points / 72 * at.y));
        at.x *= scale;
        at.y *= scale;
    }
    return StartRendering(path, kind, o, at, error);
}

}  // namespace frontend
