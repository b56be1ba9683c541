/*
 * Runs the printer application as a child server on a free loopback port, with its own folder as
 * home, temporary and state directory, and talks to it through ipptool test files and raw HTTP/1.0
 * requests. Spawn and Reap serve every child process: Spawn merges the environment and sends all
 * output to one file, and Reap waits with a time limit. The Server constructor writes the fixed
 * test files that Start, AddPrinter, Ipp and WaitForJob later name, and Displayed pulls values out
 * of ipptool's printed output. CrashServer finds a running server through /proc by its log file
 * and kills it without a shutdown.
 */
#include "app_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

// The process's own environment, which Spawn copies into each child before adding its overrides.
extern char **environ;

namespace printerapp::test {

namespace {

constexpr const char *kProgram = SWATHLINK_PRINTER_PROGRAM;

// When the file cannot be opened, nothing is inserted and the result is an empty string, so
// callers cannot tell a missing file from an empty one.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file is truncated and rewritten. When it cannot be opened, nothing is written and nothing is
// reported.
void WriteFile(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

// A port nobody listens on now.
int FreePort() {
    // Binding to port 0 lets the kernel pick an unused loopback port, and getsockname reads it
    // back. The socket is closed before the number is returned, so the port is only known to be
    // free at that moment.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// Returns a connected socket or -1. SOCK_CLOEXEC keeps the socket out of children spawned while it
// is open.
int Connect(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return s;
    close(s);
    return -1;
}

// Builds argv and envp completely before fork, so the child only opens files, duplicates
// descriptors and execs. stdin comes from /dev/null, and stdout and stderr share the truncated
// `output` file (mode 0600).
pid_t Spawn(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
            const std::string &output) {
    std::vector<std::string> vars;
    for (char **e = environ; *e; ++e) {
        const std::string v(*e);
        // The key is the text before the first '='. For example, "HOME=/root" gives "HOME", and a
        // HOME in `env` then replaces the parent's.
        if (!env.count(v.substr(0, v.find('=')))) vars.push_back(v);
    }
    for (const auto &[k, v] : env) vars.push_back(k + "=" + v);
    // Programs started here find the library just built by name (under
    // AddressSanitizer dlopen does not read a program's run path), the leak
    // checker leaves alone what PAPPL and libcups keep until exit, and the
    // thread checker PAPPL's own lock order.
    const std::map<std::string, std::string> defaults = {
        {"SWATHLINK_LIBRARY", SWATHLINK_LIBRARY_FILE},
        {"LSAN_OPTIONS", "suppressions=" SWATHLINK_PRINTER_SANITIZER_FILES "/leaks.supp"},
        {"TSAN_OPTIONS", "suppressions=" SWATHLINK_PRINTER_SANITIZER_FILES "/threads.supp"}};
    // A default applies only when neither `env` nor the parent environment names the variable, so
    // sanitizer options set by the caller win.
    for (const auto &[k, v] : defaults)
        if (!env.count(k) && !std::getenv(k.c_str())) vars.push_back(k + "=" + v);
    std::vector<char *> args, envp;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    for (const std::string &v : vars) envp.push_back(const_cast<char *>(v.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        execvpe(args[0], args.data(), envp.data());
        // Reached only when exec failed. _exit skips the parent's atexit handlers and stdio
        // buffers copied by fork, and 127 is the usual "could not run" code.
        _exit(127);
    }
    return pid;
}

// Waits for `pid` at most `limit_s`, then kills it (exit code 124).
ProgramRun Reap(pid_t pid, int limit_s) {
    // Polls every 10 ms. On timeout the child is killed with SIGKILL and then reaped, so no zombie
    // is left, and the result is 124, as timeout(1) reports.
    ProgramRun r;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.exit_code = 124;
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Any signal counts as a crash, including an uncaught SIGTERM. A signal death reports 128 plus
    // the signal, e.g. SIGKILL (9) gives 137 and SIGTERM (15) gives 143.
    r.crashed = WIFSIGNALED(status);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// The last "NAME (type) = value" ipptool displayed for `name`.
std::string Displayed(const std::string &out, const std::string &name) {
    // A line matches only when the name is its first non-space text and is followed by " (". For
    // example, "    job-id (integer) = 7" yields "7". Later matches overwrite earlier ones, and
    // the result is empty when nothing matched.
    std::string value;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(name + " (");
        if (at == std::string::npos || line.find_first_not_of(' ') != at) continue;
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos) value = line.substr(eq + 3);
    }
    return value;
}

// $res and $media are filled in by Submit before a copy is written. The other $ variables come
// from ipptool's -d options, and $filename comes from -f. Both success statuses are accepted
// because a substituted attribute still creates the job.
const char kPrintJobTest[] = R"({
  NAME "Print-Job"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR name job-name $jobname
  ATTR mimeMediaType document-format $filetype
  GROUP job-attributes-tag
  $res
  ATTR keyword print-scaling none
  $media
  FILE $filename
  STATUS successful-ok
  STATUS successful-ok-ignored-or-substituted-attributes
  EXPECT job-id
  DISPLAY job-id
}
)";

// The sizes are in hundredths of a millimetre, with all four margins zero. Submit replaces $type
// with a media-type member or with nothing, and $xdim and $ydim come from -d.
const char kMediaCol[] =
    "ATTR collection media-col { MEMBER collection media-size { MEMBER integer x-dimension $xdim "
    "MEMBER integer y-dimension $ydim } MEMBER integer media-left-margin 0 MEMBER integer "
    "media-right-margin 0 MEMBER integer media-top-margin 0 MEMBER integer media-bottom-margin 0 $type}";

// One query of the job's state. WaitForJob repeats it until the job reaches a final state.
const char kWaitTest[] = R"({
  NAME "The job's state"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $jobid
  ATTR name requesting-user-name $user
  STATUS successful-ok
  DISPLAY job-state
  DISPLAY job-state-reasons
  DISPLAY job-state-message
}
)";

// PAPPL's Create-Printer, as its `add` sub-command sends it: over TCP, so
// that servers side by side never meet (as root, every server's domain
// socket is /run/swathlink-printer.sock).
const char kCreatePrinterTest[] = R"({
  NAME "Create-Printer"
  OPERATION Create-Printer
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri system-uri $uri
  ATTR name requesting-user-name $user
  ATTR keyword printer-service-type print
  ATTR keyword smi55357-driver $driver
  ATTR uri smi55357-device-uri $device
  GROUP printer-attributes-tag
  ATTR name printer-name $name
  STATUS successful-ok
}
)";

const char kCancelTest[] = R"({
  NAME "Cancel the job"
  OPERATION Cancel-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $jobid
  ATTR name requesting-user-name $user
  STATUS successful-ok
}
)";

// Asks only for the four attributes it displays, and PrinterAttribute reads one of them back by
// name.
const char kPrinterTest[] = R"({
  NAME "Printer state"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes printer-state,printer-state-reasons,printer-resolution-default,printer-is-accepting-jobs
  STATUS successful-ok
  DISPLAY printer-state
  DISPLAY printer-is-accepting-jobs
  DISPLAY printer-state-reasons
  DISPLAY printer-resolution-default
}
)";

}  // namespace

// mkdtemp replaces the X's in place and creates the directory with mode 0700.
TempDir::TempDir() {
    char pattern[] = "/tmp/swathlink-printer-test-XXXXXX";
    root = mkdtemp(pattern);
}

// Errors from removal are ignored. Setting SWATHLINK_KEEP_TEST_FILES to any value keeps the folder
// for inspection.
TempDir::~TempDir() {
    std::error_code ec;
    if (!std::getenv("SWATHLINK_KEEP_TEST_FILES")) std::filesystem::remove_all(root, ec);
}

// mkstemp only reserves a unique name. The descriptor is closed because the child opens the file
// again by name, and the file is read after the child is reaped and then removed.
ProgramRun RunProgram(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                      int limit_s) {
    char pattern[] = "/tmp/swathlink-printer-run-XXXXXX";
    const int fd = mkstemp(pattern);
    close(fd);
    ProgramRun r = Reap(Spawn(argv, env, pattern), limit_s);
    r.out = ReadFile(pattern);
    unlink(pattern);
    return r;
}

// The condition is checked first, so a condition that already holds returns at once. A false
// result means the deadline passed while the condition was still false.
bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The reason StartBoard reports is dropped, and the caller sees only the returned pointer.
BoardPtr StartEmulator(const std::string &ip, uint32_t answer_latency_ms) {
    swathboard::BoardConfig config;
    config.ip = ip;
    config.answer_latency_ms = answer_latency_ms;
    std::string error;
    return BoardPtr(swathboard::StartBoard(config, &error));
}

// Writes the fixed test files into the folder so that later ipptool runs can name them. The
// Print-Job file is written with its placeholders as they are, and Submit writes its own filled-in
// copy.
Server::Server(const std::string &folder) : folder_(folder), log_(folder + "/server.log") {
    WriteFile(folder_ + "/print-job.test", kPrintJobTest);
    WriteFile(folder_ + "/wait.test", kWaitTest);
    WriteFile(folder_ + "/cancel.test", kCancelTest);
    WriteFile(folder_ + "/create-printer.test", kCreatePrinterTest);
    WriteFile(folder_ + "/printer.test", kPrinterTest);
}

// A server still running at destruction is stopped, and its error text is discarded.
Server::~Server() {
    std::string ignored;
    if (pid_ > 0) Stop(&ignored);
}

// The caller's extra variables go in first. map::insert never overwrites, so a caller's HOME or
// TMPDIR wins over the folder. With TMPDIR pointing at the folder, a non-root server's domain
// socket is created there, which is what Start waits for.
std::map<std::string, std::string> Server::Env() const {
    std::map<std::string, std::string> env = extra_env_;
    env.insert({{"HOME", folder_},
            {"TMPDIR", folder_},
            {"XDG_CONFIG_HOME", folder_},
            {"XDG_STATE_HOME", folder_ + "/state"},
            // The protocol's pauses shortened, but not so far that a loaded
            // machine misses the cancel's bound (0.88 s at 0.01) against a
            // board that answers 100 ms late.
            {"SWATHLINK_TIME_SCALE", "0.1"}});
    return env;
}

void ServerTest::SetUp() {
    server_ = std::make_unique<Server>(dir_.root);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
}

// On failure, at most the first 20000 characters of the server log are printed after the test's
// own output.
void ServerTest::TearDown() {
    std::string error;
    EXPECT_TRUE(server_->Stop(&error)) << error;
    if (HasFailure()) std::fprintf(stderr, "server log:\n%s\n", server_->LogText().substr(0, 20000).c_str());
}

std::string Server::LogText() const { return ReadFile(log_); }

// The socket path follows the server's own pattern, TMPDIR + "/swathlink-printer" + uid + ".sock",
// with TMPDIR set to the folder by Env. emplace leaves a listen-hostname supplied by the caller in
// place.
bool Server::Start(std::string *error) {
    port_ = FreePort();
    // papplMainloop's domain socket (the sub-commands'), and the port. As
    // root the socket is /run/swathlink-printer.sock, shared by servers side
    // by side: then the port alone tells this one is up.
    const std::string socket = folder_ + "/swathlink-printer" + std::to_string(getuid()) + ".sock";
    std::map<std::string, std::string> options = extra_options_;
    options.emplace("listen-hostname", "127.0.0.1");
    std::vector<std::string> argv{kProgram,
                                  "server",
                                  "-o",
                                  "server-port=" + std::to_string(port_),
                                  "-o",
                                  "log-file=" + log_,
                                  "-o",
                                  "log-level=debug",
                                  "-o",
                                  "state-directory=" + folder_ + "/state"};
    for (const auto &[name, value] : options) {
        argv.push_back("-o");
        argv.push_back(name + "=" + value);
    }
    pid_ = Spawn(argv, Env(), folder_ + "/server.out");
    const bool up = WaitUntil(
        [&] {
            // A non-root server counts as up only when both its socket file exists and its port
            // accepts a connection. As root the socket path is shared, so only the port is
            // checked.
            if (getuid() != 0 && !std::filesystem::exists(socket)) return false;
            const int s = Connect(port_);
            if (s >= 0) close(s);
            return s >= 0;
        },
        std::chrono::seconds(20));
    if (!up) *error = "the server did not come up: " + ReadFile(folder_ + "/server.out") + LogText();
    return up;
}

// pid_ is cleared before the result is judged, so a second Stop is a no-op. Only exit code 0
// counts as success, so the server must handle SIGTERM itself. An uncaught SIGTERM gives 143, and
// a server still running after 20 s gives 124.
bool Server::Stop(std::string *error) {
    if (pid_ <= 0) return true;
    // As systemd stops it. (PAPPL 1.3.1's Shutdown-All-Printers does not end
    // the server.)
    kill(pid_, SIGTERM);
    const ProgramRun r = Reap(pid_, 20);
    pid_ = -1;
    if (r.exit_code == 0) return true;
    *error = "the server ended with " + std::to_string(r.exit_code) + (r.crashed ? " (crashed)" : "") + ": " +
             ReadFile(folder_ + "/server.out");
    return false;
}

// Runs one of the program's sub-commands with the server's environment, so it looks under the same
// TMPDIR and HOME as the server.
ProgramRun Server::Command(const std::vector<std::string> &args) {
    std::vector<std::string> argv{kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, Env(), 30);
}

bool Server::AddPrinter(const std::string &name, const std::string &board, const std::string &driver,
                        std::string *error) {
    std::vector<std::string> argv{"ipptool", "-tv", "-T", "30"};
    const std::string device = board.find("://") == std::string::npos ? "swathlink://" + board : board;
    for (const std::string &v : {"name=" + name, "device=" + device, "driver=" + driver}) {
        argv.push_back("-d");
        argv.push_back(v);
    }
    argv.push_back("ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/system");
    argv.push_back(folder_ + "/create-printer.test");
    const ProgramRun r = RunProgram(argv, Env(), 30);
    if (r.exit_code != 0) *error = r.out;
    return r.exit_code == 0;
}

std::string Server::Uri(const std::string &printer) const {
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/" + printer;
}

ProgramRun Server::Ipp(const std::string &printer, const std::string &test_file,
                       const std::vector<std::string> &vars, int limit_s) {
    std::vector<std::string> argv{"ipptool", "-tv", "-T", "30"};
    for (const std::string &v : vars) {
        argv.push_back("-d");
        argv.push_back(v);
    }
    argv.push_back(Uri(printer));
    argv.push_back(folder_ + "/" + test_file);
    return RunProgram(argv, Env(), limit_s);
}

// Returns the new job's id, or 0 with ipptool's output in `error`. atoi of the empty string
// Displayed gives for a missing job-id is 0. The job name is the file's base name.
int Server::Submit(const std::string &printer, const JobRequest &job, std::string *error) {
    std::vector<std::string> vars{"filetype=" + job.format,
                                  "jobname=" + std::filesystem::path(job.file).filename().string()};
    std::string media;
    // With no width, $media is removed entirely and no xdim or ydim is passed, so the job carries
    // no media-col.
    if (job.width_hmm > 0) {
        media = kMediaCol;
        media.replace(media.find("$type"), 5,
                      job.media_type.empty() ? "" : "MEMBER keyword media-type " + job.media_type + " ");
        vars.push_back("xdim=" + std::to_string(job.width_hmm));
        vars.push_back("ydim=" + std::to_string(job.length_hmm));
    }
    // The resolution and the media collection go into a copy of the test
    // file (ipptool has no way to leave out an attribute of a test).
    std::string text = kPrintJobTest;
    // For example, xdpi 600 and ydpi 300 give "ATTR resolution printer-resolution 600x300dpi". An
    // xdpi of 0 removes the line and sends no resolution.
    text.replace(text.find("$res"), 4,
                 job.xdpi > 0 ? "ATTR resolution printer-resolution " + std::to_string(job.xdpi) + "x" +
                                    std::to_string(job.ydpi) + "dpi"
                              : std::string());
    text.replace(text.find("$media"), 6, media);
    // The copy's name combines the process id with a hash of the file and printer, so different
    // files or printers never share a copy. The same pair submitted again rewrites the same copy.
    const std::string file = "print-job-" + std::to_string(getpid()) + "-" +
                             std::to_string(std::hash<std::string>{}(job.file + printer)) + ".test";
    WriteFile(folder_ + "/" + file, text);
    std::vector<std::string> argv{"ipptool", "-tv", "-T", "30", "-f", job.file};
    for (const std::string &v : vars) {
        argv.push_back("-d");
        argv.push_back(v);
    }
    argv.push_back(Uri(printer));
    argv.push_back(folder_ + "/" + file);
    const ProgramRun r = RunProgram(argv, Env(), 60);
    const int id = std::atoi(Displayed(r.out, "job-id").c_str());
    if (id == 0) *error = r.out;
    return id;
}

// Returns as soon as the state is completed, aborted or canceled. Otherwise it returns the last
// answer once limit_s has passed, for example still "processing". A single ask can take up to 30
// s, so the total can run past limit_s.
JobEnd Server::WaitForJob(const std::string &printer, int job_id, int limit_s) {
    // Asked again and again: ipptool's own repeat waits seconds between asks.
    JobEnd end;
    end.id = job_id;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    for (;;) {
        const ProgramRun r = Ipp(printer, "wait.test", {"jobid=" + std::to_string(job_id)}, 30);
        end.state = Displayed(r.out, "job-state");
        end.reasons = Displayed(r.out, "job-state-reasons");
        end.message = Displayed(r.out, "job-state-message");
        end.client_output = r.out;
        if (end.state == "completed" || end.state == "aborted" || end.state == "canceled" ||
            std::chrono::steady_clock::now() > give_up)
            return end;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// When submission failed, the JobEnd has id 0, an empty state and ipptool's output.
JobEnd Server::Print(const std::string &printer, const JobRequest &job, int limit_s) {
    std::string error;
    const int id = Submit(printer, job, &error);
    if (id == 0) {
        JobEnd end;
        end.client_output = error;
        return end;
    }
    return WaitForJob(printer, id, limit_s);
}

bool Server::Cancel(const std::string &printer, int job_id) {
    return Ipp(printer, "cancel.test", {"jobid=" + std::to_string(job_id)}).exit_code == 0;
}

std::string Server::PrinterAttribute(const std::string &printer, const std::string &name) {
    return Displayed(Ipp(printer, "printer.test", {}).out, name);
}

namespace {

// A header's value (lower case) in an HTTP head; empty when absent.
std::string Header(const std::string &head, const std::string &name) {
    // The whole head is lower-cased, so `name` must be lower case and the value returned is lower
    // case too. The search needs a preceding CRLF, so the status line never matches. For example,
    // "\r\nContent-Length: 42" gives "42", and the +3 skips the CRLF and the colon.
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    size_t from = at + name.size() + 3;
    while (from < lower.size() && lower[from] == ' ') ++from;
    return lower.substr(from, lower.find("\r\n", from) - from);
}

// Whether `reply` holds a whole answer: its head, then its length's worth
// of body or the last chunk.
bool WholeAnswer(const std::string &reply) {
    const size_t split = reply.find("\r\n\r\n");
    if (split == std::string::npos) return false;
    const std::string head = reply.substr(0, split);
    if (Header(head, "transfer-encoding") == "chunked")
        return reply.size() >= split + 9 && reply.compare(reply.size() - 7, 7, "\r\n0\r\n\r\n") == 0;
    const std::string length = Header(head, "content-length");
    return !length.empty() && reply.size() - split - 4 >= std::stoull(length);
}

// Each chunk is a hex size line, its data and a CRLF. For example, "5\r\nhello\r\n0\r\n\r\n" gives
// "hello". stoul stops at the first non-hex character, so a chunk extension such as "5;x" still
// reads as 5. Decoding stops at the zero chunk or at an unfinished size line.
std::string Unchunked(const std::string &chunked) {
    std::string out;
    size_t at = 0;
    while (at < chunked.size()) {
        const size_t line_end = chunked.find("\r\n", at);
        if (line_end == std::string::npos) break;
        const size_t n = std::stoul(chunked.substr(at, line_end - at), nullptr, 16);
        if (n == 0) break;
        out += chunked.substr(line_end + 2, n);
        at = line_end + 2 + n + 2;
    }
    return out;
}

}  // namespace

int Server::Get(const std::string &path, std::string *body) { return Http("GET " + path, "", body); }

int Server::Post(const std::string &path, const std::string &form, std::string *body) {
    return Http("POST " + path, form, body);
}

// Sends one HTTP/1.0 request with Connection: close, carrying a url-encoded form only when `form`
// is not empty. Returns 0 when the connection or the write fails.
int Server::Http(const std::string &request_line, const std::string &form, std::string *body) {
    const int s = Connect(port_);
    if (s < 0) return 0;
    std::string request =
        request_line + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nConnection: close\r\n";
    if (!form.empty())
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(form.size()) + "\r\n";
    request += "\r\n" + form;
    if (write(s, request.data(), request.size()) < 0) {
        close(s);
        return 0;
    }
    std::string reply;
    char buffer[65536];
    timeval limit{20, 0};
    // The 20 s receive timeout makes a silent server end the read loop with an error instead of
    // blocking forever.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // PAPPL keeps the connection open after a chunked answer: read up to
    // the answer's end, not the connection's.
    for (ssize_t n; !WholeAnswer(reply) && (n = read(s, buffer, sizeof buffer)) > 0;)
        reply.append(buffer, size_t(n));
    close(s);
    const size_t split = reply.find("\r\n\r\n");
    *body = split == std::string::npos ? "" : reply.substr(split + 4);
    if (split != std::string::npos && Header(reply.substr(0, split), "transfer-encoding") == "chunked")
        *body = Unchunked(*body);
    // The status code is read after "HTTP/1.x ", e.g. "HTTP/1.1 200 OK" gives 200. A reply of 12
    // bytes or fewer gives 0.
    return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
}

}  // namespace printerapp::test

namespace printerapp::test {

int StartProgram(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                 const std::string &output) {
    return Spawn(argv, env, output);
}

// A pid that is not positive gives a default ProgramRun without signalling anything. Otherwise the
// program gets SIGTERM and then the same bounded wait as Reap.
ProgramRun StopProgram(int pid, int limit_s) {
    if (pid <= 0) return {};
    kill(pid, SIGTERM);
    return Reap(pid, limit_s);
}

int UnusedPort() { return FreePort(); }

bool PortOpen(int port) {
    const int s = Connect(port);
    if (s >= 0) close(s);
    return s >= 0;
}

std::string FileText(const std::string &path) { return ReadFile(path); }

}  // namespace printerapp::test

namespace printerapp::test {

namespace {

// The process this test started whose command line names `log_file`
// (every server of a test logs to a file of its own); -1 when none.
pid_t ServerProcess(const std::string &log_file) {
    const std::string wanted = "log-file=" + log_file;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline = ReadFile(entry.path().string() + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', '\n');
        if (cmdline.find("\n" + wanted + "\n") != std::string::npos)
            return std::stoi(name);
    }
    return -1;
}

}  // namespace

// SIGKILL gives the server no chance to shut down, leaving its state directory as a crash would.
// waitpid then reaps it, which succeeds only when the server is this process's child, as
// Server::Start makes it.
bool CrashServer(const Server &server) {
    const pid_t pid = ServerProcess(server.Log());
    if (pid <= 0 || kill(pid, SIGKILL) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid;
}

}  // namespace printerapp::test
