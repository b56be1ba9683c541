// The handle library as a program uses it, through its header alone: a job
// printed exactly and reported, each way a job ends in its report, the
// failures with their reasons, two handles printing at once, and what the
// printer accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "roundtrip/raster.h"
#include "roundtrip/roundtrip_fixture.h"
#include "support/test_addresses.h"
#include "swathboard.h"
#include "swathlink/swathlink_handle.h"

namespace sl::test {
namespace {

// Every shape has four colours and 64 dots per line; only the resolution and the line count vary.
// For example, Shape(720, 720, 300) is 300 lines of 64 dots at 720 dpi both ways.
roundtrip::RasterShape Shape(uint32_t xdpi, uint32_t ydpi, uint32_t height) {
    roundtrip::RasterShape s;
    s.xdpi = xdpi;
    s.ydpi = ydpi;
    s.colors = 4;
    s.width = 64;
    s.height = height;
    return s;
}

// A report as a caller hands it over: zeroed, its size set.
swl_job_report EmptyReport() {
    swl_job_report r{};
    // The library reads size to learn how much of the report it may fill in; the failures test
    // sets it to 4 and gets SWL_INVALID back.
    r.size = sizeof r;
    return r;
}

// Each test gets a fresh folder under /tmp and removes it afterwards, so no handle folder or
// status file carries over from one test to the next.
class Handle : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/swathlink-handle-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // The board is told the raster's width, height and x resolution, so its printed sheet can be
    // compared dot for dot with the raster. EXPECT is used because the function returns a value;
    // callers ASSERT on the result.
    BoardPtr StartEmulator(const std::string &ip, const roundtrip::Raster &raster) {
        swathboard::BoardConfig config;
        config.ip = ip;
        std::string error;
        BoardPtr board(swathboard::StartBoard(config, &error));
        EXPECT_TRUE(board) << error;
        if (board) swathboard::SetImageSize(board.get(), raster.shape.width, raster.shape.height, raster.shape.xdpi);
        return board;
    }

    // A handle on a folder of its own, pointed at `ip`.
    swl_printer *Open(const std::string &name, const std::string &ip) {
        swl_printer *p = nullptr;
        // The arguments are the handle's folder, the board's address and the PC's address. On
        // failure p stays null; the EXPECT records the failure and callers assert p is non-null.
        EXPECT_EQ(swl_printer_open_at((root_ + "/" + name).c_str(), ip.c_str(), "127.0.0.1", &p), SWL_OK);
        return p;
    }

    std::string root_;
};

// Writes the raster's lines until a write fails or `stop_after` lines are
// in; the result of the last write.
swl_result WriteLines(swl_printer *p, const roundtrip::Raster &raster, uint32_t stop_after = UINT32_MAX) {
    // Stops at whichever limit comes first: with stop_after 100, rows 0 to 99 are written; the
    // default writes every row.
    for (uint32_t row = 0; row < raster.shape.height && row < stop_after; ++row) {
        const std::vector<uint8_t> line = roundtrip::HostLine(raster, row);
        // The first result other than SWL_OK is returned at once, so no later row is attempted
        // after a refusal.
        if (const swl_result r = swl_job_write(p, line.data(), static_cast<uint32_t>(line.size())); r != SWL_OK)
            return r;
    }
    return SWL_OK;
}

TEST_F(Handle, PrintsAJobExactlyAndReportsIt) {
    // A fixed seed makes the raster the same on every run.
    std::mt19937 rng(2412);
    const roundtrip::Raster raster = roundtrip::RandomRaster(Shape(720, 720, 300), &rng);
    BoardPtr board = StartEmulator(TestIp(kAddrHandleJob), raster);
    ASSERT_TRUE(board);
    swl_printer *p = Open("job", TestIp(kAddrHandleJob));
    ASSERT_NE(p, nullptr);
    const JobProp job = roundtrip::JobOf(raster.shape);
    // The calls run in a fixed order: start, every line, finish, then close for the report.
    ASSERT_EQ(swl_job_start(p, &job), SWL_OK) << swl_printer_error(p);
    // A successful start leaves the error text empty.
    EXPECT_STREQ(swl_printer_error(p), "");
    ASSERT_EQ(WriteLines(p, raster), SWL_OK) << swl_printer_error(p);
    ASSERT_EQ(swl_job_finish(p), SWL_OK);
    swl_job_report report = EmptyReport();
    ASSERT_EQ(swl_job_close(p, &report), SWL_OK) << swl_printer_error(p);
    EXPECT_EQ(report.end, SWL_JOB_COMPLETED);
    EXPECT_EQ(report.lines, raster.shape.height);
    EXPECT_GT(report.swaths_sent, 0u);
    // Every swath sent was accepted, and there were no link drops.
    EXPECT_EQ(report.swaths_accepted, report.swaths_sent);
    EXPECT_EQ(report.link_drops, 0u);
    swathboard::Sheet sheet;
    ASSERT_TRUE(swathboard::PrintedSheet(board.get(), &sheet));
    // diff.pixels counts the dots that differ; diff.first describes the first of them.
    const roundtrip::SheetDiff diff = roundtrip::CompareSheet(sheet, raster);
    EXPECT_EQ(diff.pixels, 0u) << diff.first;
    // The board saw one SWATH_CREATE packet per swath the report counts as sent.
    EXPECT_EQ(swathboard::CountPackets(board.get(), swathboard::NET_CMD_SWATH_CREATE), report.swaths_sent);

    // Closing again: no job, an empty report; the last one is kept.
    swl_job_report none = EmptyReport();
    EXPECT_EQ(swl_job_close(p, &none), SWL_OK);
    EXPECT_EQ(none.end, SWL_JOB_NONE);
    swl_job_report last = EmptyReport();
    // The last report still holds the completed job after the second close answered SWL_JOB_NONE.
    ASSERT_EQ(swl_job_last_report(p, &last), SWL_OK);
    EXPECT_EQ(last.end, SWL_JOB_COMPLETED);
    EXPECT_EQ(last.lines, raster.shape.height);
    // The first handle is closed before a second one opens the same folder.
    swl_printer_close(p);

    // The addresses stay in the folder's status file: a handle opened on the
    // folder alone prints to the same board.
    swl_printer *again = nullptr;
    ASSERT_EQ(swl_printer_open((root_ + "/job").c_str(), &again), SWL_OK);
    ASSERT_EQ(swl_job_start(again, &job), SWL_OK) << swl_printer_error(again);
    // A null report is accepted; the job is closed without any line written.
    EXPECT_EQ(swl_job_close(again, nullptr), SWL_OK);
    swl_printer_close(again);
}

// Each way a job ends, as its report and its close tell it.
TEST_F(Handle, TheReportTellsHowTheJobEnded) {
    // Each case has a fault armed on the board, or a host abort, plus the results expected from
    // the writes and the close and the end the report must show.
    const struct Case {
        const char *name;
        void (*arm)(swathboard::Board *);  // before the job's lines
        bool host_aborts;
        swl_result write, close;
        swl_job_end end;
    } cases[] = {
        {"aborted by the host", nullptr, true, SWL_ABORTED, SWL_OK, SWL_JOB_ABORTED_BY_HOST},
        {"cancelled at the printer",
         [](swathboard::Board *b) { swathboard::InjectSwathFault(b, swathboard::SwathFault::kPrinterCancel, 2); },
         false, SWL_ABORTED, SWL_STOPPED, SWL_JOB_CANCELLED_AT_PRINTER},
        {"restarted board",
         [](swathboard::Board *b) { swathboard::InjectSwathFault(b, swathboard::SwathFault::kSequenceError, 2); },
         false, SWL_NOT_DELIVERED, SWL_NOT_DELIVERED, SWL_JOB_NOT_DELIVERED},
    };
    std::mt19937 rng(77);
    // Each case takes the next address, 57, 58 and 59, so every board has its own address.
    uint32_t octet = kAddrHandleEndsFirst;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const roundtrip::Raster raster = roundtrip::RandomRaster(Shape(720, 720, 2000), &rng);
        const std::string ip = TestIp(octet++);
        BoardPtr board = StartEmulator(ip, raster);
        ASSERT_TRUE(board);
        swl_printer *p = Open(c.name, ip);
        ASSERT_NE(p, nullptr);
        const JobProp job = roundtrip::JobOf(raster.shape);
        ASSERT_EQ(swl_job_start(p, &job), SWL_OK) << swl_printer_error(p);
        // The fault is armed after the start and before any line is written.
        if (c.arm) c.arm(board.get());
        swl_result written = WriteLines(p, raster, c.host_aborts ? 100 : UINT32_MAX);
        if (c.host_aborts) {
            EXPECT_EQ(swl_printer_abort(p), SWL_OK);
            // After the abort, further writes are expected to answer SWL_ABORTED, as the first
            // case's table entry says.
            written = WriteLines(p, raster);
        }
        EXPECT_EQ(written, c.write) << swl_result_name(written) << ": " << swl_printer_error(p);
        // Every way of ending early leaves a reason in the error text.
        EXPECT_STRNE(swl_printer_error(p), "");
        swl_job_report report = EmptyReport();
        EXPECT_EQ(swl_job_close(p, &report), c.close) << swl_printer_error(p);
        EXPECT_EQ(report.end, c.end);
        EXPECT_LT(report.lines, raster.shape.height);
        swl_printer_close(p);
    }
}

TEST_F(Handle, FailuresAnswerTheirCodeAndReason) {
    swl_printer *p = nullptr;
    // "board" is not a dotted address, so the open is refused and p is left null.
    EXPECT_EQ(swl_printer_open_at(root_.c_str(), "board", "127.0.0.1", &p), SWL_INVALID);
    EXPECT_EQ(p, nullptr);
    // An octet of 300 is out of range.
    EXPECT_EQ(swl_printer_open_at(root_.c_str(), "127.0.0.300", "127.0.0.1", &p), SWL_INVALID);
    EXPECT_EQ(swl_printer_open(root_.c_str(), nullptr), SWL_INVALID);
    EXPECT_EQ(swl_job_start(nullptr, nullptr), SWL_INVALID);
    // A folder that cannot be made: a file stands where it would go.
    const std::string file = root_ + "/a-file";
    // Opening and closing the file creates it empty, so a folder cannot be made beneath it.
    fclose(fopen(file.c_str(), "w"));
    EXPECT_EQ(swl_printer_open((file + "/folder").c_str(), &p), SWL_NO_FOLDER);

    p = Open("failures", TestIp(kAddrHandleNoBoard));
    ASSERT_NE(p, nullptr);
    const uint8_t line[64] = {};
    // A write with no job started is refused, with the reason checked next.
    EXPECT_EQ(swl_job_write(p, line, sizeof line), SWL_REFUSED);
    EXPECT_STREQ(swl_printer_error(p), "no job is running");
    JobProp job = roundtrip::JobOf(Shape(720, 720, 10));
    // 720x500 is not among the listed resolutions, so the job is refused before any connection is
    // tried.
    job.YDPI = 500;
    EXPECT_EQ(swl_job_start(p, &job), SWL_REFUSED);
    EXPECT_STREQ(swl_printer_error(p), "a resolution the head cannot place");
    job.YDPI = 720;
    // With a valid resolution the check passes, and the start then fails because no board listens
    // there.
    EXPECT_EQ(swl_job_start(p, &job), SWL_NO_BOARD);
    EXPECT_STRNE(swl_printer_error(p), "");
    EXPECT_STREQ(swl_result_name(SWL_NOT_DELIVERED), "SWL_NOT_DELIVERED");
    // A code outside the known set is named "SWL_?".
    EXPECT_STREQ(swl_result_name(static_cast<swl_result>(99)), "SWL_?");
    swl_job_report small = EmptyReport();
    small.size = 4;
    EXPECT_EQ(swl_job_close(p, &small), SWL_INVALID) << "a report too small for its end";
    swl_printer_close(p);
}

TEST_F(Handle, TwoHandlesPrintAtOnce) {
    std::mt19937 rng(3030);
    // The second raster uses a different mode, 360x1440, so the two jobs differ in shape as well
    // as in data.
    const roundtrip::Raster rasters[2] = {roundtrip::RandomRaster(Shape(720, 720, 400), &rng),
                                          roundtrip::RandomRaster(Shape(360, 1440, 300), &rng)};
    BoardPtr boards[2];
    swl_printer *printers[2];
    swl_job_report reports[2] = {EmptyReport(), EmptyReport()};
    // Each thread writes only its own slot, so the two threads share no written state.
    std::string failures[2];
    for (int i = 0; i < 2; ++i) {
        const std::string ip = TestIp(kAddrHandleTwoFirst + i);
        boards[i] = StartEmulator(ip, rasters[i]);
        ASSERT_TRUE(boards[i]);
        printers[i] = Open("printer" + std::to_string(i), ip);
        ASSERT_NE(printers[i], nullptr);
    }
    // Each step runs only if the one before it succeeded; the error text is copied inside the
    // thread, from its own handle.
    const auto print = [&](int i) {
        const JobProp job = roundtrip::JobOf(rasters[i].shape);
        swl_result r = swl_job_start(printers[i], &job);
        if (r == SWL_OK) r = WriteLines(printers[i], rasters[i]);
        if (r == SWL_OK) r = swl_job_finish(printers[i]);
        if (r == SWL_OK) r = swl_job_close(printers[i], &reports[i]);
        if (r != SWL_OK) failures[i] = swl_printer_error(printers[i]);
    };
    // Both threads are joined before any result is read.
    std::thread first(print, 0), second(print, 1);
    first.join();
    second.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(failures[i], "");
        EXPECT_EQ(reports[i].end, SWL_JOB_COMPLETED);
        EXPECT_EQ(reports[i].lines, rasters[i].shape.height);
        swathboard::Sheet sheet;
        ASSERT_TRUE(swathboard::PrintedSheet(boards[i].get(), &sheet));
        EXPECT_EQ(roundtrip::CompareSheet(sheet, rasters[i]).pixels, 0u);
        swl_printer_close(printers[i]);
    }
}

// The capability queries agree with what a job may ask for.
TEST_F(Handle, CapabilitiesAgreeWithTheJobsAccepted) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    uint32_t x = 0, y = 0;
    // Resolutions are enumerated by index until the call answers something other than SWL_OK.
    for (uint32_t i = 0; swl_resolution_at(i, &x, &y) == SWL_OK; ++i) pairs.emplace_back(x, y);
    for (const auto &wanted : {std::pair<uint32_t, uint32_t>{720, 720}, {1440, 720}, {720, 1440}, {360, 360}})
        EXPECT_NE(std::find(pairs.begin(), pairs.end(), wanted), pairs.end()) << wanted.first << "x" << wanted.second;
    // 720x500 must be absent, matching the refusal in the failures test.
    EXPECT_EQ(std::find(pairs.begin(), pairs.end(), std::pair<uint32_t, uint32_t>{720, 500}), pairs.end());

    swl_printer *p = Open("capabilities", TestIp(kAddrHandleNoBoard));
    ASSERT_NE(p, nullptr);
    for (const auto &[xdpi, ydpi] : {std::pair<uint32_t, uint32_t>{720, 720}, {1440, 1440}}) {
        // The arguments are the resolution, four colours and 2 bits per dot, as in the install
        // check's own call.
        const uint32_t widest = swl_widest_line(xdpi, ydpi, 4, 2);
        ASSERT_GT(widest, 8u);
        JobProp job = roundtrip::JobOf(Shape(xdpi, ydpi, 10));
        job.Width = job.PaperWidth = widest + 1;
        // Bytes per line round up at four dots per byte: a width of 1001 dots, for example, gives
        // (1001 + 3) / 4 = 251 bytes.
        job.BytesPerLine = (job.Width + 3) / 4;
        EXPECT_EQ(swl_job_start(p, &job), SWL_REFUSED) << "one dot wider than the widest at " << xdpi;
        job.Width = job.PaperWidth = widest;
        job.BytesPerLine = (job.Width + 3) / 4;
        // Past the check, the job fails only for want of a board.
        EXPECT_EQ(swl_job_start(p, &job), SWL_NO_BOARD) << swl_printer_error(p);
    }
    // A resolution that is not listed answers a widest line of 0.
    EXPECT_EQ(swl_widest_line(720, 500, 4, 2), 0u);
    // The longest job is expected to be UINT32_MAX lines.
    EXPECT_EQ(swl_longest_job(), UINT32_MAX);
    swl_printer_close(p);
}

}  // namespace
}  // namespace sl::test
