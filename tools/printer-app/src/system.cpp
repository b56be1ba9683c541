#include "system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app.h"
#include "board_device.h"
#include "document_filter.h"
#include "drivers.h"
#include "job_operations.h"
#include "job_queue.h"
#include "network_gate.h"
#include "printer_attributes.h"
#include "printer_page.h"
#include "swathlink_version.h"

namespace printerapp {

const char kFooterHtml[] = "swathlink-printer " SWATHLINK_VERSION;

namespace {

constexpr int kDefaultPort = 8631;
// PAPPL refuses a PNG or JPEG past these (and 1.3.1 loops on a wider PNG):
// the widest roll at the highest resolution, with room, and the longest.
constexpr int kMaxImagePixels = 262144;
constexpr size_t kMaxImageBytes = size_t(16) << 30;

pappl_loglevel_t LogLevelOf(const char *name) {
    if (!name) return PAPPL_LOGLEVEL_INFO;
    if (!std::strcmp(name, "debug")) return PAPPL_LOGLEVEL_DEBUG;
    if (!std::strcmp(name, "warn")) return PAPPL_LOGLEVEL_WARN;
    if (!std::strcmp(name, "error")) return PAPPL_LOGLEVEL_ERROR;
    if (!std::strcmp(name, "fatal")) return PAPPL_LOGLEVEL_FATAL;
    return PAPPL_LOGLEVEL_INFO;
}

bool MakeFolder(const std::string &dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec) chmod(dir.c_str(), 0700);
    return !ec;
}

// What every printer gets when it is made or loaded: its page and its inks.
void SetUpPrinter(pappl_printer_t *printer, void *) {
    AddPrinterPage(printer, nullptr);
    SetSupplies(printer, IsBlackOnly(printer));
}

// papplMainloop's domain socket is made world-writable (mode 0777), and a
// client on it is taken for a local administrator: only the server's own
// user (and root) may use it.
bool CloseLocalSocket(pappl_system_t *, void *) {
    const char *tmp = std::getenv("TMPDIR");
    const std::string mine = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + kAppName + std::to_string(getuid()) + ".sock";
    const std::string path = getuid() == 0 ? std::string("/run/") + kAppName + ".sock" : mine;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid()) chmod(path.c_str(), 0600);
    return false;  // once
}

// Network clients reach PAPPL through the gate, which signs administrators
// in; PAPPL itself listens on loopback only. False with the reason told.
bool OpenToNetwork(pappl_system_t *system, const char *listen, int port, int num_options, cups_option_t *options) {
    if (!listen) listen = "localhost";
    if (ListensOnLoopbackOnly(listen)) return papplSystemAddListeners(system, listen);
    if (!papplSystemAddListeners(system, "127.0.0.1")) return false;
    GateSettings settings;
    settings.pappl_port = port;
    if (const char *v = cupsGetOption("auth-service", num_options, options)) settings.login.pam_service = v;
    if (const char *v = cupsGetOption("auth-config-dir", num_options, options)) settings.login.pam_dir = v;
    if (const char *v = cupsGetOption("admin-group", num_options, options)) settings.login.admin_group = v;
    if (const char *v = cupsGetOption("show-job-names", num_options, options))
        settings.show_job_names = !std::strcmp(v, "yes") || !std::strcmp(v, "true");
    auto gate = std::make_unique<NetworkGate>(system, settings);
    std::string error;
    if (!gate->Listen(listen, port, &error) || !gate->Start(&error)) {
        std::fprintf(stderr, "%s: %s\n", kAppName, error.c_str());
        return false;
    }
    if (settings.login.pam_service.empty())
        papplLog(system, PAPPL_LOGLEVEL_WARN,
                 "No auth-service is set: clients on the network may print, but nobody may administer from there.");
    TheApp().SetGate(std::move(gate));
    return true;
}

bool SaveState(pappl_system_t *system, void *data) {
    return SaveStateAtomically(system, *static_cast<const std::string *>(data));
}

}  // namespace

pappl_system_t *MakeSystem(int num_options, cups_option_t *options, void *) {
    App &app = TheApp();
    const char *state = cupsGetOption("state-directory", num_options, options);
    app.SetStateDirectory(state ? state : App::DefaultStateDirectory());
    if (!MakeFolder(app.StateDirectory())) {
        std::fprintf(stderr, "%s: cannot make the state directory %s\n", kAppName,
                     app.StateDirectory().c_str());
        return nullptr;
    }
    const char *spool = cupsGetOption("spool-directory", num_options, options);
    static std::string spool_dir;
    spool_dir = spool ? spool : app.StateDirectory() + "/spool";
    MakeFolder(spool_dir);
    const char *log = cupsGetOption("log-file", num_options, options);
    static std::string log_file;
    log_file = log ? log : app.StateDirectory() + "/" + kAppName + ".log";
    const char *port_text = cupsGetOption("server-port", num_options, options);
    const int port = port_text ? std::atoi(port_text) : kDefaultPort;

    pappl_system_t *system = papplSystemCreate(
        static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                                      PAPPL_SOPTIONS_WEB_LOG),
        kAppName, port, nullptr, spool_dir.c_str(), log_file.c_str(),
        LogLevelOf(cupsGetOption("log-level", num_options, options)), nullptr, false);
    if (!system) return nullptr;
    if (!OpenToNetwork(system, cupsGetOption("listen-hostname", num_options, options), port, num_options, options)) {
        papplSystemDelete(system);
        return nullptr;
    }
    // papplMainloop adds the domain socket its sub-commands talk to.
    papplSystemAddTimerCallback(system, 0, 0, CloseLocalSocket, nullptr);
    papplSystemSetFooterHTML(system, kFooterHtml);
    papplSystemSetMaxImageSize(system, kMaxImageBytes, kMaxImagePixels, kMaxImagePixels);
    papplSystemSetPrinterDrivers(system, DriverCount(), Drivers(), AutoAdd, SetUpPrinter, DriverCallback,
                                 nullptr);
    AddBoardScheme();
    AddDocumentFilters(system);
    papplSystemSetOperationCallback(system, AnswerJobOperation, nullptr);
    static std::string state_file;
    state_file = app.StateFile();
    JobQueue &queue = app.MakeJobQueue(spool_dir);
    queue.RepairState(state_file);  // what a crash left
    papplSystemLoadState(system, state_file.c_str());
    queue.Start(system);
    // PAPPL 1.3.1's web password lets a wrong password through when it
    // shares a prefix with the right one; administrators sign in through
    // the gate instead.
    papplSystemSetPassword(system, "");
    papplSystemSetSaveCallback(system, SaveState, &state_file);
    return system;
}

}  // namespace printerapp
