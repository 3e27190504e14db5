// Widget toolkit with GL under Xvfb: shown sets, image sizes, and what the
// drawing leaves in the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "XvfbSession.h"
#include "widgets_local.h"
#include "widgets_fixture.h"
#include "GLTable.h"

namespace {

using namespace wdgtest;

class WidgetsGL : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        StartOnce();
        if (!qvtest::EnsureDisplay())
            return;
        if (wmInit() != 0)
            return;
        glLoad();
        gluLoad();
        ready_ = true;
        dir_ = std::string(QV_BINARY_DIR) + "/wdg-images-" + std::to_string(getpid());
        std::filesystem::create_directories(dir_);
        // 200 x 50 picture for IMG, 120 x 200 four-state button image.
        for (auto [name, w, h] : {std::tuple{"pic.png", 200, 50}, std::tuple{"states.png", 120, 200}}) {
            txBitmap *b = txCreateDummy(TXBGR, w, h);
            for (int i = 0; i < b->imagesize[0]; ++i)
                b->image[0][i] = 200;
            txSave(TXPNG, (dir_ + "/" + name).c_str(), b);
            txFree(&b);
        }
        SYS_FilePackOpen(dir_.c_str());
    }
    static void TearDownTestSuite()
    {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    void SetUp() override
    {
        if (!ready_)
            QVTEST_PREREQUISITE_MISSING("no display or window manager");
    }
    void TearDown() override
    {
        for (wdgList s : sets_)
            wdgUnload(s);
    }
    wdgList show(const std::string &xml)
    {
        wdgList s = wdgLoad(0, xml.c_str());
        EXPECT_NE(nullptr, s);
        if (!s)
            return nullptr;
        sets_.push_back(s);
        EXPECT_EQ(0, wdgShow(s));
        return s;
    }
    // RGB of the window's back buffer at widget coordinates (x, y), after a
    // fresh draw (the buffer is read before it is presented).
    static std::vector<unsigned char> pixel(wdgList s, int x, int y)
    {
        wdgi_t *win = wdgGetByType(s, WDG_WINDOW);
        wmActiveGLPlane(win->window);
        for (SYS_List_t *n = s; n; n = n->next) {
            wm_event_t e{};
            e.type = WMEXPOSEEVENT;
            wdgi_t *w = static_cast<wdgi_t *>(n->data);
            w->widget->event(w, &e);
        }
        std::vector<unsigned char> p(3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, win->h - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    static inline bool ready_ = false;
    static inline std::string dir_;
    std::vector<wdgList> sets_;
};

TEST_F(WidgetsGL, ImageSizesComeFromTheImage)
{
    wdgList s = show(Set("<img id=\"2\" src=\"pic.png\" width=\"100\"/>"
                         "<img id=\"3\" src=\"pic.png\"/>"
                         "<button id=\"4\" src=\"states.png\" width=\"10\" height=\"10\"/>"
                         "<frame id=\"5\" width=\"40\" aspect=\"0.5\"/>"));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(100, wdgGetByID(s, 2)->w);
    EXPECT_EQ(25, wdgGetByID(s, 2)->h);
    EXPECT_EQ(200, wdgGetByID(s, 3)->w);
    EXPECT_EQ(50, wdgGetByID(s, 3)->h);
    EXPECT_EQ(120, wdgGetByID(s, 4)->w);
    EXPECT_EQ(50, wdgGetByID(s, 4)->h);
    EXPECT_EQ(20, wdgGetByID(s, 5)->h);
}

TEST_F(WidgetsGL, MissingImagesLeaveTheirSizesAndDrawNothingOfThem)
{
    wdgList s = show("<set><window width=\"120\" height=\"80\" x=\"0\" y=\"0\" bg=\"gone.png\" bgcolor=\"204060ff\"/>"
                     "<img id=\"2\" src=\"gone.png\" x=\"10\" y=\"10\" width=\"30\" fgcolor=\"ffffffff\"/>"
                     "<button id=\"3\" src=\"gone.png\" x=\"60\" y=\"10\" width=\"40\" height=\"30\"/></set>");
    ASSERT_NE(nullptr, s);
    wdgi_t *img = wdgGetByID(s, 2), *b = wdgGetByID(s, 3);
    EXPECT_EQ(30, img->w);
    EXPECT_EQ(0, img->h);
    EXPECT_EQ(nullptr, img->bmp);
    EXPECT_EQ(40, b->w);
    EXPECT_EQ(30, b->h);
    EXPECT_EQ(nullptr, tmGetNode("gone.png"));
    auto bg = pixel(s, 5, 70);
    EXPECT_NEAR(0x20, bg[0], 2) << "the window's background colour, no picture";
    EXPECT_NEAR(0x60, bg[2], 2);
    EXPECT_EQ(0, wdgDraw(s));
}

TEST_F(WidgetsGL, ProgressBarDrawsItsWidth)
{
    wdgList s = show(Set("<style id=\"5\" font-path=\"DejaVuSans.ttf\" font-size=\"11\" font-encoding=\"UTF8\"/>"
                         "<progress id=\"2\" style=\"5\" x=\"20\" y=\"20\" width=\"103\" height=\"24\" value=\"0.25\""
                         " fgcolor=\"ff0000ff\" bgcolor=\"000000ff\"/>"));
    ASSERT_NE(nullptr, s);
    // Bar from x + 2 to x + 2 + 25, in fc; a row near the top avoids the text.
    int red = 0;
    for (int x = 20; x < 123; ++x)
        red += pixel(s, x, 24)[0] > 200 ? 1 : 0;
    EXPECT_EQ(25, red);
    EXPECT_STREQ("progress-", std::string(wdgGetByID(s, 2)->name).substr(0, 9).c_str());
    EXPECT_NE(nullptr, tmGetNode(wdgGetByID(s, 2)->name)) << "the percentage text is in the cache";
    EXPECT_GT(wdgGetByID(s, 2)->title_w, 0) << "the text 25.0% was rendered";
}

TEST_F(WidgetsGL, CheckboxDrawsItsMarkOnlyWhenSet)
{
    wdgList s = show(Set("<checkbox id=\"2\" fontid=\"1\" x=\"10\" y=\"10\" width=\"100\" height=\"20\""
                         " fgcolor=\"00ff00ff\" bgcolor=\"000000ff\" value=\"1\" title=\"c\"/>"));
    ASSERT_NE(nullptr, s);
    wdgi_t *c = wdgGetByID(s, 2);
    // Mark quad (x+8, B-3)..(x+13, B-8) with B = Y - (h - 10) div 2.
    EXPECT_GT(pixel(s, 20, 20)[1], 200);
    c->value_int = 0;
    EXPECT_LT(pixel(s, 20, 20)[1], 50);
}

TEST_F(WidgetsGL, ButtonTextIsCentredAndUploadedUnderItsName)
{
    wdgList s = show(Set("<button id=\"2\" fontid=\"1\" x=\"10\" y=\"10\" width=\"200\" height=\"40\""
                         " title=\"Start\" bgcolor=\"000000ff\"/>"));
    ASSERT_NE(nullptr, s);
    wdgi_t *b = wdgGetByID(s, 2);
    ASSERT_GT(b->title_w, 0);
    pixel(s, 0, 0);
    EXPECT_NE(nullptr, tmGetNode(b->name));
    // Text pixels exist left and right of the centre line, none near the edges.
    int left = 0, right = 0, edge = 0;
    for (int y = 12; y < 48; ++y)
        for (int x = 12; x < 208; ++x) {
            auto p = pixel(s, x, y);
            if (p[0] > 128) {
                (x < 110 ? left : right)++;
                if (x < 30 || x > 190)
                    ++edge;
            }
            if (x % 4)
                x += 3; // sample every fourth column to keep this fast
        }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    EXPECT_EQ(0, edge);
}

TEST_F(WidgetsGL, HideAndShowAgain)
{
    wdgList s = show(Set("<frame id=\"2\"/>"));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0, wdgHide(s));
    EXPECT_EQ(0, wdgGetByID(s, 2)->show);
    EXPECT_EQ(0, wdgShow(s));
    EXPECT_EQ(1, wdgGetByID(s, 2)->show);
    EXPECT_EQ(0, wdgHandleEvent(s));
}

} // namespace
