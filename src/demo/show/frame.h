// The off-screen frame of the unattended modes.
//
// -shot, -capture, -video and -bench draw every frame into a framebuffer
// object of the frame size instead of the window, whatever the sizes of the
// window and of the display are (a 3840 x 2160 frame under a 1280 x 800
// display, or with no display at all); the mode gives its size. The
// target stands for the screen from the window's creation on: the loading
// screen, the render target, the glow, the picture band, the overlays and the
// fades are made for its size (FIS_WINDOW_WIDTH and FIS_WINDOW_HEIGHT hold
// it), and the post-processing ends its passes in it (SCREENFRAMEBUFFER).
//
// The largest frame is what the GL renderer allows for a render target: the
// least of GL_MAX_RENDERBUFFER_SIZE, GL_MAX_TEXTURE_SIZE and
// GL_MAX_VIEWPORT_DIMS. A larger one is refused with one line naming the
// limit before anything is loaded or written.
//
// Everything here runs on the thread that owns the GL context.
#ifndef QV_DEMO_FRAME_H
#define QV_DEMO_FRAME_H

#include <cstdint>
#include <string>

// The GL renderer's limits of a frame.
struct FRAME_LIMITS {
    int32_t RENDERBUFFER = 0; // GL_MAX_RENDERBUFFER_SIZE
    int32_t TEXTURE = 0;      // GL_MAX_TEXTURE_SIZE
    int32_t VIEWPORTW = 0;    // GL_MAX_VIEWPORT_DIMS
    int32_t VIEWPORTH = 0;
};
// The limits of the current GL context.
FRAME_LIMITS FRAME_GLLIMITS(void);
// "" when a frame of W x H fits LIMITS; otherwise the one line that says so,
// with the largest frame and the limit that binds ("... (see -help)").
std::string FRAME_CHECK(int32_t W, int32_t H, const FRAME_LIMITS &LIMITS);

// Makes the frame target of W x H (colour and depth), binds it and makes it
// the screen: SCREENFRAMEBUFFER, FIS_WINDOW_WIDTH and FIS_WINDOW_HEIGHT. False
// (and nothing changed) when GL cannot make it.
bool FRAME_BEGIN(int32_t W, int32_t H);
// True while the frames go to the frame target.
bool FRAME_ACTIVE(void);
// The colour buffer to read the picture from: the target's, or the window's
// back buffer without one.
uint32_t FRAME_READBUFFER(void);
// Deletes the target; the window's framebuffer is the screen again.
void FRAME_END(void);

// The rows of the 16:9 picture band of a drawing area of W x H that the area
// holds (a band taller than the area is cut at the top and the bottom): the
// first row from the bottom and the number of rows.
void FRAME_BANDROWS(int32_t W, int32_t H, int32_t *Y0, int32_t *ROWS);

#endif
