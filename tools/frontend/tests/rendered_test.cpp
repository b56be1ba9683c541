// PDF and PostScript pages through the renderer's process: rendered in
// grey when asked (black ink only), and a renderer that writes no page,
// breaks one of its bounds or stops with an error ends the document with a
// message instead of holding it for good.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pages.h"

namespace frontend {
namespace {

class Rendered : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/frontend-rendered-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string &name, const std::string &text, bool executable = false) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        if (executable) chmod(path.c_str(), 0755);
        return path;
    }

    std::string dir_;
};

// One inch square at 72 dpi: a black bar over the top half, white below.
constexpr const char *kBarPage =
    "%!PS\n<< /PageSize [72 72] >> setpagedevice\n0 setgray 0 36 72 36 rectfill showpage\n";

TEST_F(Rendered, GreyRenderingGivesGreyRowsOfThePage) {
    DocumentOptions o;
    o.render_xdpi = o.render_ydpi = 72;
    o.render_grey = true;
    std::string error;
    std::unique_ptr<Document> doc = OpenDocument(Write("bar.ps", kBarPage), o, &error);
    ASSERT_TRUE(doc) << error;
    std::unique_ptr<PageReader> page = doc->NextPage(&error);
    ASSERT_TRUE(page) << error;
    ASSERT_EQ(page->Info().model, PixelModel::kGrey);
    ASSERT_EQ(page->Info().width, 72u);
    ASSERT_EQ(page->Info().height, 72u);
    std::vector<uint16_t> row(72);
    for (uint32_t y = 0; y < 72; ++y) {
        ASSERT_TRUE(page->ReadRow(row.data(), &error)) << error;
        // Grey is light-coded: the bar (the page's top rows) is 0, the rest 65535.
        EXPECT_EQ(row[36], y < 36 ? 0 : 65535) << "row " << y;
    }
    EXPECT_FALSE(doc->NextPage(&error)) << "one page only";
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(Rendered, RendererThatWritesNoPageIsStoppedWithAMessage) {
    // It writes without end and never a page header: waiting for it to end
    // would wait for good, as it blocks on the full pipe.
    DocumentOptions o;
    o.render_xdpi = o.render_ydpi = 72;
    o.ghostscript = Write("not-a-renderer", "#!/bin/sh\nexec yes not-a-page\n", true);
    for (bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "CMYK");
        o.render_grey = grey;
        std::string error;
        std::unique_ptr<Document> doc = OpenDocument(Write("bar.ps", kBarPage), o, &error);
        ASSERT_TRUE(doc) << error;
        EXPECT_FALSE(doc->NextPage(&error));
        EXPECT_NE(error.find("not a"), std::string::npos) << error;
    }
}

// Every page of `doc` read to its end: the error that ended it ("" when
// the document ended well).
std::string ReadToTheEnd(Document *doc) {
    std::string error;
    while (std::unique_ptr<PageReader> page = doc->NextPage(&error)) {
        std::vector<uint16_t> row(size_t(page->Info().width) * page->Info().Channels());
        for (uint32_t y = 0; y < page->Info().height; ++y)
            if (!page->ReadRow(row.data(), &error)) return error;
    }
    return error;
}

// Documents that would run the renderer on without end, or end it with an
// error part way: each ends with the bound it broke or the error, in a
// sentence, within seconds.
TEST_F(Rendered, DocumentPastABoundOrWithAnErrorEndsWithTheReason) {
    const std::string small_page = "%!PS\n<< /PageSize [72 72] >> setpagedevice\n";
    const struct {
        const char *name, *text, *reason;
    } cases[] = {
        {"memory eater", "/a [] def { /a [a 10000000 array] def } loop\n", "256 MB of memory"},
        {"pages without end", "{ showpage } loop\n", "more than 3 pages"},
        {"a page that never comes", "{ 1 pop } loop\n", "one page took it more than 2 s"},
        {"an error after a page", "showpage\nno_such_operator\n", "stopped after page 1"},
    };
    DocumentOptions o;
    o.render_xdpi = o.render_ydpi = 72;
    o.render_grey = true;
    o.render_limits.memory_bytes = uint64_t(256) << 20;
    o.render_limits.max_pages = 3;
    o.render_limits.page_seconds = 2;
    o.render_limits.job_seconds = 20;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::unique_ptr<Document> doc = OpenDocument(Write("doc.ps", small_page + c.text), o, &error);
        ASSERT_TRUE(doc) << error;
        const std::string why = ReadToTheEnd(doc.get());
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace frontend
