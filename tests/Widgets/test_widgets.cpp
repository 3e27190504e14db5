// Widget toolkit without a display: the XML vocabulary and value formats,
// STYLE copies, z numbering, lookups, setters, colour helpers and the mouse
// behaviour of the kinds (events are delivered the way the window manager's
// callback delivers them; nothing is drawn).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "widgets_local.h"
#include "widgets_fixture.h"

namespace wdgtest {

void StartOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    static char arg0[] = "WidgetsTests";
    static char *argv[] = {arg0, nullptr};
    SYS_BaseInit(nullptr, 1, argv, nullptr);
    txInit(nullptr);
    txOptions(TXSETBYTEORDER, 1);
    ftInit();
    tmInit();
    SYS_FilePackOpen("/usr/share/fonts/truetype/dejavu");
}

std::string Set(const std::string &widgets)
{
    return "<set><window title=\"t\" width=\"320\" height=\"200\" x=\"0\" y=\"0\"/>"
           "<font id=\"1\" name=\"DejaVuSans.ttf\" fontname=\"DejaVuSans.ttf\" size=\"12\" encoding=\"UTF8\"/>" +
           widgets + "</set>";
}

wm_event_t Mouse(wdgList set, int x, int y, int left)
{
    wm_event_t e{};
    e.type = WMMOUSEEVENT;
    e.window = wdgGetByType(set, WDG_WINDOW)->window;
    e.mouse.x = x;
    e.mouse.y = y;
    e.mouse.left_button = left;
    e.mouse.button = left ? WMBUTTONLEFTDOWN : WMBUTTONNONE;
    return e;
}

} // namespace wdgtest

namespace {

using namespace wdgtest;

class Widgets : public ::testing::Test {
protected:
    void SetUp() override { StartOnce(); }
    void TearDown() override
    {
        for (wdgList s : sets_)
            wdgUnload(s);
    }
    wdgList load(const std::string &xml)
    {
        wdgList s = wdgLoad(0, xml.c_str());
        if (s)
            sets_.push_back(s);
        return s;
    }
    // Visible without a native window (there is no display here).
    static void showFlags(wdgList s)
    {
        for (SYS_List_t *p = s; p; p = p->next)
            static_cast<wdgi_t *>(p->data)->show = 1;
    }
    static int count(wdgList s)
    {
        int n = 0;
        for (SYS_List_t *p = s; p; p = p->next)
            ++n;
        return n;
    }
    std::vector<wdgList> sets_;
};

// ---- value formats -----------------------------------------------------------

TEST_F(Widgets, ColourValues)
{
    struct Case {
        const char *text;
        float r, g, b, a;
    } cases[] = {
        {"ff000080", 1, 0, 0, 0.502f},
        {"FFFFFFFF", 1, 1, 1, 1},
        {"00ff00", 0, 0, 1, 0}, // read as 0x0000FF00: the number, not the text length, counts
        {"zz", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        widget_color_t v = wdgParseColor(c.text);
        EXPECT_NEAR(c.r, v.r, 1e-3);
        EXPECT_NEAR(c.g, v.g, 1e-3);
        EXPECT_NEAR(c.b, v.b, 1e-3);
        EXPECT_NEAR(c.a, v.a, 1e-3);
    }
}

TEST_F(Widgets, BooleanEncodingAndAlignmentWords)
{
    for (const char *t : {"true", "YES", "On", "enable", "1"})
        EXPECT_EQ(1, wdgGetBool(t)) << t;
    for (const char *t : {"false", "0", "2", "01", "", "y"})
        EXPECT_EQ(0, wdgGetBool(t)) << t;
    EXPECT_EQ(0, wdgGetBool(nullptr));

    struct Word {
        const char *text;
        int value;
    };
    for (auto w : {Word{"UNICODE", 30}, Word{"utf8", 20}, Word{"ISO-8859-1", 1}, Word{"iso88591", 1},
                   Word{"ISO-8859-2", 2}, Word{"ISO88592", 2}})
        EXPECT_EQ(w.value, wdgGetEncoding(w.text)) << w.text;
    EXPECT_EQ(-1, wdgGetEncoding("latin1"));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());

    for (auto w : {Word{"none", -1}, Word{"TOP", 3}, Word{"bottom", 4}, Word{"center", 2}, Word{"Middle", 2},
                   Word{"left", 0}, Word{"right", 1}})
        EXPECT_EQ(w.value, wdgGetAlign(w.text)) << w.text;
    EXPECT_EQ(-1, wdgGetAlign("centre"));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
}

TEST_F(Widgets, ParameterNamesAndValues)
{
    EXPECT_EQ(WP_BGCOLOR, wdgGetParam(params, "bgcolor"));
    EXPECT_EQ(WP_GCOLOR, wdgGetParam(params, "GColor"));
    EXPECT_EQ(-1, wdgGetParam(params, "colour"));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());

    struct Case {
        const char *name, *value;
        int wdgi_t::*ifield;
        int ivalue;
    } ints[] = {
        {"width", "120px", &wdgi_t::w, 120},
        {"HEIGHT", "abc", &wdgi_t::h, 0},
        {"x", "-7", &wdgi_t::x, -7},
        {"BGFILTER", "nearest", &wdgi_t::bg_filter, 0},
        {"bgfilter", "Linear", &wdgi_t::bg_filter, 1},
        {"bgfilter", "MIPMAP_NEAREST", &wdgi_t::bg_filter, 2},
        {"bgfilter", "mipmap_linear", &wdgi_t::bg_filter, 3},
        {"bgfilter", "bilinear", &wdgi_t::bg_filter, 1},
        {"VALUE", "12", &wdgi_t::value_int, 12},
        {"value", "", &wdgi_t::value_int, 0},
        {"gid", "5", &wdgi_t::gid, 5},
        {"resizeable", "yes", &wdgi_t::resizeable, 1},
    };
    for (auto &c : ints) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        wdgi_t w{};
        w.value_int = 99;
        w.bg_filter = 99;
        char *n[] = {const_cast<char *>(c.name)}, *v[] = {const_cast<char *>(c.value)};
        ASSERT_EQ(0, wdgProcessDefaultParams(&w, 1, n, v, 1));
        EXPECT_EQ(c.ivalue, w.*c.ifield);
    }

    wdgi_t w{};
    char n1[] = "VALUE", v1[] = "0.5", v2[] = "-1", n3[] = "gcolor", v3[] = "ff";
    char *names[] = {n1}, *vals[] = {v1};
    ASSERT_EQ(0, wdgProcessDefaultParams(&w, 1, names, vals, 1));
    EXPECT_FLOAT_EQ(0.5f, w.value_float);
    EXPECT_EQ(0, w.value_int);
    vals[0] = v2;
    ASSERT_EQ(0, wdgProcessDefaultParams(&w, 1, names, vals, 1));
    EXPECT_STREQ("-1", w.value_char);
    EXPECT_FLOAT_EQ(0.5f, w.value_float);
    SYS_MemFree(w.value_char);

    // GCOLOR is listed but not handled: strict fails, lenient skips.
    names[0] = n3;
    vals[0] = v3;
    EXPECT_EQ(-1, wdgProcessDefaultParams(&w, 1, names, vals, 1));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(0, wdgProcessDefaultParams(&w, 1, names, vals, 0));
}

// ---- loading -----------------------------------------------------------------

TEST_F(Widgets, KindsAndAttributesIgnoreCaseUnknownAttributeDropsOnlyItsWidget)
{
    wdgList s = load(Set("<Button ID=\"5\" FontId=\"1\" Title=\"ok\" x=\"1\"/>"
                         "<BUTTON id=\"6\" fontid=\"1\" title=\"bad\" gcolor=\"ff\"/>"
                         "<frame id=\"7\" colour=\"00\"/>"
                         "<unknownkind id=\"8\"/>"
                         "<lInE id=\"9\" x2=\"30\" y2=\"40\" depth=\"2.5\"/>"));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(4, count(s)); // window, font, button 5, line 9
    EXPECT_NE(nullptr, wdgGetByID(s, 5));
    EXPECT_EQ(nullptr, wdgGetByID(s, 6));
    EXPECT_EQ(nullptr, wdgGetByID(s, 7));
    EXPECT_EQ(nullptr, wdgGetByID(s, 8));
    wdgi_t *line = wdgGetByID(s, 9);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(WDG_LINE, line->type);
    EXPECT_FLOAT_EQ(2.5f, line->depth);
    EXPECT_EQ(40, line->y2);
}

TEST_F(Widgets, KindDefaults)
{
    wdgList s = load(Set("<button id=\"2\" fontid=\"1\" title=\"b\"/><img id=\"3\" src=\"x.png\"/>"
                         "<frame id=\"4\"/><line id=\"5\"/><label id=\"6\" fontid=\"1\"/>"
                         "<checkbox id=\"7\" fontid=\"1\"/><progress id=\"8\"/>"));
    ASSERT_NE(nullptr, s);
    wdgi_t *win = wdgGetByType(s, WDG_WINDOW);
    EXPECT_EQ(0, win->type);
    EXPECT_NEAR(33 / 255.0, win->style.bc.r, 1e-3);
    EXPECT_EQ(1, win->style.f_background);
    EXPECT_EQ(0, win->style.f_border);
    EXPECT_FLOAT_EQ(1, wdgGetByID(s, 2)->aspect);
    EXPECT_EQ(1, wdgGetByID(s, 2)->style.f_onmouse);
    EXPECT_NEAR(1, wdgGetByID(s, 2)->style.tc.a, 1e-3);
    EXPECT_FLOAT_EQ(1, wdgGetByID(s, 3)->aspect);
    EXPECT_EQ(0, wdgGetByID(s, 3)->style.f_background) << "IMG has no default style";
    EXPECT_EQ(1, wdgGetByID(s, 4)->style.f_border);
    EXPECT_FLOAT_EQ(1, wdgGetByID(s, 5)->depth);
    EXPECT_EQ(256, wdgGetByID(s, 6)->w);
    EXPECT_EQ(32, wdgGetByID(s, 6)->h);
    EXPECT_EQ(256, wdgGetByID(s, 6)->bmp->width) << "LABEL's text bitmap has its own size";
    EXPECT_EQ(512, wdgGetByID(s, 7)->bmp->width);
    EXPECT_EQ(64, wdgGetByID(s, 7)->bmp->height);
    EXPECT_EQ(32, wdgGetByID(s, 7)->bmp->bpp);
    EXPECT_EQ(0, wdgGetByID(s, 8)->style.f_onmouse);
    EXPECT_EQ(std::string("progress-") + std::to_string(wdgGetByID(s, 8)->z), wdgGetByID(s, 8)->name);
    EXPECT_EQ(std::string("label-") + std::to_string(wdgGetByID(s, 2)->z), wdgGetByID(s, 2)->name);
}

TEST_F(Widgets, WindowCentresOnTheDesktopWhenNoPosition)
{
    wdgList s = load("<set><window width=\"100\" height=\"50\"/></set>");
    ASSERT_NE(nullptr, s);
    wdgi_t *w = wdgGetByType(s, WDG_WINDOW);
    int sw = static_cast<int>(wmOptions(nullptr, WMGETSCREENWIDTH, 0));
    int sh = static_cast<int>(wmOptions(nullptr, WMGETSCREENHEIGHT, 0));
    EXPECT_EQ((sw - 100) / 2, w->x);
    EXPECT_EQ((sh - 50) / 2, w->y);
    ASSERT_NE(nullptr, w->window);
    EXPECT_EQ(s, reinterpret_cast<wdgList>(wmOptions(w->window, WMGETPARAM, 0))) << "the window knows its set";
}

TEST_F(Widgets, SetWithoutWindowFails)
{
    EXPECT_EQ(nullptr, load("<set><frame id=\"1\"/><line/></set>"));
    EXPECT_EQ(ERRNOTFOUND, errGetLastError());
    EXPECT_STREQ("Error in the widget text: the widget set has no WINDOW widget.", wdgGetLoadError());
    EXPECT_EQ(nullptr, wdgLoad(1, "no-such-set.xml"));
    EXPECT_NE(0, errGetLastError());
    EXPECT_STREQ("Unable to open no-such-set.xml.", wdgGetLoadError());
}

// A tag that never closes would lose every widget after it: the set is
// refused, and the message names the file and the line where the tag starts.
TEST_F(Widgets, TagThatNeverClosesIsRefusedWithItsLine)
{
    char tmpl[] = "/tmp/qvwdgXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string file = std::string(tmpl) + "/cut.xml";
    const std::string whole = Set("<frame id=\"2\"/>\n<button id=\"3\" fontid=\"1\" title=\"OK\"/>");
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs(whole.substr(0, whole.find("<button") + 12).c_str(), f);
    fclose(f);
    EXPECT_EQ(nullptr, wdgLoad(1, file.c_str()));
    EXPECT_EQ(ERRDATACORRUPTED, errGetLastError());
    EXPECT_EQ("Error in " + file + ", line 2: a tag that never closes (\"<button id=\"\").", wdgGetLoadError());
    EXPECT_EQ(nullptr, load("<set>\n\n\n<window title=\"x\" width=\"1"));
    EXPECT_STREQ("Error in the widget text, line 4: a tag that never closes (\"<window title=\"x\" width=\"1\").",
                 wdgGetLoadError());
    // A good set leaves no text behind.
    EXPECT_NE(nullptr, load(whole));
    EXPECT_STREQ("", wdgGetLoadError());
    remove(file.c_str());
    rmdir(tmpl);
}

TEST_F(Widgets, TextKindsWithoutTheirFontAreDropped)
{
    wdgList s = load(Set("<button id=\"2\" fontid=\"77\" title=\"x\"/><label id=\"3\" fontid=\"77\"/>"
                         "<checkbox id=\"4\" fontid=\"77\"/><radiobutton id=\"5\" fontid=\"77\"/>"
                         "<font id=\"6\" name=\"DejaVuSans.ttf\" size=\"12\"/>" // no ENCODING
                         "<frame id=\"7\"/><button id=\"8\" fontid=\"7\" title=\"no font there\"/>"));
    ASSERT_NE(nullptr, s);
    for (int id : {2, 3, 4, 5, 6})
        EXPECT_EQ(nullptr, wdgGetByID(s, id)) << id;
    wdgi_t *b = wdgGetByID(s, 8);
    ASSERT_NE(nullptr, b) << "a FONTID naming a widget without a font leaves the font null";
    EXPECT_EQ(nullptr, b->style.font);
    EXPECT_EQ(0, b->title_w);
}

// Sizes a set may not ask for: a text size beyond any dialog's drops its FONT
// or STYLE (before FreeType renders glyphs of that size), a window side
// beyond any display drops the window and with it the set.
TEST_F(Widgets, SizesBeyondTheBoundsAreRefused)
{
    struct Case {
        const char *widgets;
        int id;    // the widget that must be missing (0: the whole set)
        bool kept; // true: the widget is there (a size inside the bounds)
    } cases[] = {
        {"<font id=\"2\" name=\"DejaVuSans.ttf\" size=\"512\" encoding=\"UTF8\"/>", 2, true},
        {"<font id=\"2\" name=\"DejaVuSans.ttf\" size=\"513\" encoding=\"UTF8\"/>", 2, false},
        {"<font id=\"2\" name=\"DejaVuSans.ttf\" size=\"30000\" encoding=\"UTF8\"/>", 2, false},
        {"<font id=\"2\" name=\"DejaVuSans.ttf\" size=\"-12\" encoding=\"UTF8\"/>", 2, false},
        {"<style id=\"3\" font-size=\"100000\" font-path=\"DejaVuSans.ttf\" font-encoding=\"UTF8\"/>", 3, false},
        {"<style id=\"3\" font-size=\"24\" font-path=\"DejaVuSans.ttf\" font-encoding=\"UTF8\"/>", 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.widgets);
        wdgList s = load(Set(c.widgets));
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(c.kept, wdgGetByID(s, c.id) != nullptr);
    }
    for (const char *window : {"width=\"0\" height=\"200\"", "width=\"320\" height=\"-5\"",
                               "width=\"100000\" height=\"200\"", "width=\"320\" height=\"16385\""}) {
        SCOPED_TRACE(window);
        EXPECT_EQ(nullptr,
                  load(std::string("<set><window title=\"t\" ") + window + " x=\"0\" y=\"0\"/><frame/></set>"));
        EXPECT_EQ(ERRNOTFOUND, errGetLastError());
    }
    EXPECT_NE(nullptr, load("<set><window title=\"t\" width=\"16384\" height=\"1\"/><frame/></set>"));
}

// Widgets are added at the end without walking the set: every one of many is
// there, in the order of the file.
TEST_F(Widgets, ManyWidgetsLoadInTheirOrder)
{
    std::string widgets;
    for (int i = 1; i <= 20000; ++i)
        widgets += "<frame id=\"" + std::to_string(i + 10) + "\"/>";
    wdgList s = load(Set(widgets));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(20002, count(s));
    int expect = 11;
    int frames = 0;
    for (SYS_List_t *p = s; p; p = p->next) {
        const wdgi_t *w = static_cast<const wdgi_t *>(p->data);
        if (w->type != WDG_FRAME)
            continue;
        EXPECT_EQ(expect++, w->id);
        ++frames;
    }
    EXPECT_EQ(20000, frames);
    EXPECT_EQ(WDG_WINDOW, static_cast<const wdgi_t *>(s->data)->type);
}

TEST_F(Widgets, StyleCopiesAndLaterAttributesWin)
{
    wdgList s = load(Set("<style id=\"5\" bc=\"ff0000ff\" tc=\"00ff00ff\" bac=\"0000ffff\" border=\"no\""
                         " font-path=\"DejaVuSans.ttf\" font-size=\"17\" font-encoding=\"UTF8\"/>"
                         "<label id=\"9\" fontid=\"1\" title=\"l\"/>"
                         "<button id=\"2\" bgcolor=\"ffffffff\" style=\"5\" title=\"x\"/>"
                         "<button id=\"3\" style=\"5\" bgcolor=\"ffffffff\" title=\"y\"/>"
                         "<button id=\"4\" style=\"9\" title=\"z\"/>"
                         "<frame id=\"6\" style=\"42\"/>"));
    ASSERT_NE(nullptr, s);
    wdgi_t *st = wdgGetByID(s, 5);
    ASSERT_NE(nullptr, st);
    EXPECT_EQ(1, st->style.f_background);
    EXPECT_EQ(0, st->style.f_border);
    ASSERT_NE(nullptr, st->style.font);
    EXPECT_EQ(17, st->style.font->size);

    wdgi_t *b2 = wdgGetByID(s, 2), *b3 = wdgGetByID(s, 3);
    ASSERT_NE(nullptr, b2);
    ASSERT_NE(nullptr, b3);
    EXPECT_NEAR(1, b2->style.bc.r, 1e-3);
    EXPECT_NEAR(0, b2->style.bc.g, 1e-3) << "STYLE after BGCOLOR overwrites it";
    EXPECT_NEAR(1, b3->style.bc.g, 1e-3) << "BGCOLOR after STYLE wins";
    EXPECT_NEAR(1, b2->style.btc.b, 1e-3);
    EXPECT_EQ(st->style.font, b2->style.font) << "the font is shared";
    EXPECT_GT(b2->title_w, 0) << "the style's font rendered the title";
    EXPECT_EQ(nullptr, wdgGetByID(s, 4)) << "a LABEL is not a style";
    EXPECT_EQ(nullptr, wdgGetByID(s, 6)) << "no widget 42";
}

TEST_F(Widgets, ZNumbersEveryAttemptedWidget)
{
    wdgList s = load(Set("<frame id=\"2\"/><button id=\"3\" gcolor=\"1\"/><frame id=\"4\"/>"));
    ASSERT_NE(nullptr, s);
    int base = wdgGetByType(s, WDG_WINDOW)->z;
    EXPECT_EQ(dlg_counter, base) << "first widget: the load's counter value";
    EXPECT_EQ(base + 1, wdgGetByID(s, 1)->z);
    EXPECT_EQ(base + 2, wdgGetByID(s, 2)->z);
    EXPECT_EQ(base + 4, wdgGetByID(s, 4)->z) << "the dropped button used base + 3";
    wdgList t = load(Set(""));
    EXPECT_EQ(base + 1, wdgGetByType(t, WDG_WINDOW)->z);
}

void FirstLoads()
{
    StartOnce();
    wdgList a = wdgLoad(0, Set("").c_str());
    wdgList b = wdgLoad(0, Set("").c_str());
    fprintf(stderr, "Z %d %d\n", wdgGetByType(a, WDG_WINDOW)->z, wdgGetByType(b, WDG_WINDOW)->z);
    exit(0);
}

TEST_F(Widgets, ZNumberingStartsAt100000001)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FirstLoads(), ::testing::ExitedWithCode(0), "Z 100000001 100000002");
}

TEST_F(Widgets, LookupsAndNullArguments)
{
    wdgList s = load(Set("<frame id=\"2\"/><frame id=\"2\" x=\"9\"/>"));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0, wdgGetByID(s, 2)->x) << "the first with that id";
    EXPECT_EQ(nullptr, wdgGetByID(s, 12345));
    EXPECT_EQ(ERRNOTFOUND, errGetLastError());
    EXPECT_EQ(nullptr, wdgGetByType(s, WDG_PROGRESS));
    EXPECT_EQ(ERRNOTFOUND, errGetLastError());
    EXPECT_EQ(WDG_FRAME, wdgGetByType(s, WDG_FRAME)->type);
    EXPECT_EQ(nullptr, wdgGetByID(nullptr, 2));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, wdgShow(nullptr));
    EXPECT_EQ(-1, wdgSetTitle(nullptr, "x"));
    EXPECT_EQ(ERRWRONGPARAMETER, errGetLastError());
    EXPECT_EQ(-1, wdgGetValueInt(nullptr));
    EXPECT_FLOAT_EQ(-1, wdgGetValueFloat(nullptr));
    EXPECT_EQ(-1, wdgSetFgColor(nullptr, 1, 2, 3, 4));
    int x = 5;
    EXPECT_EQ(0, wdgGetPos(wdgGetByID(s, 2), &x, nullptr));
    EXPECT_EQ(0, x);
}

// ---- setters and colours -------------------------------------------------------

TEST_F(Widgets, ColourSettersUseTheLowEightBits)
{
    wdgList s = load(Set("<frame id=\"2\"/>"));
    wdgi_t *f = wdgGetByID(s, 2);
    struct Case {
        int (*set)(wdgi_t *, int, int, int, int);
        int (*setStr)(wdgi_t *, const char *);
        widget_color_t widget_style_t::*field;
    } cases[] = {
        {wdgSetFgColor, wdgSetFgColorStr, &widget_style_t::fc},
        {wdgSetBgColor, wdgSetBgColorStr, &widget_style_t::bc},
        {wdgSetOverColor, wdgSetOverColorStr, &widget_style_t::oc},
        {wdgSetTextColor, wdgSetTextColorStr, &widget_style_t::tc},
        {wdgSetBorderTopColor, wdgSetBorderTopColorStr, &widget_style_t::btc},
        {wdgSetBorderBottomColor, wdgSetBorderBottomColorStr, &widget_style_t::bbc},
        {wdgSetBorderLeftColor, wdgSetBorderLeftColorStr, &widget_style_t::blc},
        {wdgSetBorderRightColor, wdgSetBorderRightColorStr, &widget_style_t::brc},
    };
    for (auto &c : cases) {
        ASSERT_EQ(0, c.set(f, 0x1FF, 0x100, 0x80, -1));
        widget_color_t v = f->style.*c.field;
        EXPECT_NEAR(1, v.r, 1e-3);
        EXPECT_NEAR(0, v.g, 1e-3);
        EXPECT_NEAR(128 / 255.0, v.b, 1e-3);
        EXPECT_NEAR(1, v.a, 1e-3);
        ASSERT_EQ(0, c.setStr(f, "00ff0040"));
        v = f->style.*c.field;
        EXPECT_NEAR(0, v.r, 1e-3);
        EXPECT_NEAR(1, v.g, 1e-3);
        EXPECT_NEAR(64 / 255.0, v.a, 1e-3);
    }
}

TEST_F(Widgets, PackedColoursFollowTheByteOrder)
{
    widget_color_t c{1.0f, 0.5f, 0.25f, 0.0f}; // 255, 127, 63, 0
    txOptions(TXSETBYTEORDER, 1);
    EXPECT_EQ(0xFF7F3F00u, wdgGetColor32(&c));
    EXPECT_EQ(0x003F7FFFu, wdgGetColor32r(&c));
    unsigned char px[12];
    wdgFillColor(px, 11, &c); // two whole words
    EXPECT_EQ(255, px[0]);
    EXPECT_EQ(127, px[1]);
    EXPECT_EQ(63, px[2]);
    EXPECT_EQ(0, px[3]);
    EXPECT_EQ(255, px[4]);
    txOptions(TXSETBYTEORDER, 0);
    EXPECT_EQ(0x003F7FFFu, wdgGetColor32(&c));
    EXPECT_EQ(0xFF7F3F00u, wdgGetColor32r(&c));
    txOptions(TXSETBYTEORDER, 1);
}

TEST_F(Widgets, SetTitleRendersTheNewText)
{
    wdgList s = load(Set("<button id=\"2\" fontid=\"1\" title=\"a\"/>"));
    wdgi_t *b = wdgGetByID(s, 2);
    int w1 = b->title_w;
    ASSERT_EQ(0, wdgSetTitle(b, "a much longer title"));
    EXPECT_STREQ("a much longer title", b->title);
    EXPECT_GT(b->title_w, w1);
    EXPECT_EQ(0, wdgSetPos(b, 3, 4));
    EXPECT_EQ(0, wdgSetSize(b, 30, 40));
    int x, y, w, h;
    wdgGetPos(b, &x, &y);
    wdgGetSize(b, &w, &h);
    EXPECT_EQ(3, x);
    EXPECT_EQ(4, y);
    EXPECT_EQ(30, w);
    EXPECT_EQ(40, h);
}

// ---- mouse behaviour -------------------------------------------------------------

struct Calls {
    static inline std::vector<int> seen;
    static int cb(wdgi_t *w, wm_event_t *)
    {
        seen.push_back(w->id);
        return 0;
    }
};

TEST_F(Widgets, CheckboxTogglesOnEveryEventWithTheButtonHeldInside)
{
    wdgList s =
        load(Set("<checkbox id=\"2\" fontid=\"1\" x=\"10\" y=\"10\" width=\"100\" height=\"20\" value=\"0\"/>"));
    wdgi_t *c = wdgGetByID(s, 2);
    wdgSetEventCB(c, Calls::cb);
    c->show = 1;
    Calls::seen.clear();
    wm_event_t press = Mouse(s, 50, 20, 1), release = Mouse(s, 50, 20, 0), drag = Mouse(s, 60, 21, 1),
               outside = Mouse(s, 10, 20, 1); // on the edge: not strictly inside
    widget_callback(&press);
    EXPECT_EQ(1, c->value_int);
    widget_callback(&release);
    EXPECT_EQ(1, c->value_int);
    EXPECT_EQ(1, c->over);
    widget_callback(&drag);
    EXPECT_EQ(0, c->value_int) << "motion with the button held toggles again";
    widget_callback(&outside);
    EXPECT_EQ(0, c->value_int);
    EXPECT_EQ(0, c->over);
    EXPECT_EQ((std::vector<int>{2, 2, 2}), Calls::seen) << "press, release and motion inside reach the callback";

    c->show = 0;
    widget_callback(&press);
    EXPECT_EQ(0, c->value_int) << "hidden widgets ignore the mouse";
}

TEST_F(Widgets, RadioButtonsClearTheirGroupOnly)
{
    wdgList s = load(
        Set("<radiobutton id=\"2\" gid=\"5\" fontid=\"1\" x=\"0\" y=\"0\" width=\"50\" height=\"20\" value=\"1\"/>"
            "<radiobutton id=\"3\" gid=\"5\" fontid=\"1\" x=\"0\" y=\"30\" width=\"50\" height=\"20\"/>"
            "<radiobutton id=\"4\" gid=\"5\" fontid=\"1\" x=\"0\" y=\"60\" width=\"50\" height=\"20\" value=\"1\"/>"
            "<radiobutton id=\"6\" gid=\"6\" fontid=\"1\" x=\"100\" y=\"0\" width=\"50\" height=\"20\" value=\"1\"/>"));
    ASSERT_NE(nullptr, s);
    auto v = [&](int id) { return wdgGetValueInt(wdgGetByID(s, id)); };
    EXPECT_EQ(0, v(2)) << "a later VALUE 1 in the group clears the earlier";
    EXPECT_EQ(1, v(4));
    EXPECT_EQ(1, v(6));
    showFlags(s);
    wm_event_t click = Mouse(s, 25, 40, 1);
    widget_callback(&click);
    EXPECT_EQ(0, v(2));
    EXPECT_EQ(1, v(3));
    EXPECT_EQ(0, v(4));
    EXPECT_EQ(1, v(6));
}

TEST_F(Widgets, GroupPassesStateToItsMembers)
{
    wdgList s = load(Set("<button id=\"10\" fontid=\"1\" x=\"0\" y=\"0\" width=\"40\" height=\"20\"/>"
                         "<checkbox id=\"11\" fontid=\"1\" x=\"0\" y=\"30\" width=\"40\" height=\"20\"/>"
                         "<frame id=\"12\"/>"
                         "<group id=\"20\" wid=\"10\" WID=\"11\"/>"
                         "<group id=\"21\" wid=\"12\" wid=\"20\" wid=\"13\"/>"
                         "<frame id=\"13\"/>"));
    ASSERT_NE(nullptr, s);
    wdgi_t *g = wdgGetByID(s, 20), *b = wdgGetByID(s, 10), *c = wdgGetByID(s, 11);
    ASSERT_EQ(2, g->nr_wids);
    showFlags(s);
    ASSERT_EQ(0, wdgDisableWidget(g));
    EXPECT_EQ(1, b->disabled);
    EXPECT_EQ(1, c->disabled);
    wm_event_t click = Mouse(s, 20, 40, 1);
    widget_callback(&click);
    EXPECT_EQ(0, c->value_int) << "disabled members ignore the mouse";
    ASSERT_EQ(0, wdgEnableWidget(g));
    EXPECT_EQ(0, b->disabled);
    widget_callback(&click);
    EXPECT_EQ(1, c->value_int);
    ASSERT_EQ(0, wdgHideWidget(g));
    EXPECT_EQ(0, b->show);
    EXPECT_EQ(0, c->show);
    ASSERT_EQ(0, wdgShowWidget(g));
    EXPECT_EQ(1, c->show);

    // A nested group gets the event and the walk stops there.
    wdgi_t *outer = wdgGetByID(s, 21);
    ASSERT_EQ(0, wdgHideWidget(outer));
    EXPECT_EQ(0, wdgGetByID(s, 12)->show);
    EXPECT_EQ(0, b->show) << "passed on through group 20";
    EXPECT_EQ(1, wdgGetByID(s, 13)->show) << "members after a nested group are not visited";
}

TEST_F(Widgets, ButtonPressAndOverFollowTheLastMouseEvent)
{
    wdgList s = load(Set("<button id=\"2\" fontid=\"1\" x=\"10\" y=\"10\" width=\"40\" height=\"20\"/>"
                         "<progress id=\"3\" x=\"100\" y=\"10\" width=\"40\" height=\"20\"/>"));
    showFlags(s);
    wdgi_t *b = wdgGetByID(s, 2), *p = wdgGetByID(s, 3);
    wm_event_t in = Mouse(s, 20, 20, 1), out = Mouse(s, 200, 100, 0), pin = Mouse(s, 110, 20, 1);
    widget_callback(&in);
    EXPECT_EQ(1, b->pressed);
    EXPECT_EQ(1, b->over);
    widget_callback(&pin);
    EXPECT_EQ(0, b->pressed);
    EXPECT_EQ(1, p->pressed);
    wdgDisableWidget(b);
    widget_callback(&in);
    widget_callback(&out);
    EXPECT_EQ(0, b->over) << "disabled: keeps its last values";
    EXPECT_EQ(0, p->over);
}

TEST_F(Widgets, ImgRewritesTheMouseToLocalCoordinates)
{
    wdgList s = load(Set("<img id=\"2\" src=\"none.png\" x=\"10\" y=\"20\" width=\"50\" height=\"50\"/>"));
    wdgi_t *img = wdgGetByID(s, 2);
    img->show = 1;
    wm_event_t e = Mouse(s, 30, 40, 0);
    EXPECT_EQ(1, img->widget->event(img, &e));
    EXPECT_EQ(19, e.mouse.x);
    EXPECT_EQ(19, e.mouse.y);
    EXPECT_EQ(1, img->over);
}

// ---- progress ------------------------------------------------------------------

TEST_F(Widgets, ProgressBarWidthAndText)
{
    struct Case {
        const char *value;
        int bar;
        const char *text;
    } cases[] = {
        {"0.25", 25, "25.0%"}, {"1.5", 100, "150.0%"}, {"-1", 0, "0.0%"}, {"0.0", 0, "0.0%"}, {"1.0", 100, "100.0%"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.value);
        wdgList s =
            load(Set(std::string("<progress id=\"2\" width=\"103\" height=\"20\" value=\"") + c.value + "\"/>"));
        wdgi_t *p = wdgGetByID(s, 2);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.bar, wdg_ProgressBarWidth(p));
        char text[16];
        wdg_ProgressText(p, text, sizeof text);
        EXPECT_STREQ(c.text, text);
    }
    wdgi_t narrow{};
    narrow.w = 2;
    narrow.value_float = 0.5f;
    EXPECT_EQ(0, wdg_ProgressBarWidth(&narrow));
    narrow.value_float = 1e9f;
    char text[16];
    wdg_ProgressText(&narrow, text, sizeof text);
    EXPECT_EQ(15u, strlen(text)) << "at most 15 characters";
}

} // namespace
