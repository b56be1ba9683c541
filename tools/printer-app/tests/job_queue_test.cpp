// The printer's queue as clients rely on it: jobs print in the order they
// arrived, a crash of the server loses no waiting job and gives out no job
// id twice, a printer added while the server runs can be deleted, and only
// printers on a board can be added.
//
// Boards sit at 127.0.5.x: a range of this suite's own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "app_harness.h"
#include "test_documents.h"

namespace printerapp::test {
namespace {

constexpr uint32_t kDpi = 360;

std::string Ip(int octet) { return "127.0.5." + std::to_string(octet); }

class JobQueue : public ServerTest {
protected:
    void AddPrinter(const std::string &name, const std::string &board) {
        std::string error;
        ASSERT_TRUE(server_->AddPrinter(name, board, "swathlink_cmyk", &error)) << error;
    }

    // A PNG page of `inches` x 2 inches: a board that answers late keeps
    // it printing for a while.
    JobRequest Page(double inches) {
        const uint32_t width = static_cast<uint32_t>(inches * kDpi), height = 2 * kDpi;
        const std::string path = dir_.Path("page-" + std::to_string(width) + ".png");
        if (!std::filesystem::exists(path)) WritePng(path, width, height, kDpi, Pattern(width, height, 3));
        JobRequest r;
        r.file = path;
        r.format = "image/png";
        r.xdpi = r.ydpi = kDpi;
        r.width_hmm = static_cast<int>(inches * 2540);
        r.length_hmm = 2 * 2540;
        return r;
    }

    // Submits `count` jobs one after the other: their ids.
    std::vector<int> SubmitJobs(const std::string &printer, const JobRequest &job, int count) {
        std::vector<int> ids;
        for (int i = 0; i < count; ++i) {
            std::string error;
            const int id = server_->Submit(printer, job, &error);
            EXPECT_GT(id, 0) << error;
            ids.push_back(id);
        }
        return ids;
    }

    std::string StateOf(const std::string &printer, int id) {
        return server_->WaitForJob(printer, id, 0).state;
    }

    // The jobs in the order PAPPL started them, from its log.
    std::vector<int> StartOrder() {
        std::vector<int> started;
        const std::regex start(R"(\[Job (\d+)\] Starting print job)");
        std::istringstream log(server_->LogText());
        for (std::string line; std::getline(log, line);)
            if (std::smatch m; std::regex_search(line, m, start)) started.push_back(std::stoi(m[1]));
        return started;
    }
};

TEST_F(JobQueue, JobsPrintInTheOrderTheyArrived) {
    BoardPtr board = StartEmulator(Ip(1), 20);
    ASSERT_TRUE(board);
    AddPrinter("ordered", Ip(1));
    const std::vector<int> ids = SubmitJobs("ordered", Page(4), 8);
    ASSERT_EQ(ids.size(), 8u);

    // A job waiting behind others is held by the application: clients see
    // it waiting, with a reason that says so.
    const JobEnd waiting = server_->WaitForJob("ordered", ids.back(), 0);
    EXPECT_EQ(waiting.state, "pending-held") << waiting.client_output;
    EXPECT_EQ(waiting.reasons, "job-queued") << waiting.client_output;

    for (int id : ids) {
        const JobEnd end = server_->WaitForJob("ordered", id, 120);
        EXPECT_EQ(end.state, "completed") << "job " << id << ": " << end.message << "\n" << end.client_output;
    }
    EXPECT_EQ(StartOrder(), ids);
}

TEST_F(JobQueue, CrashLosesNoWaitingJobAndGivesNoIdTwice) {
    // A board slow to answer: the first job is still printing when the server dies.
    BoardPtr board = StartEmulator(Ip(2), 100);
    ASSERT_TRUE(board);
    AddPrinter("sturdy", Ip(2));
    std::vector<int> ids = SubmitJobs("sturdy", Page(4), 3);
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_TRUE(
        WaitUntil([&] { return StateOf("sturdy", ids[0]) == "processing"; }, std::chrono::seconds(30)));
    // The last one arrives just before the crash: PAPPL has not saved it yet.
    ids.push_back(SubmitJobs("sturdy", Page(4), 1).front());
    ASSERT_TRUE(CrashServer(*server_));
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;

    // The job that was printing ends with the reason; it is not printed again.
    const JobEnd cut = server_->WaitForJob("sturdy", ids[0], 10);
    EXPECT_EQ(cut.state, "aborted") << cut.client_output;
    EXPECT_NE(cut.reasons.find("aborted-by-system"), std::string::npos) << cut.client_output;
    EXPECT_NE(cut.message.find("server stopped"), std::string::npos) << cut.client_output;
    // The waiting ones print, in the order they arrived.
    for (size_t i = 1; i < ids.size(); ++i) {
        const JobEnd end = server_->WaitForJob("sturdy", ids[i], 120);
        EXPECT_EQ(end.state, "completed") << "job " << ids[i] << ": " << end.message << "\n"
                                          << end.client_output;
    }
    // A new job's id is above every id given out before the crash.
    const int next = server_->Submit("sturdy", Page(4), &error);
    EXPECT_GT(next, ids.back()) << error;
    EXPECT_EQ(server_->WaitForJob("sturdy", next, 120).state, "completed");
    std::vector<int> expected = ids;
    expected.push_back(next);
    EXPECT_EQ(StartOrder(), expected);
}

TEST_F(JobQueue, PrinterAddedWhileRunningCanBeDeleted) {
    AddPrinter("fleeting", Ip(3));
    const ProgramRun r = server_->Command({"delete", "-u", server_->Uri("fleeting")});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // Gone: its name is free again.
    AddPrinter("fleeting", Ip(3));
}

TEST_F(JobQueue, OnlyPrintersOnABoardCanBeAdded) {
    const struct {
        const char *device;
        bool added;
    } kCases[] = {
        {"swathlink://127.0.5.4", true},
        {"swathboard://127.0.5.5", true},
        {"socket://127.0.0.1:9100", false},  // PAPPL's own: it never reaches a board
    };
    int n = 0;
    for (const auto &c : kCases) {
        std::string error;
        EXPECT_EQ(server_->AddPrinter("p" + std::to_string(++n), c.device, "swathlink_cmyk", &error), c.added)
            << c.device << ": " << error;
    }
    // The web's Add Printer page offers the board and the emulator.
    std::string page;
    ASSERT_EQ(server_->Get("/addprinter", &page), 200);
    EXPECT_NE(page.find("swathlink://196.12.0.25"), std::string::npos) << page;
    EXPECT_NE(page.find("swathboard://127.0.0.170"), std::string::npos) << page;
}

}  // namespace
}  // namespace printerapp::test
