// Live editing of the show: the show plays from a directory tree (-data) that a show
// maker edits while it plays (-live). The tree is watched with the
// framework's file watcher (Base, debounced by 100 ms, so a file being
// written is not read half-written and a save by rename is one change) and
// each file that changed is loaded again at the same show time by the
// reloader of its kind, chosen by the end of its name; these are the
// show's kinds (LIVE_KINDS gives them to the host):
//
//   .vert .frag .geom   the programs that use the source are compiled and
//                       linked again and their uniforms looked up again;
//   images              the textures of that name are filled again in place;
//                       a picture that a part's animation names: that
//                       part's paths computed again;
//   .ife                the overlays (keret, fadein, fadeout) again; a
//                       part's animation (part1.ife ...): the part's paths
//                       computed again from its new pictures (below);
//   .rms .msd           the loudness track or the note file again.
//
// A reloader that fails keeps the last good version, and its message (which
// names the file and what is wrong) stays on screen over the picture, and in
// the log, until the file loads. A deleted file is named on screen too; a
// file made later is found (the mapped directory is listed again). Nothing
// here ends the show.
//
// A part's paths are computed again in the background: its animation is
// loaded, its pictures are drawn a few at a time between frames, the
// particles' steps run on a thread of
// their own from the start the part had at start-up, and the new paths take
// the old ones' place at a frame boundary; until then the old ones play.
// The parts after it keep their paths (which started where the old paths
// ended) until the next start. Part 5's cubes are drawn by the program from
// no file, so no edit changes them.
//
// The watcher, the messages (each also one line on standard error, "live:
// ...", without -v too) and the play keys are the host's (Host.h); the song
// and the sync tracks' files are its kinds too. Keys (in -live and in
// -debug), each on its press: Space pauses and resumes, the music too; L
// loops the part on screen (again: the loop ends); R goes back to the start
// of that part. A status line at the top of the picture says "paused" and
// the loop's range. -loop A B plays [A, B) over and over from A. The seek
// keys of -debug keep working, in -live too.
//
// Everything runs on the main thread, which owns the GL context.
#ifndef QV_DEMO_LIVE_H
#define QV_DEMO_LIVE_H

#include <cstdint>
#include <string>
#include <vector>

// Gives the host the reloaders of the show's kinds of file (once is enough;
// again changes nothing).
void LIVE_KINDS(void);

// The recompute of the part's paths: LIVE_STEP (once a frame, between
// frames) draws pictures for LIVE_RECOMPUTEMS, or LIVE_RECOMPUTESHARE times
// the time the last frame took to draw (HOST_FRAMEMS, which the host's
// real-time loop notes) when that is longer, and swaps the new paths in once they are
// done. With a share of 3 the recompute has three quarters of the main
// thread, so it takes about 1.3 times what the start-up took for the part,
// and the show plays on at a quarter of its frame rate meanwhile; LIVE_RECOMPUTE asks for part PART (one under
// way for the same part starts over). LIVE_RECOMPUTING: a part is waiting or
// under way. LIVE_LASTRECOMPUTEMS: how long the last one took, from the
// request to the swap (-1 before the first).
extern int32_t LIVE_RECOMPUTEMS;    // 30
extern int32_t LIVE_RECOMPUTESHARE; // 3
extern int32_t LIVE_LASTRECOMPUTEMS;
void LIVE_RECOMPUTE(int32_t PART);
void LIVE_STEP(void);
bool LIVE_RECOMPUTING(void);

// Drops the recompute under way and those asked for (the live loop ends).
void LIVE_STOPRECOMPUTE(void);
// The status line of the play keys: "paused" while Space holds the show, the
// loop's range ("loop 53330 - 85328 ms") while L or -loop loops it, both, or
// "" when the show plays straight on.
std::string LIVE_STATUSLINE(bool PAUSED, int32_t LOOPFROM, int32_t LOOPTO);
// Screen pixels per texel of the small font for a viewport HEIGHT pixels
// high: 3 at 576 (a character 12 x 18 pixels, three times the debug
// overlay's), at least 1.
int32_t LIVE_TEXTSCALE(int32_t HEIGHT);
// Draws the host's messages TEXTS at the bottom of the viewport and the
// status line of the host's play state at its top, each on a dark band over
// the picture (the frame loop's screen-space state; the small font at
// LIVE_TEXTSCALE).
void LIVE_DRAWMESSAGES(const std::vector<std::string> &TEXTS);

// The show time where part PART (1..6) starts and where it ends (the next
// part's start; the show's length for the last).
int32_t LIVE_PARTSTART(int32_t PART);
int32_t LIVE_PARTEND(int32_t PART);

#endif
