// Small bitmap font and the debug overlay; see smallfont.h for the contract.
#include "demo/show/smallfont.h"

#include "Base.h"
#include "GLTable.h"
#include "demo/show/sync.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// 3 x 5 glyphs (lowercase descenders use the sixth row) in columns 1..3 of
// each cell; column 0 is the spacing between characters.
const uint8_t SMALLFONTS[288] = {
    0x40, 0xaa, 0x24, 0x64, 0x24, 0x0a, 0x00, 0x80, // row 0
    0x40, 0xea, 0x8c, 0x2a, 0x42, 0x44, 0x00, 0x80, // row 1
    0x40, 0xa0, 0x46, 0x0c, 0x42, 0xee, 0xe0, 0x40, // row 2
    0x00, 0xe0, 0x28, 0x0a, 0x42, 0x44, 0x04, 0x20, // row 3
    0x40, 0xa0, 0x86, 0x0c, 0x24, 0x0a, 0x02, 0x24, // row 4
    0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, // row 5
    0x4e, 0x66, 0xea, 0xec, 0xee, 0x00, 0x08, 0x62, // row 6
    0x6a, 0x88, 0x2a, 0x82, 0xaa, 0x44, 0xe4, 0x84, // row 7
    0x4a, 0x44, 0x6e, 0x4e, 0xee, 0x00, 0x02, 0x48, // row 8
    0x4a, 0x82, 0x88, 0x4a, 0x8a, 0x44, 0xe4, 0x04, // row 9
    0xee, 0x6e, 0x68, 0x4e, 0x6e, 0x20, 0x08, 0x42, // row 10
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // row 11
    0x44, 0xc6, 0xe6, 0xce, 0xea, 0xa8, 0xa2, 0x46, // row 12
    0xaa, 0x2a, 0x2a, 0x22, 0x4a, 0xa8, 0xe2, 0xaa, // row 13
    0xee, 0x26, 0x6a, 0xa6, 0x4e, 0x68, 0xe2, 0xaa, // row 14
    0xa2, 0x2a, 0x2a, 0xa2, 0x4a, 0xaa, 0xa2, 0xaa, // row 15
    0xac, 0xc6, 0xe6, 0xc2, 0xea, 0xa4, 0xae, 0x4a, // row 16
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // row 17
    0x46, 0xc6, 0xae, 0xaa, 0xaa, 0x6e, 0xc2, 0x04, // row 18
    0xaa, 0x2a, 0xa4, 0xaa, 0xaa, 0x28, 0x82, 0x0a, // row 19
    0xa6, 0x46, 0xa4, 0xea, 0x44, 0x24, 0x84, 0x00, // row 20
    0xa2, 0x8a, 0xa4, 0xea, 0x4a, 0x22, 0x88, 0x00, // row 21
    0xc2, 0x6a, 0xe4, 0xa4, 0x4a, 0x6e, 0xc8, 0xe0, // row 22
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // row 23
    0x02, 0x02, 0x08, 0x0c, 0x42, 0x28, 0x06, 0x00, // row 24
    0x64, 0xc6, 0x4c, 0xc2, 0x06, 0xa0, 0xe4, 0x46, // row 25
    0xc0, 0x2a, 0xea, 0xa6, 0x4a, 0x68, 0xe4, 0xaa, // row 26
    0xa0, 0x2a, 0x2a, 0xc2, 0x4a, 0x68, 0xa4, 0xaa, // row 27
    0xe0, 0xc6, 0xcc, 0x82, 0x4a, 0xaa, 0xae, 0x4a, // row 28
    0x00, 0x00, 0x00, 0x60, 0x00, 0x04, 0x00, 0x00, // row 29
    0x00, 0x00, 0x02, 0x00, 0x00, 0xc0, 0x64, 0xf0, // row 30
    0xc6, 0xcc, 0xae, 0xaa, 0xaa, 0x4e, 0x44, 0xf8, // row 31
    0xaa, 0x62, 0xa2, 0xaa, 0xa4, 0x6c, 0xc4, 0xfe, // row 32
    0xaa, 0x82, 0xa2, 0xea, 0xc4, 0x42, 0x44, 0xf2, // row 33
    0xc6, 0x62, 0xcc, 0xe4, 0x8a, 0xce, 0x64, 0xf0, // row 34
    0x82, 0x00, 0x00, 0x00, 0x60, 0x00, 0x04, 0xf0, // row 35
};

uint8_t *MINIFONTS = nullptr;
uint32_t MINIFONTTXT = 0;

static const char LOUDNESS_BAR[] = "====================================";
static const char NOTE_BAR[] = "##########################################";
static_assert(sizeof(LOUDNESS_BAR) - 1 == 36 && sizeof(NOTE_BAR) - 1 == 42, "bar lengths");

uint8_t GETSMALLFONT(int32_t MELYIK, int32_t BIT)
{
    if (MELYIK < 0 || MELYIK >= 288 || BIT < 0 || BIT > 7)
        return 0;
    return (SMALLFONTS[MELYIK] >> BIT) & 1 ? 255 : 0;
}

void SMALLFONT_BUILDIMAGE(uint8_t *BLOCK)
{
    std::memset(BLOCK, 0, 4096);
    for (int32_t m = 0; m < 288; ++m)
        for (int32_t b = 0; b < 8; ++b)
            BLOCK[m * 8 + b] = GETSMALLFONT(m, b);
}

bool SMALLFONT_INITTEXTURE(void)
{
    MINIFONTS = static_cast<uint8_t *>(std::malloc(4096));
    if (!MINIFONTS) {
        SYS_DBG(DBG_ERROR, "[demo]", "no memory for the small font\n");
        return false;
    }
    SMALLFONT_BUILDIMAGE(MINIFONTS);
    GLuint name = 0;
    glGenTextures(1, &name);
    MINIFONTTXT = name;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 1, 64, 64, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, MINIFONTS);
    std::free(MINIFONTS);
    MINIFONTS = nullptr;
    return true;
}

void DRAWSMALLCHAR(char C, float X, float Y, bool PIXEL)
{
    int ch = static_cast<unsigned char>(C) - 32;
    if (ch < 0 || ch > 95)
        ch = 0;
    float posx, posy;
    if (PIXEL) {
        posx = X;
        posy = Y;
    } else {
        posx = X * 0.01f - 1.0f;
        posy = 1.0f - Y * 0.02f;
    }
    const float sizex = 0.01f, sizey = 0.02f;
    const float cw = 0.0625f, chh = 0.09375f; // 4 and 6 of 64 texels
    const float cx = static_cast<float>(ch % 16) * cw;
    const float cy = static_cast<float>(ch / 16) * chh;
    glTexCoord2f(cx, cy);
    glVertex2f(posx, posy);
    glTexCoord2f(cx + cw, cy);
    glVertex2f(posx + sizex, posy);
    glTexCoord2f(cx + cw, cy + chh);
    glVertex2f(posx + sizex, posy - sizey);
    glTexCoord2f(cx, cy + chh);
    glVertex2f(posx, posy - sizey);
}

void DRAWSMALLSTRING(const std::string &S, float X, float Y, bool PIXEL)
{
    const size_t n = S.size() < 255 ? S.size() : 255;
    glBegin(GL_QUADS);
    for (size_t i = 0; i < n; ++i) {
        if (PIXEL)
            DRAWSMALLCHAR(S[i], X + static_cast<float>(i) * 0.01f, Y, true);
        else
            DRAWSMALLCHAR(S[i], X + static_cast<float>(i), Y, false);
    }
    glEnd();
}

std::string INTTOSTR(int32_t I)
{
    return std::to_string(I);
}

std::string SMALLFONT_STATUSLINE(int32_t TIME_, int32_t TIME2_, const std::string &FPSSTR, int32_t ROW_, int32_t ORDER_)
{
    std::string s = INTTOSTR(TIME_) + " " + INTTOSTR(TIME2_) + " frame : " + INTTOSTR(TIME_ / 40) + " " + FPSSTR + " " +
                    INTTOSTR(ROW_) + " / " + INTTOSTR(ORDER_);
    if (s.size() > 255)
        s.resize(255);
    return s;
}

std::string SMALLFONT_BAR(const std::string &BAR, float VALUE)
{
    const double n = std::nearbyint(16.0 * static_cast<double>(VALUE));
    // NaN and negative values give an empty bar, large ones the whole bar.
    if (!(n > 0))
        return std::string();
    if (n >= static_cast<double>(BAR.size()))
        return BAR;
    return BAR.substr(0, static_cast<size_t>(n));
}

std::string SMALLFONT_LOUDNESSLINE(int32_t I)
{
    const float v = (I >= 0 && I < SYNC_TRACKSLEN) ? TRACKS[I] : 0.0f;
    return INTTOSTR(I) + " " + SMALLFONT_BAR(LOUDNESS_BAR, v);
}

std::string SMALLFONT_NOTELINE(int32_t I)
{
    const int32_t track = I - SYNC_NOTEBASE;
    const int32_t note = (track >= 0 && track < SYNC_NOTETRACKS) ? TRACKNOTE[track] : 0;
    const float v = (I >= 0 && I < SYNC_TRACKSLEN) ? TRACKS[I] : 0.0f;
    return INTTOSTR(I) + "-" + INTTOSTR(note) + " " + SMALLFONT_BAR(NOTE_BAR, v);
}

void DEBUGOVERLAY(const std::string &FPSSTR)
{
    glColor3f(1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, MINIFONTTXT);
    glEnable(GL_TEXTURE_2D);
    DRAWSMALLSTRING(SMALLFONT_STATUSLINE(TIME, TIME2, FPSSTR, ROW, ORDER), 1, 1, false);
    glEnable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glBlendFunc(GL_ONE, GL_ONE);
    for (int32_t i = 0; i <= 16; ++i)
        DRAWSMALLSTRING(SMALLFONT_LOUDNESSLINE(i), 1, static_cast<float>(i + 3), false);
    for (int32_t i = 19; i <= 41; ++i)
        DRAWSMALLSTRING(SMALLFONT_NOTELINE(i), 1, static_cast<float>(i + 3), false);
}
