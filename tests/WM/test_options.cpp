// Window records and wmOptions without a native window.
#include <gtest/gtest.h>

#include <cstring>

#include "WM.h"

namespace {

class WmRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        win = wmCreateWindow(10, 20, 300, 200);
        ASSERT_NE(win, nullptr);
    }
    void TearDown() override
    {
        if (win) {
            EXPECT_EQ(wmDestroyWindow(win), 0);
        }
    }
    wm_window_t *win = nullptr;
};

TEST_F(WmRecord, NewRecordIsDecoratedNotResizeableAndFirstInList)
{
    EXPECT_EQ(win->handle, nullptr);
    EXPECT_EQ(win->x, 10);
    EXPECT_EQ(win->y, 20);
    EXPECT_EQ(win->w, 300);
    EXPECT_EQ(win->h, 200);
    EXPECT_EQ(win->resizeable, 0);
    EXPECT_EQ(win->style, static_cast<uint32_t>(WMSTYLE_DECORATED));
    ASSERT_NE(wmWindowList, nullptr);
    EXPECT_EQ(wmWindowList->data, win);

    wm_window_t *second = wmCreateWindow(0, 0, 1, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(wmWindowList->data, second) << "newest first";
    EXPECT_EQ(wmWindowList->next->data, win);
    EXPECT_EQ(wmDestroyWindow(second), 0);
    EXPECT_EQ(wmWindowList->data, win);
}

TEST_F(WmRecord, QueriesReturnTheRecord)
{
    EXPECT_EQ(wmOptions(win, WMGETWINDOWWIDTH, 0), 300);
    EXPECT_EQ(wmOptions(win, WMGETWINDOWHEIGHT, 0), 200);
    EXPECT_EQ(wmOptions(win, WMGETWINDOWX, 0), 10);
    EXPECT_EQ(wmOptions(win, WMGETWINDOWY, 0), 20);

    wm_conf_t c{};
    EXPECT_EQ(wmOptions(win, WMGETSIZEPOS, &c), 0);
    EXPECT_EQ(c.x, 10);
    EXPECT_EQ(c.y, 20);
    EXPECT_EQ(c.w, 300);
    EXPECT_EQ(c.h, 200);
    EXPECT_EQ(wmOptions(win, WMGETSIZEPOS, 0), 0) << "a null target is accepted";

    wm_conf_t to{0, 1, 2, 30, 40};
    EXPECT_EQ(wmOptions(win, WMSETSIZEPOS, &to), 0);
    EXPECT_EQ(win->x, 1);
    EXPECT_EQ(win->y, 2);
    EXPECT_EQ(win->w, 30);
    EXPECT_EQ(win->h, 40);
}

TEST_F(WmRecord, NullPointerValuesAreSafe)
{
    errClear();
    EXPECT_EQ(wmOptions(win, WMSETSIZEPOS, 0), -1) << "no rectangle to take";
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(win->w, 300) << "record unchanged";
    EXPECT_EQ(wmOptions(win, WMSETTITLE, "t"), 0);
    EXPECT_EQ(wmOptions(win, WMSETTITLE, 0), 0);
    EXPECT_EQ(win->title, nullptr) << "a null title clears it";
}

TEST_F(WmRecord, TitleIsCopiedAndReplaced)
{
    char text[] = "first";
    EXPECT_EQ(wmOptions(win, WMSETTITLE, text), 0);
    text[0] = 'X';
    ASSERT_NE(win->title, nullptr);
    EXPECT_STREQ(win->title, "first") << "the record owns a copy";
    EXPECT_EQ(wmOptions(win, WMSETTITLE, "second"), 0);
    EXPECT_STREQ(win->title, "second");
}

TEST_F(WmRecord, ParamAndHandlerAreStored)
{
    int user = 0;
    EXPECT_EQ(wmOptions(win, WMSETPARAM, &user), 0);
    EXPECT_EQ(reinterpret_cast<int *>(wmOptions(win, WMGETPARAM, 0)), &user);
    EXPECT_EQ(wmOptions(win, WMSETEVENTHANDLER, WINDOW_CALLBACK), 0);
    EXPECT_EQ(win->callback, &WINDOW_CALLBACK);
}

TEST_F(WmRecord, HideTitleThenShowRestoresFullDecorationWithSizingBorder)
{
    ASSERT_EQ(win->style & WMSTYLE_SIZEBOX, static_cast<uint32_t>(WMSTYLE_SIZEBOX));
    EXPECT_EQ(wmOptions(win, WMSETRESIZEABLE, 0), 0);
    EXPECT_EQ(win->style & WMSTYLE_SIZEBOX, 0u);
    EXPECT_EQ(wmOptions(win, WMHIDETITLE, 1), 0);
    EXPECT_EQ(win->style & WMSTYLE_DECORATED, 0u);
    EXPECT_EQ(win->hideTitle, 1);
    EXPECT_EQ(wmOptions(win, WMHIDETITLE, 0), 0);
    EXPECT_EQ(win->style, static_cast<uint32_t>(WMSTYLE_DECORATED));

    EXPECT_EQ(wmOptions(win, WMSETRESIZEABLE, 1), 0);
    EXPECT_EQ(win->resizeable, 1);
    EXPECT_NE(win->style & WMSTYLE_SIZEBOX, 0u);
    EXPECT_NE(win->style & WMSTYLE_CAPTION, 0u) << "only the sizing border changes";
}

TEST_F(WmRecord, InertOptionsChangeNothing)
{
    for (int option : {2, 107, static_cast<int>(WMVSYNC), static_cast<int>(WMSETTRANSPARENCY), 9999}) {
        wm_window_t before;
        memcpy(&before, win, sizeof before);
        EXPECT_EQ(wmOptions(win, option, 1), 0) << "option " << option;
        EXPECT_EQ(memcmp(&before, win, sizeof before), 0) << "option " << option;
    }
}

TEST(WmOptions, WindowOptionsNeedAWindow)
{
    for (int option : {3, 4, 9, 10, 11, 12, 13, 100, 101, 102, 104, 105, 106, 108, 200, 2}) {
        errClear();
        EXPECT_EQ(wmOptions(nullptr, option, 0), -1) << "option " << option;
        EXPECT_EQ(errGetLastError(), WMERRORINVALIDHANDLE) << "option " << option;
    }
}

TEST(WmOptions, DesktopOptionsIgnoreTheWindow)
{
    const int saved[] = {ScreenWidth, ScreenHeight, ScreenDepth, ScreenFreq};
    ScreenWidth = 1600;
    ScreenHeight = 900;
    ScreenDepth = 32;
    ScreenFreq = 60;
    VCardMem = 0;
    EXPECT_EQ(wmOptions(nullptr, WMGETSCREENWIDTH, 0), 1600);
    EXPECT_EQ(wmOptions(nullptr, WMGETSCREENHEIGHT, 0), 900);
    EXPECT_EQ(wmOptions(nullptr, WMGETSCREENDEPTH, 0), 32);
    EXPECT_EQ(wmOptions(nullptr, WMGETSCREENFREQ, 0), 60);
    EXPECT_EQ(wmOptions(nullptr, WMGETVCARDMEM, 0), 0);
    EXPECT_EQ(errGetLastError(), 0);
    ScreenWidth = saved[0];
    ScreenHeight = saved[1];
    ScreenDepth = saved[2];
    ScreenFreq = saved[3];
}

TEST(WmOptions, NullWindowOperationsFail)
{
    errClear();
    EXPECT_EQ(wmDestroyWindow(nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(wmHideWindow(nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    EXPECT_EQ(wmShowWindow(nullptr), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
    // Harmless without a window.
    wmSwapBuffers(nullptr);
    wmActiveGLPlane(nullptr);
}

TEST(WmOptions, DestroyingAnUnknownRecordIsRefused)
{
    wm_window_t stray{};
    errClear();
    EXPECT_EQ(wmDestroyWindow(&stray), -1);
    EXPECT_EQ(errGetLastError(), ERRWRONGPARAMETER);
}

} // namespace
