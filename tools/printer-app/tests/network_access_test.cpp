// The printer as a print shop's network reaches it: the server listens on a
// network address (192.0.2.1, on this namespace's loopback device) and every
// client comes from that address, not from loopback. These tests run in a
// network namespace of their own (the "printer_app.network" test entry
// makes it); anywhere else they skip.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_harness.h"

namespace printerapp::test {
namespace {

constexpr const char *kNetworkAddress = "192.0.2.1";
constexpr const char *kPassword = "right-horse-battery";
constexpr const char *kPamService = "swathlink-printer-test";

bool HaveNetworkAddress() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, kNetworkAddress, &a.sin_addr);
    const bool ok = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

void WriteText(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

std::string UserName() {
    const passwd *pw = getpwuid(getuid());
    return pw ? pw->pw_name : "root";
}

std::string GroupName() {
    const passwd *pw = getpwuid(getuid());
    const group *g = pw ? getgrgid(pw->pw_gid) : nullptr;
    return g ? g->gr_name : "root";
}

// A PAM configuration of the test's own: the password is kPassword, for
// the user running the test.
std::string WritePamConfig(const TempDir &dir) {
    const std::string pam = dir.Path("pam");
    mkdir(pam.c_str(), 0700);
    WriteText(pam + "/password", kPassword);
    WriteText(pam + "/check-password",
              "#!/bin/sh\npassword=$(tr -d '\\000')\n[ \"$password\" = \"$(cat \"$(dirname \"$0\")/password\")\" ]\n");
    chmod((pam + "/check-password").c_str(), 0700);
    WriteText(pam + "/" + kPamService, "auth required pam_exec.so expose_authtok quiet " + pam +
                                           "/check-password\naccount required pam_permit.so\n");
    return pam;
}

// An IPP request of one operation, as an ipptool test file.
std::string IppTest(const std::string &operation, const std::string &user, const std::string &extra = "") {
    return "{\n NAME \"" + operation + "\"\n OPERATION " + operation +
           "\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
           " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
           " ATTR name requesting-user-name " +
           user + "\n" + extra + "}\n";
}

// The status line's code of an HTTP request from the network address.
int HttpStatus(int port, const std::string &method, const std::string &path) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, kNetworkAddress, &a.sin_addr);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
        close(s);
        return -1;
    }
    const std::string body = method == "POST" ? "a=b" : "";
    const std::string request = method + " " + path + " HTTP/1.1\r\nHost: " + kNetworkAddress + ":" +
                                std::to_string(port) + "\r\nConnection: close\r\n" +
                                (method == "POST" ? "Content-Type: application/x-www-form-urlencoded\r\n" : "") +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!write(s, request.data(), request.size());
    timeval limit{20, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char line[64] = {};
    const ssize_t n = read(s, line, sizeof line - 1);
    close(s);
    int code = -1;
    if (n > 0) std::sscanf(line, "HTTP/%*s %d", &code);
    return code;
}

class NetworkAccess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveNetworkAddress()) GTEST_SKIP() << "needs 192.0.2.1 in a namespace of its own";
        server_ = std::make_unique<Server>(dir_.root);
        server_->SetOption("listen-hostname", kNetworkAddress);
        server_->SetOption("auth-service", kPamService);
        server_->SetOption("auth-config-dir", WritePamConfig(dir_));
        server_->SetOption("admin-group", GroupName());
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        ASSERT_TRUE(server_->AddPrinter("wide", "swathboard://127.0.0.231", "swathlink_cmyk", &error)) << error;
    }
    void TearDown() override {
        if (!server_) return;
        std::string error;
        EXPECT_TRUE(server_->Stop(&error)) << error;
        if (HasFailure()) std::fprintf(stderr, "server log:\n%s\n", server_->LogText().substr(0, 20000).c_str());
    }

    // ipptool's output for `test` sent to `uri_path` on the network
    // address ("ipps://USER:PASSWORD@" when `login` is given).
    std::string Ipp(const std::string &test, const std::string &uri_path = "/ipp/print/wide",
                    const std::string &login = "", bool tls = false) {
        static int n = 0;
        const std::string file = dir_.Path("request" + std::to_string(++n) + ".test");
        WriteText(file, test);
        const std::string uri = std::string(tls ? "ipps://" : "ipp://") + (login.empty() ? "" : login + "@") +
                                kNetworkAddress + ":" + std::to_string(server_->Port()) + uri_path;
        return RunProgram({"ipptool", "-tv", "-T", "20", uri, file}, server_->Environment(), 60).out;
    }

    TempDir dir_;
    std::unique_ptr<Server> server_;
};

// What a client on the network may not do without signing in as an
// administrator: each request is refused, and the printer is unchanged.
TEST_F(NetworkAccess, AdministrationFromTheNetworkNeedsAnAdministrator) {
    struct Case {
        const char *what;
        std::string test, path;
    };
    const std::string group = " GROUP printer-attributes-tag\n ATTR text printer-location \"moved\"\n";
    const std::vector<Case> cases = {
        {"disable the printer", IppTest("Disable-Printer", "mallory"), "/ipp/print/wide"},
        {"enable the printer", IppTest("Enable-Printer", "mallory"), "/ipp/print/wide"},
        {"pause the printer", IppTest("Pause-Printer", "mallory"), "/ipp/print/wide"},
        {"set its location", IppTest("Set-Printer-Attributes", "mallory", group), "/ipp/print/wide"},
        {"purge its jobs", IppTest("Purge-Jobs", "mallory"), "/ipp/print/wide"},
        {"delete the printer",
         "{\n OPERATION Delete-Printer\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
         " ATTR naturalLanguage attributes-natural-language en\n ATTR uri system-uri $uri\n"
         " ATTR integer printer-id 1\n}\n",
         "/ipp/system"},
    };
    for (const Case &c : cases) {
        const std::string out = Ipp(c.test, c.path);
        EXPECT_NE(out.find("client-error-forbidden"), std::string::npos) << c.what << ":\n" << out;
    }
    EXPECT_EQ(server_->PrinterAttribute("wide", "printer-state"), "idle");
    EXPECT_EQ(server_->PrinterAttribute("wide", "printer-is-accepting-jobs"), "true");
}

// The web pages that change something or show what others printed are an
// administrator's; the status pages are anyone's.
TEST_F(NetworkAccess, WebPagesOfAdministrationAreRefused) {
    struct Case {
        const char *method, *path;
        int status;
    };
    const Case cases[] = {
        {"GET", "/", 200},
        {"GET", "/wide", 200},
        {"GET", "/nosuchprinter", 403},
        {"GET", "/logs", 403},
        {"GET", "/logfile.txt", 403},
        {"GET", "/addprinter", 403},
        {"POST", "/addprinter", 403},
        {"POST", "/wide/delete", 403},
        {"GET", "/wide/jobs", 403},
        {"GET", "/wide/board", 403},
        {"POST", "/wide/board", 403},
        {"GET", "/wide/sheet.png", 403},
        {"POST", "/config", 403},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HttpStatus(server_->Port(), c.method, c.path), c.status) << c.method << " " << c.path;
}

// Another user's job: neither cancelled nor listed by name to a client
// that only says who it is; its owner may cancel it.
TEST_F(NetworkAccess, AnotherUsersJobIsTheirs) {
    const std::string hold = " ATTR mimeMediaType document-format application/postscript\n"
                             " GROUP job-attributes-tag\n ATTR keyword job-hold-until indefinite\n"
                             " ATTR name job-name \"alice-secret-plans\"\n FILE $filename\n"
                             " EXPECT job-id\n DISPLAY job-id\n";
    const std::string doc = dir_.Path("page.ps");
    WriteText(doc, "%!PS\nshowpage\n");
    const std::string printed =
        RunProgram({"ipptool", "-tv", "-T", "20", "-f", doc,
                    std::string("ipp://") + kNetworkAddress + ":" + std::to_string(server_->Port()) + "/ipp/print/wide",
                    (WriteText(dir_.Path("held.test"), IppTest("Print-Job", "alice", hold)), dir_.Path("held.test"))},
                   server_->Environment(), 60)
            .out;
    const size_t at = printed.find("job-id (integer) = ");
    ASSERT_NE(at, std::string::npos) << printed;
    const std::string id = std::to_string(std::atoi(printed.c_str() + at + 19));
    const std::string job = " ATTR integer job-id " + id + "\n";

    const std::string listed = Ipp(IppTest("Get-Jobs", "mallory", " ATTR keyword which-jobs not-completed\n"
                                                                   " ATTR keyword requested-attributes job-name\n"));
    EXPECT_EQ(listed.find("alice-secret-plans"), std::string::npos) << listed;
    EXPECT_NE(Ipp(IppTest("Cancel-Job", "mallory", job)).find("client-error-forbidden"), std::string::npos);
    EXPECT_NE(Ipp(IppTest("Get-Job-Attributes", "mallory", job)).find("client-error-forbidden"), std::string::npos);
    EXPECT_NE(Ipp(IppTest("Cancel-Job", "alice", job)).find("successful-ok"), std::string::npos);
}

// An administrator signs in over TLS; a password that only shares a
// prefix with the right one, or none, is refused, and nothing signs in
// over a plain connection.
TEST_F(NetworkAccess, AdministratorsSignInOverTlsWithTheRightPassword) {
    const std::string user = UserName(), right = kPassword;
    struct Case {
        const char *what;
        std::string login;
        bool tls;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"a prefix of the password", user + ":" + right.substr(0, right.size() - 1), true, false},
        {"the password and more", user + ":" + right + "x", true, false},
        {"no password", "", true, false},
        {"the right password in clear", user + ":" + right, false, false},
        {"the right password over TLS", user + ":" + right, true, true},
    };
    for (const Case &c : cases) {
        const std::string out = Ipp(IppTest("Pause-Printer", user), "/ipp/print/wide", c.login, c.tls);
        EXPECT_EQ(out.find("successful-ok") != std::string::npos, c.allowed) << c.what << ":\n" << out;
    }
    EXPECT_EQ(server_->PrinterAttribute("wide", "printer-state"), "stopped");
}

// The printer names the address a client used, plain and TLS, each with
// its security: what conformance checkers and clients pair up.
TEST_F(NetworkAccess, PrinterUrisNameTheAddressUsed) {
    const std::string out = Ipp(IppTest("Get-Printer-Attributes", "anyone",
                                        " ATTR keyword requested-attributes "
                                        "printer-uri-supported,uri-security-supported\n"));
    const std::string base = std::string(kNetworkAddress) + ":" + std::to_string(server_->Port()) + "/ipp/print/wide";
    EXPECT_NE(out.find("ipp://" + base + ",ipps://" + base), std::string::npos) << out;
    EXPECT_NE(out.find("uri-security-supported (1setOf keyword) = none,tls"), std::string::npos) << out;
}

}  // namespace
}  // namespace printerapp::test

namespace printerapp::test {
namespace {

// CUPS's own conformance files, run as a client on the network runs them.
// Where PAPPL 1.3.1 leaves no way to provide what a file asks, the tests
// that must fail for it are named here, with the reason.
struct ConformanceFile {
    const char *name;
    std::vector<std::string> cannot_pass;
};

const ConformanceFile kConformanceFiles[] = {
    {"ipp-1.1.test", {}},
    {"ipp-2.0.test", {}},
    {"ipp-2.1.test", {}},
    // Page overrides are not applied by PAPPL's job processing, so the
    // printer does not claim them.
    {"ipp-everywhere.test", {"PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes"}},
    // IPP/2.2's production operations (Promote-Job, Schedule-Job-After,
    // Suspend-Current-Job, Restart-Printer, documents of a job) and
    // multiple-document jobs are not in PAPPL 1.3.1.
    {"ipp-2.2.test", {"PWG 5100.12 section 6.4 - Required Printer Description Attributes"}},
};

void PrintTo(const ConformanceFile &file, std::ostream *out) { *out << file.name; }

class Conformance : public NetworkAccess, public ::testing::WithParamInterface<ConformanceFile> {
protected:
    // The documents the files name, in the folder ipptool runs in.
    void MakeDocuments(const std::string &folder) {
        mkdir(folder.c_str(), 0700);
        for (const char *size : {"a4", "letter"}) {
            const std::string ps = folder + "/document-" + size + ".ps";
            WriteText(ps, std::string("%!PS-Adobe-3.0\n%%Pages: 1\n%%Page: 1 1\n/Helvetica findfont 24 scalefont "
                                      "setfont 72 700 moveto (Conformance page ") +
                              size + ") show 72 72 moveto 200 200 rlineto stroke showpage\n%%EOF\n");
            RunProgram({"ps2pdf", "-sPAPERSIZE=" + std::string(size), ps, folder + "/document-" + size + ".pdf"},
                       server_->Environment(), 60);
        }
        RunProgram({"convert", "-size", "600x400", "gradient:red-blue", folder + "/color.jpg"}, server_->Environment(),
                   60);
        RunProgram({"convert", "-size", "600x400", "gradient:white-black", "-colorspace", "Gray", folder + "/gray.jpg"},
                   server_->Environment(), 60);
    }
};

TEST_P(Conformance, CupsConformanceFilePasses) {
    const ConformanceFile &file = GetParam();
    const std::string docs = dir_.Path("documents");
    MakeDocuments(docs);
    // The printer's up time counts whole seconds from its start.
    sleep(1);
    const std::string uri =
        std::string("ipp://") + kNetworkAddress + ":" + std::to_string(server_->Port()) + "/ipp/print/wide";
    const ProgramRun run = RunProgram({"sh", "-c",
                                       "cd '" + docs + "' && exec ipptool -tI -T 30 -f color.jpg '" + uri +
                                           "' /usr/share/cups/ipptool/" + file.name},
                                      server_->Environment(), 900);
    std::vector<std::string> failed;
    size_t at = 0;
    while ((at = run.out.find("[FAIL]", at)) != std::string::npos) {
        const size_t start = run.out.rfind('\n', at) + 1;
        std::string name = run.out.substr(start, at - start);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        failed.push_back(name);
        ++at;
    }
    EXPECT_NE(run.out.find("[PASS]"), std::string::npos) << run.out;
    EXPECT_EQ(failed, file.cannot_pass) << run.out;
    // The files leave jobs queued; the server would finish them before it stops.
    WriteText(dir_.Path("cancel-all.test"), IppTest("Cancel-Jobs", UserName()));
    RunProgram({"ipptool", "-T", "20", server_->Uri("wide"), dir_.Path("cancel-all.test")}, server_->Environment(), 60);
}

INSTANTIATE_TEST_SUITE_P(CupsFiles, Conformance, ::testing::ValuesIn(kConformanceFiles),
                         [](const ::testing::TestParamInfo<ConformanceFile> &info) {
                             std::string name = info.param.name;
                             name = name.substr(0, name.find(".test"));
                             for (char &c : name)
                                 if (c == '-' || c == '.') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace printerapp::test
