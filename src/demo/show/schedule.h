// The playback schedule: which of the six parts the clock selects, the part
// time, the camera of every part and the drawing of a part's particles as
// additive trails with bright heads into the render target, which then goes
// to the screen through the glow pass and the invert (parts 1-4) or glitch
// (parts 5-6) pass. Then the overlays: the fixed frame and the two fades.
//
// The geometry of a frame (20000 particles x 10 trail segments + 20000 heads)
// is evaluated from the splines into preallocated vertex buffers and sent
// with glDrawArrays, in the order the particles and segments are listed,
// instead of one glVertex call per point: the trails in batches of particles
// (each flushed, which bounds the renderer's memory), the heads in one.
//
// Reads the clock values and TRACKS (sync.h), the paths (paths.h) and the GL
// objects and animations of the loading sequence (loading.h).
#ifndef QV_DEMO_SCHEDULE_H
#define QV_DEMO_SCHEDULE_H

#include "demo/paths/spline.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t SCHEDULE_DRAWN = 20000; // particles drawn per part (0..19999)
constexpr int32_t SCHEDULE_SEGMENTS = 10; // trail segments per particle
// Floats of the vertex buffers (x, y, z per vertex).
constexpr size_t SCHEDULE_TRAILFLOATS = static_cast<size_t>(SCHEDULE_DRAWN) * SCHEDULE_SEGMENTS * 2 * 3;
constexpr size_t SCHEDULE_HEADFLOATS = static_cast<size_t>(SCHEDULE_DRAWN) * 3;
// Particles whose trails go to GL at a time (schedule_gl.cpp says why).
constexpr int32_t SCHEDULE_TRAILBATCH = 1000;

// Key limit of the trails and heads: 500 in the show's first frame, 999 from
// the second on (every drawn part sets it to 999).
extern int32_t MAXKEYS;
// Working values of the drawing: brightness factor, then tail key index (V);
// head key index (V2); the last evaluated points (VV1, VV2; VV2 is the
// camera's target before the trails are drawn).
extern float V, V2;
extern PLN_VECTOR VV1, VV2;

// What makes the parts differ.
struct SCHEDULE_PART {
    int32_t PART;  // 1..6
    float CX;      // x of the camera target (y is 225)
    float D;       // camera distance
    bool LOUDPUSH; // key offset 5 x TRACKS[5] (parts 2, 3)
    bool DOUBLEX;  // x doubled when emitted (part 5)
    bool GLITCH;   // final pass glitch (parts 5, 6) rather than invert
};

// The part INDEX (the order) selects: 1 for 0..4 (and anything below), 2 for 5..7,
// 3 for 8..10, 4 for 11, 5 for 12..14, 6 from 15 on.
int32_t SCHEDULE_PARTOF(int32_t INDEX);
// The constants of part PART (1..6; others give part 6's).
const SCHEDULE_PART &SCHEDULE_GETPART(int32_t PART);
// First TIME2 of part PART.
int32_t SCHEDULE_PARTSTART(int32_t PART);
// Part time of PART at AT (a TIME2): AT itself in part 1, AT - start in parts
// 2..5; part 6 runs backwards from 20000 to 0, then forwards six times as fast.
int32_t SCHEDULE_PARTTIME(int32_t PART, int32_t AT);

// Key indices of the trail tail and the head for part time P, the loudness
// table TRACKS (entries 3 and 5 are read) and the limit LIMIT:
// V = P / 100 + M, V2 = V + 5, both limited to 0..LIMIT.
void SCHEDULE_KEYINDEX(const SCHEDULE_PART &PART, int32_t P, const float *TRACKS, int32_t LIMIT, float &TAIL,
                       float &HEAD);
// Colour of the trails from the loudness of track 4 (TRACKS[3]).
void SCHEDULE_LINECOLOR(float TRACK4, float RGB[3]);

// Evaluates the trails of the first COUNT paths of SP into OUT (COUNT x 10
// segments x 2 vertices x 3 floats): segment J of path I runs from key
// TAIL + J / 2 to TAIL + J / 2 + 0.5. Returns the number of vertices.
size_t SCHEDULE_BUILDTRAILS(const SPLINE *SP, int32_t COUNT, float TAIL, bool DOUBLEX, float *OUT);
// Evaluates the heads (key HEAD) of the first COUNT paths into OUT (COUNT x 3
// floats). Returns the number of vertices.
size_t SCHEDULE_BUILDHEADS(const SPLINE *SP, int32_t COUNT, float HEAD, bool DOUBLEX, float *OUT);

// Everything a frame's part drawing needs, decided from the clock values.
struct SCHEDULE_FRAME {
    const SCHEDULE_PART *PART;
    const SPLINE *SP;  // the part's paths
    float COLOR[3];    // trail colour
    float TAIL, HEAD;  // key indices (V, V2)
    float GLITCHVALUE; // TRACKS[5] / 30: colouring, offset and amplitude
    float FREQ;        // the show time in ms, the glitch's frequency
};

// Sets TIME3 (parts 2..6), V and V2 and returns the frame of the part that
// ORDER selects.
SCHEDULE_FRAME SCHEDULE_PREPARE(void);
// Draws F through FBO / RT, GLOW and INVERT or GLITCH onto the screen, then
// MAXKEYS := 999 (schedule_gl.cpp).
void SCHEDULE_RENDER(const SCHEDULE_FRAME &F);
// The two halves of SCHEDULE_RENDER around the particle geometry: drawing
// into RT with the part's camera, additive blending and the trail colour
// set; then MAXKEYS := 999 and the post passes onto the screen.
void SCHEDULE_BEGINPART(const SCHEDULE_FRAME &F);
void SCHEDULE_ENDPART(const SCHEDULE_FRAME &F);
// Frame step 5: SCHEDULE_RENDER(SCHEDULE_PREPARE()).
void SCHEDULE_DRAW(void);
// Frame step 6: KERET at 500, FADEIN at TIME2, FADEOUT at TIME2 - 172000.
void SCHEDULE_OVERLAYS(void);

#endif
