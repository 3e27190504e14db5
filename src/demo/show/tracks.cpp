// The show's sync tracks and the editor client of the real-time show; see
// tracks.h.
#include "demo/show/tracks.h"

#include "demo/show/show_local.h"
#include "demo/show/sync.h"

#include "Base.h"
#include "Music.h"
#include "Sync.h"
#include "WM.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

// The ranges: the fades within the show's pattern time and a pattern beyond
// either end; widths and sizes from a quarter pixel (GL refuses 0 and less)
// to 16; brightness from black to 16 times; the glitch's inversion as a
// mix, its boost as much again as the loudest music gives; the camera
// from close up to 8 times as far.
const SHOWTRACK_DEF SHOWTRACK_DEFS[SHOWTRACK_COUNT] = {
    {"fade:in", 0.0f, -20000.0f, 200000.0f}, {"fade:out", 172000.0f, -20000.0f, 200000.0f},
    {"trail:width", 2.0f, 0.25f, 16.0f},     {"trail:brightness", 1.0f, 0.0f, 16.0f},
    {"head:size", 1.0f, 0.25f, 16.0f},       {"head:brightness", 1.0f, 0.0f, 16.0f},
    {"glitch:boost", 0.0f, -1.0f, 4.0f},     {"glitch:invert", 1.0f, 0.0f, 1.0f},
    {"camera:zoom", 1.0f, 0.05f, 8.0f},
};

float SHOWTRACK_CLAMP(SHOWTRACK ID, float V)
{
    const SHOWTRACK_DEF &d = SHOWTRACK_DEFS[ID];
    if (!std::isfinite(V))
        return d.DEFAULT;
    return V < d.MIN ? d.MIN : V > d.MAX ? d.MAX : V;
}

namespace {

// One line on standard error and in the log.
void say(const std::string &text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    LOG("[tracks] " + text);
}

std::string number_text(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// After reading track K's file: a message when it was damaged or unreadable.
// True when it was read (or is missing).
bool read_fine(const SyncTracks &tracks, int k, int error, const char *kept)
{
    if (error != ERRDATACORRUPTED && error != ERRFILEREADERROR)
        return true;
    say("Track file " + tracks.fileName(k) + (error == ERRDATACORRUPTED ? " is damaged" : " cannot be read") +
        ": the track \"" + tracks.name(k) + "\" keeps " + kept + ".");
    return false;
}

std::unique_ptr<SyncTracks> g_tracks;

} // namespace

void SHOWTRACKS_MAKE(SyncTracks &SET, const std::string &DIR)
{
    SET.setRowRate(SHOWTRACK_ROWS, SHOWTRACK_MS);
    SET.setDirectory(DIR.c_str());
    for (int k = 0; k < SHOWTRACK_COUNT; ++k) {
        const int index = SET.track(SHOWTRACK_DEFS[k].NAME, SHOWTRACK_DEFS[k].DEFAULT);
        const std::string kept = "its default (" + number_text(SHOWTRACK_DEFS[k].DEFAULT) + ")";
        read_fine(SET, index, errGetLastError(), kept.c_str());
    }
}

SyncTracks &SHOWTRACKS(void)
{
    if (!g_tracks) {
        g_tracks = std::make_unique<SyncTracks>(SHOWTRACK_PREFIX);
        SHOWTRACKS_MAKE(*g_tracks, SHOW_OPENED.DATA);
    }
    return *g_tracks;
}

float SHOWTRACK_VALUE(SHOWTRACK ID)
{
    return SHOWTRACK_CLAMP(ID, SHOWTRACKS().valueAtMs(ID, TIME));
}

int SHOWTRACKS_FILECHANGED(SyncTracks &SET, const char *NAME)
{
    if (!NAME)
        return 0;
    const char *slash = std::strrchr(NAME, '/');
    const int k = SET.findFile(slash ? slash + 1 : NAME);
    if (k < 0)
        return 0;
    // A path that is gone: the file was removed. The file layer may still
    // list it (a mapped directory is listed once), and opening it would be
    // the fatal "File not found"; a missing track file means no keys.
    std::error_code ec;
    if (slash && !std::filesystem::exists(NAME, ec)) {
        SET.clearKeys(k);
        LOG("[tracks] " + SET.fileName(k) + " removed: the track has no keys");
        return 1;
    }
    if (SET.reload(k) == 0) {
        LOG("[tracks] " + SET.fileName(k) + " read again: " + std::to_string(SET.keys(k).size()) + " keys");
        return 1;
    }
    read_fine(SET, k, errGetLastError(), "the keys it had");
    return -1;
}
