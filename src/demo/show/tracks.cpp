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

// ---------------------------------------------------------------------------
// Editor mode
// ---------------------------------------------------------------------------

namespace {

std::unique_ptr<SyncEditor> g_editor;
int32_t g_speed = 1;     // show time per framework clock millisecond; 0: not the clock
bool g_stopping = false; // editor mode ends: a pause is released without the music

void music_to_clock(void)
{
    if (CFG_NOSOUND == 0)
        MUSIC_PLAY(static_cast<uint32_t>(SYS_TimerGet()));
}

void editor_row(void *, int32_t row)
{
    if (g_speed <= 0)
        return;
    // The first clock millisecond whose show time is in the row (the client
    // holds the row at SHOWTRACK_LASTROW, so this is well inside an int).
    const int64_t target = (SHOWTRACKS().rowStartMs(row) + g_speed - 1) / g_speed;
    SYS_TimerSetAdjust(static_cast<int>(SYS_TimerGet() - target));
    if (!SYS_TimerPaused())
        music_to_clock();
}

// The clock's own pause state is the one record: the show's play key
// toggles the same clock, so an editor's "play" always plays.
void editor_pause(void *, bool paused)
{
    if (g_speed <= 0 || paused == (SYS_TimerPaused() != 0))
        return;
    SYS_TimerPause();
    if (g_stopping)
        return;
    if (!paused)
        music_to_clock();
    else if (CFG_NOSOUND == 0)
        MUSIC_STOP();
}

} // namespace

bool SHOWTRACKS_EDITORSTART(const std::string &ADDRESS, const std::string &SAVEDIR)
{
    g_editor = std::make_unique<SyncEditor>(SHOWTRACKS());
    SyncEditorCallbacks callbacks;
    callbacks.pause = editor_pause;
    callbacks.setRow = editor_row;
    g_editor->setCallbacks(callbacks);
    // SAVE_TRACKS writes where the show reads them: its own directory (the
    // working directory since the framework started), or the data directory.
    g_editor->setSaveDirectory(SAVEDIR.c_str());
    g_editor->setLastRow(SHOWTRACK_LASTROW);
    if (g_editor->start(ADDRESS.empty() ? nullptr : ADDRESS.c_str()) != 0) {
        say("-sync-editor: no editor at \"" + ADDRESS +
            "\" (HOST:PORT, a host that is found, a port 1..65535); the show plays without one.");
        g_editor.reset();
        return false;
    }
    LOG("[tracks] sync editor at " + g_editor->address());
    return true;
}

void SHOWTRACKS_EDITORUPDATE(int32_t T, int32_t SPEED)
{
    if (!g_editor)
        return;
    g_speed = SPEED;
    g_editor->update(SHOWTRACKS().rowOfMs(T));
}

void SHOWTRACKS_EDITORSTOP(void)
{
    if (!g_editor)
        return;
    // Releases a pause the editor holds (the pause callback).
    g_stopping = true;
    g_editor->stop();
    g_stopping = false;
    g_editor.reset();
}
