// Particle path precomputation. For each of the six parts the source picture
// is drawn frame by frame at 800 x 450 and read back, and every one of 20001
// particles takes one random step per frame under the rule that it
// must land on a lit pixel (red > 0) of that frame. The positions become the
// keys of one spline per particle (spline.h); playback only evaluates them.
//
// Random numbers: a fixed generator (PCG32, XSH-RR output, 64-bit LCG state;
// RANDOM(n) by rejection, so it is uniform below n). The RAND table comes from
// stream 0 seeded with 84. The particles are split into fixed blocks of
// PATHS_BLOCK; block j draws from its own stream j + 1, seeded with 84 before
// the first part, and its particles are stepped in order. A block's numbers
// thus never depend on how blocks are spread over threads: the same pictures
// give bit-identical paths with any thread count.
//
// Searches are bounded: after PATHS_MAXTRIES failed draws a particle stays
// where it is (its velocity is dropped), and a frame without any lit pixel
// leaves every particle in place, so a dark picture cannot hang the start-up.
//
// Parts on demand. A part's paths depend on the parts before it only through
// the state of the streams where it starts (its seeding draws every
// particle's start afresh). Given that state (PATHS_CHAIN), a part is
// computed alone, bit for bit as in a run of all six; without it, the parts
// before it are stepped from the nearest state known, their paths not kept.
// paths_record.h keeps the states between runs.
#ifndef QV_DEMO_PATHS_H
#define QV_DEMO_PATHS_H

#include "demo/paths/paths_rng.h"
#include "demo/paths/spline.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t PATHS_PARTICLES = 20001; // particles per part (0..20000)
constexpr int32_t PATHS_WIDTH = 800;       // source picture size
constexpr int32_t PATHS_HEIGHT = 450;
constexpr int32_t PATHS_PARTS = 6;
constexpr int32_t PATHS_RANDS = 500001;  // RAND[0..500000]
constexpr int32_t PATHS_BLOCK = 256;     // particles per random stream
constexpr int32_t PATHS_MAXTRIES = 1000; // draws before a particle gives up
constexpr int32_t PATHS_STREAMS = (PATHS_PARTICLES + PATHS_BLOCK - 1) / PATHS_BLOCK;
constexpr uint64_t PATHS_SEED = 84;

// A set of parts: bit K - 1 stands for part K.
constexpr uint32_t PATHS_ALLPARTS = (1u << PATHS_PARTS) - 1;
constexpr uint32_t PATHS_PARTBIT(int32_t PART)
{
    return PART >= 1 && PART <= PATHS_PARTS ? 1u << (PART - 1) : 0u;
}

// The states of the streams where parts start: STARTS[K - 1] holds part K's
// when bit K - 1 of KNOWN is set. Part 1's is the seed, always known.
struct PATHS_CHAIN {
    uint32_t KNOWN;
    PATHS_RNG STARTS[PATHS_PARTS][PATHS_STREAMS];
};
// A chain that knows part 1's start alone (every stream seeded with 84).
void PATHS_CHAINSEED(PATHS_CHAIN *CHAIN);
// The parts a precomputation steps to have the paths of WANTED, given the
// starts KNOWN: every wanted part and the parts from the nearest known start
// before it (part 1's is always known) up to it.
uint32_t PATHS_PLAN(uint32_t WANTED, uint32_t KNOWN);

// Keys (= frames rendered) of parts 1..6.
extern const int32_t PATHS_POSKEYS[PATHS_PARTS];

// The paths of parts 1..6; POSITION / EASE point into one block per part.
extern SPLINE SP1[PATHS_PARTICLES], SP2[PATHS_PARTICLES], SP3[PATHS_PARTICLES], SP4[PATHS_PARTICLES],
    SP5[PATHS_PARTICLES], SP6[PATHS_PARTICLES];
extern SPLINE *const PATHS_SETS[PATHS_PARTS];

// The frame just read back: 800 x 450 RGB, rows from the bottom up; pixel
// (x, y) starts at byte 3 * (x + 800 * y).
extern uint8_t SCREEN[1080001];
// Position and velocity (pixels, pixels per frame) of every particle.
extern float XA[PATHS_PARTICLES], YA[PATHS_PARTICLES], XXA[PATHS_PARTICLES], YYA[PATHS_PARTICLES];
// Random vectors, components in [-1, 1); entries 1..10 are the rotation axes
// of the cube outlines. P is 0.
extern PLN_VECTOR RAND[PATHS_RANDS];

// True when (X + X1, Y + Y1), rounded to nearest (halves to even), is outside
// the picture or on a pixel of SCREEN whose red byte is 0.
bool KIVULVAN(float X, float Y, float X1, float Y1);

// Reseeds stream 0 with 84 and fills RAND (x, y, z drawn in this order).
void PATHS_FILLRAND(void);

// Draws the cube picture of the fifth part into the current framebuffer:
// the seeding picture (SEEDING) or frame FRAME. Viewport 800 x 450; texturing
// and blending are switched off so the lines come out white.
void PATHS_DRAWCUBES(int32_t FRAME, bool SEEDING);
// glReadPixels of the 800 x 450 picture at (0, 0) into SCREEN (RGB).
void PATHS_READSCREEN(void);

// A frame as a draw callback hands it over: 800 x 450 pixels, rows from the
// bottom up, BYTES bytes a pixel (1..4) with the red byte at offset RED; pixel
// (x, y) starts at byte BYTES * (x + 800 * y). Null PIXELS: a dark frame.
// The pixels must stay unchanged until the callback is called again.
struct PATHS_FRAME {
    const uint8_t *PIXELS;
    int32_t BYTES;
    int32_t RED;
};
// SCREEN as a frame.
PATHS_FRAME PATHS_SCREENFRAME(void);
// glReadPixels of the red channel of the 800 x 450 picture at (0, 0), one
// byte a pixel (what a red-only render target holds, which the renderer
// copies without conversion), into a buffer of its own; the frame stays
// valid until the next call. Faster than PATHS_READSCREEN, and SCREEN is
// left alone.
PATHS_FRAME PATHS_READFRAME(void);

// Lit mask of a frame: one bit a pixel, pixel i = x + 800 * y at bit i % 8
// of byte i / 8, set where the red byte is non-zero (a null frame is all
// clear); MASK holds PATHS_MASKBYTES. Returns whether any pixel is lit. The
// precomputation tests its particles against this mask, the same decision
// KIVULVAN takes over SCREEN; at 45,000 bytes a mask stays in the
// processor's nearest caches while the particles land all over it.
constexpr int32_t PATHS_MASKBYTES = PATHS_WIDTH * PATHS_HEIGHT / 8;
inline bool PATHS_MASKLIT(const uint8_t *MASK, int32_t PIXEL)
{
    return (MASK[PIXEL >> 3] >> (PIXEL & 7)) & 1;
}
bool PATHS_LITMASK(const PATHS_FRAME &FRAME, uint8_t *MASK);

// Draws frame FRAME of part PART (1..6; SEEDING: the seeding picture, FRAME
// 0) into an 800 x 450 target and returns it. Provided by the caller, which
// owns the offscreen target, typically:
//   bind an 800 x 450 framebuffer object;
//   part 5: PATHS_DRAWCUBES(FRAME, SEEDING);
//   others: viewport (0, 0, 800, 450), clear colour and depth,
//           IFE_RENDER(the part's animation, FRAME);
//   unbind; return PATHS_READFRAME().
typedef PATHS_FRAME (*PATHS_DRAWFRAME_t)(int32_t PART, int32_t FRAME, bool SEEDING, void *USER);
// One loading-screen step; called before every 20th frame (91 in all).
typedef void (*PATHS_LOADING_t)(void *USER);

// Bytes the paths of the parts PARTS take for PARTICLES particles.
size_t PATHS_MEMORY(int32_t PARTICLES, uint32_t PARTS = PATHS_ALLPARTS);

// Allocates the memory for the paths of PARTICLES particles of the parts
// PARTS (the sets of the others stay empty) ahead of the precomputation and
// starts having it backed by the system in the background, so that work
// overlaps the rest of the start-up; a later precomputation of the same
// particles and parts takes this block. False (with a log line, nothing held)
// when the memory is not there; true at once when such a block is already
// reserved. Earlier paths are released first.
bool PATHS_RESERVE(int32_t PARTICLES = PATHS_PARTICLES, uint32_t PARTS = PATHS_ALLPARTS);

// Computes the paths of the parts PARTS (the first PARTICLES of each set; the
// show uses PATHS_PARTICLES) with THREADS worker threads (0: one per core),
// stepping the parts PATHS_PLAN(PARTS, CHAIN->KNOWN) gives from the nearest
// starts CHAIN knows (null: part 1's alone). Only the paths of PARTS are
// kept; the sets of the other parts are empty. Every start the run reaches
// is added to CHAIN, the one after the last part stepped included; a start
// CHAIN knew that the run reached again and found different is replaced and
// its bit set in *DIFFERED (when given). Returns false, with a log line and
// nothing computed, when the memory for the paths is not there; earlier paths
// are released first.
bool PATHS_PRECOMPUTEPARTS(uint32_t PARTS, PATHS_CHAIN *CHAIN, PATHS_DRAWFRAME_t DRAW, PATHS_LOADING_t LOADING,
                           void *USER, int32_t PARTICLES = PATHS_PARTICLES, int32_t THREADS = 0,
                           uint32_t *DIFFERED = nullptr);
// The paths of all six parts from the seed.
bool PATHS_PRECOMPUTE(PATHS_DRAWFRAME_t DRAW, PATHS_LOADING_t LOADING, void *USER, int32_t PARTICLES = PATHS_PARTICLES,
                      int32_t THREADS = 0);
// The show's precomputation: PATHS_PRECOMPUTEPARTS for all particles; when
// the memory is missing the program ends with a message box saying so.
void PATHS_RUN(uint32_t PARTS, PATHS_CHAIN *CHAIN, PATHS_DRAWFRAME_t DRAW, PATHS_LOADING_t LOADING, void *USER,
               uint32_t *DIFFERED = nullptr);
// The message of a run that cannot have the memory for the paths of PARTS:
// "Not enough memory for the particle paths (N MB needed)."
std::string PATHS_NOMEMORYTEXT(uint32_t PARTS);
// Releases the path memory (reserved or computed) and clears the sets.
void PATHS_FREE(void);

// One part computed again while the show plays (live editing): the paths of
// part PART from the state of the streams where it starts (START: the
// PATHS_STREAMS states of a chain's STARTS[PART - 1]), into memory of their
// own, while the show goes on drawing the old ones. The caller draws the
// part's pictures a few at a time between frames (PATHS_RECOMPUTESTEP, on
// the GL thread; the seeding picture first, then frames 0 .. keys - 1), the
// particles' steps follow on a thread of their own, and once they are done
// (PATHS_RECOMPUTEDONE) PATHS_RECOMPUTESWAP puts the new paths in the part's
// set at a frame boundary and gives the old ones' memory back. The paths are
// bit for bit those a precomputation of the part alone gives from the same
// pictures and start. One recompute at a time, and none during a
// precomputation (they share the particles' working arrays).
struct PATHS_RECOMPUTE;
// Null when the memory is not there (or PART / PARTICLES is out of range).
PATHS_RECOMPUTE *PATHS_RECOMPUTESTART(int32_t PART, const PATHS_RNG *START, int32_t PARTICLES = PATHS_PARTICLES);
// Draws and posts up to PICTURES more pictures; true once all are posted.
bool PATHS_RECOMPUTESTEP(PATHS_RECOMPUTE *R, int32_t PICTURES, PATHS_DRAWFRAME_t DRAW, void *USER);
// True once every picture is posted and stepped (never waits).
bool PATHS_RECOMPUTEDONE(PATHS_RECOMPUTE *R);
// The part R computes.
int32_t PATHS_RECOMPUTEPART(const PATHS_RECOMPUTE *R);
// Waits for the steps posted, puts the new paths in place and ends R.
void PATHS_RECOMPUTESWAP(PATHS_RECOMPUTE *R);
// Waits for the steps posted and ends R; the part keeps its paths.
void PATHS_RECOMPUTECANCEL(PATHS_RECOMPUTE *R);

// FNV-1a (64 bits) of BYTES bytes at DATA, continuing from HASH.
constexpr uint64_t PATHS_HASHSTART = 14695981039346656037ull;
uint64_t PATHS_HASH(const void *DATA, size_t BYTES, uint64_t HASH = PATHS_HASHSTART);
// PATHS_HASH over the keys and then the ease terms of each of the first
// PARTICLES paths of part PART, in order (a part without paths hashes
// nothing).
uint64_t PATHS_PARTHASH(int32_t PART, int32_t PARTICLES = PATHS_PARTICLES);

#endif
