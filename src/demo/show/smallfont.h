// The built-in 4 x 6 bitmap font of the debug overlay and the overlay itself.
// The font is a one-bit image of 64 x 36 pixels (16 x 6 cells, codes 32..127,
// 127 a filled block), turned into a 64 x 64 luminance texture at start-up and
// drawn as textured quads in immediate mode.
#ifndef QV_DEMO_SMALLFONT_H
#define QV_DEMO_SMALLFONT_H

#include <cstdint>
#include <string>

// 288 bytes: 36 pixel rows of 8 bytes, rows from the top, lowest bit leftmost.
// Code c sits at x = 4 * ((c - 32) mod 16), y = 6 * ((c - 32) div 16).
extern const uint8_t SMALLFONTS[288];

// The 4096-byte block the texture is built from (null outside the upload) and
// the GL texture of the font (0 until SMALLFONT_INITTEXTURE).
extern uint8_t *MINIFONTS;
extern uint32_t MINIFONTTXT;

// 255 when bit BIT of SMALLFONTS[MELYIK] is set, else 0 (0 out of range).
uint8_t GETSMALLFONT(int32_t MELYIK, int32_t BIT);
// Fills BLOCK (4096 bytes) with the font image, one byte (255 or 0) per
// pixel, 64 bytes per row; rows 36..63 are cleared.
void SMALLFONT_BUILDIMAGE(uint8_t *BLOCK);
// Builds MINIFONTTXT: nearest filtering, clamped, 64 x 64 GL_LUMINANCE. Leaves
// GL_TEXTURE_2D enabled and the texture bound. Returns false (and logs) when
// the block cannot be allocated; needs a current GL context.
bool SMALLFONT_INITTEXTURE(void);

// Emits the four vertices (each after its texture coordinate) of character
// C; between glBegin(GL_QUADS) and glEnd. Codes outside 32..127 draw the
// blank cell. PIXEL false: X, Y are a text column and row (a column is 0.01,
// a row 0.02 of the projection's units, from the top left); PIXEL true: X, Y
// are the top left corner in the projection's units.
void DRAWSMALLCHAR(char C, float X, float Y, bool PIXEL);
// Draws S (cut to 255 characters) left to right in its own GL_QUADS batch.
void DRAWSMALLSTRING(const std::string &S, float X, float Y, bool PIXEL);

// Decimal text of I, "-" for negative values, no padding.
std::string INTTOSTR(int32_t I);

// The overlay's status line: time, pattern time, frame (time div 40), the
// frame-rate text, row / order.
std::string SMALLFONT_STATUSLINE(int32_t TIME, int32_t TIME2, const std::string &FPSSTR, int32_t ROW, int32_t ORDER);
// The first N characters of BAR, N = 16 * VALUE rounded (halves to even),
// limited to 0..length of BAR.
std::string SMALLFONT_BAR(const std::string &BAR, float VALUE);
// Text of loudness row I (0..16) and note row I (19..41) from TRACKS / TRACKNOTE.
std::string SMALLFONT_LOUDNESSLINE(int32_t I);
std::string SMALLFONT_NOTELINE(int32_t I);

// The debug overlay: status line at column 1, row 1, then the bars (added
// onto the picture with blend (ONE, ONE)). Expects the screen-space state of
// the frame loop (identity matrices, whole-window viewport); FPSSTR is the
// frame-rate text as the frame loop made it.
void DEBUGOVERLAY(const std::string &FPSSTR);

#endif
