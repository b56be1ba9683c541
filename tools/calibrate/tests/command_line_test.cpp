// swathlinearise's and swathchart's chart options: a bad command line exits
// 2 with one sentence, a file that cannot be used exits 1 and names it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// What one command left behind: its exit code, or -1 when popen failed or the process did not exit
// normally, and everything it printed.
struct Ran {
    int status = -1;
    std::string output;
};

Ran RunCommand(const std::string &command) {
    Ran run;
    // Merging stderr into stdout lets the test find the error sentence in output, wherever the
    // program writes it.
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    // Reads until fread returns 0, so output holds all of it, in 4096-byte pieces.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A process ended by a signal gives -1, which matches neither expected status, 1 or 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(CommandLine, MistakesEndWithOneSentence) {
    char pattern[] = "/tmp/calibrate-args-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place, so each run gets its own folder.
    const std::string dir = mkdtemp(pattern);
    // The child commands inherit this variable; its media folder is never created under dir.
    setenv("SWATHLINK_MEDIA_PATH", (dir + "/media").c_str(), 1);
    // Lab columns and no CMYK ones: the measurement that should be refused as "not a CMYK
    // measurement" and have "no CMYK_C".
    std::ofstream(dir + "/lab-only.ti3") << "CTI3\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
                                            "BEGIN_DATA\n1 90 0 0\nEND_DATA\n";
    // The only patch is 50% cyan, so no patch has all four inks at 0; it should be refused with
    // "the paper is needed".
    std::ofstream(dir + "/no-paper.ti3")
        << "CTI3\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
           "BEGIN_DATA\n1 50 0 0 0 80 -10 -20\nEND_DATA\n";
    const std::string linearise = SWATHLINEARISE_PROGRAM, chart = SWATHCHART_PROGRAM;
    const struct {
        std::string command;
        int status;
        const char *says;
    } cases[] = {
        {linearise, 2, "give the wedge's measurement"},
        {linearise + " a.ti3 b.ti3", 2, "give one measurement file"},
        {linearise + " --points 1 a.ti3", 2, "bad value \"1\" for --points"},
        {linearise + " --xdpi 0 a.ti3", 2, "for --xdpi"},
        {linearise + " --steps 500 a.png", 2, "for --steps"},
        {linearise + " --colour a.ti3", 2, "unknown option --colour"},
        {linearise + " " + dir + "/missing.ti3", 1, "cannot read"},
        {linearise + " " + dir + "/lab-only.ti3", 1, "is not a CMYK measurement"},
        {linearise + " " + dir + "/no-paper.ti3", 1, "the paper is needed"},
        {linearise + " " + dir + "/missing.png", 1, "missing.png"},
        {linearise + " --media nosuch --profile " + dir + "/lab-only.ti3", 1, "no media setting \"nosuch\""},
        {chart + " --wedge 1 " + dir + "/w.tif", 2, "bad value \"1\" for --wedge"},
        {chart + " --wedge 5 --target x.ti1 " + dir + "/w.tif", 2, "not both"},
        {chart + " --wedge 5", 2, "give the file to write"},
        {chart + " --target " + dir + "/missing.ti1 " + dir + "/w.tif", 1, "cannot read"},
        {chart + " --target " + dir + "/lab-only.ti3 " + dir + "/w.tif", 1, "no CMYK_C"},
    };
    for (const auto &c : cases) {
        const Ran run = RunCommand(c.command);
        // EXPECT rather than ASSERT, so every case runs and the cleanup below is reached; a
        // failure prints the command and what it said.
        EXPECT_EQ(run.status, c.status) << c.command << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.command << "\n" << run.output;
    }
    unsetenv("SWATHLINK_MEDIA_PATH");
    // The quotes keep the folder one argument to rm.
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
