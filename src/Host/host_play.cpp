// The real-time show: the frame loop on the music's clock, the play keys and
// -loop, the seek keys, the sync editor's servicing; see Host.h.
#include "host_local.h"

#include "Base.h"
#include "Music.h"
#include "Sync.h"
#include "WM.h"
#include "GLTable.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

int32_t HOST_FRAMEMS = 0;

namespace {

// Puts the clock at show time T (the timer runs SPEED times as fast) and the
// music with it.
void set_time(const HOST_CLOCK &clock, int32_t t)
{
    const int32_t speed = std::max<int32_t>(clock.SPEED, 1);
    SYS_TimerSetAdjust(SYS_TimerGet() - t / speed);
    if (CFG_NOSOUND == 0 && !host_state().PAUSED)
        MUSIC_PLAY(static_cast<uint32_t>(std::max<int32_t>(t, 0)));
}

void music_to_clock(void)
{
    if (CFG_NOSOUND == 0)
        MUSIC_PLAY(static_cast<uint32_t>(SYS_TimerGet()));
}

// The part on screen and its range (the whole show without PARTRANGE).
int32_t part_at(int32_t t)
{
    const HOST_DESC &desc = host_state().DESC;
    return desc.PARTAT ? desc.PARTAT(t) : 1;
}

void part_range(int32_t part, int32_t *from, int32_t *to)
{
    const HOST_DESC &desc = host_state().DESC;
    *from = 0;
    *to = desc.LENGTHMS;
    if (desc.PARTRANGE)
        desc.PARTRANGE(part, from, to);
}

// One frame of the real-time show at T: drawn, swapped and finished, the
// events, the editor.
void frame(int32_t t, int32_t editorSpeed, bool messages)
{
    HOST_STATE &s = host_state();
    s.DESC.DRAW(t);
    s.LASTDRAWN = t;
    if (messages)
        HOST_LIVEDRAWMESSAGES();
    wmSwapBuffers(WINDOW);
    glFlush();
    // The frame is finished before the next one starts: a software renderer
    // would otherwise queue frames, each pass in working memory of its own
    // that it keeps for good.
    glFinish();
    HOST_ENDFRAME();
    // The sync editor (with -sync-editor): the show's row goes to it, its
    // row and pause come back; a pause here holds the row it shows.
    HOST_EDITORUPDATE(t, editorSpeed);
}

// The frame loop straight through, on CLOCK (the timer, or frames with -fps).
void straight(const HOST_CLOCK &clock)
{
    HOST_STATE &s = host_state();
    int64_t n = 0;
    while (!WM_QUIT && s.LASTDRAWN < s.DESC.LENGTHMS) {
        frame(HOST_CLOCKAT(clock, n++), clock.FPS > 0 ? 0 : clock.SPEED, false);
        SYS_Sleep(1);
    }
}

// The frame loop with the play keys (Space, L, R, the seek keys) and -loop.
void with_keys(const HOST_CLOCK &CLOCK, bool live, int32_t LOOPFROM, int32_t LOOPTO)
{
    static_assert(WM_SPACE != 32 && WM_L != 32 && WM_R != 32, "the play keys are not seek keys");
    HOST_STATE &s = host_state();
    s.PAUSED = false;
    int32_t &loopFrom = s.LOOPFROM, &loopTo = s.LOOPTO;
    loopFrom = LOOPFROM;
    loopTo = LOOPTO;
    const HOST_CLOCK clock = {CLOCK.SPEED, 0, 0};
    if (loopTo > 0)
        set_time(clock, loopFrom);
    // The frame at the clock's time is drawn, and the show ends once the
    // frame drawn is at or past its end (a loop never ends it).
    while (!WM_QUIT && (loopTo > 0 || s.LASTDRAWN < s.DESC.LENGTHMS)) {
        if (live) {
            HOST_LIVEPOLL();
            if (s.DESC.BETWEENFRAMES)
                s.DESC.BETWEENFRAMES();
        }
        int32_t t = HOST_CLOCKAT(clock, 0);
        if (loopTo > 0 && (t >= loopTo || t < loopFrom)) {
            set_time(clock, loopFrom);
            t = loopFrom;
        }
        const auto drawn = std::chrono::steady_clock::now();
        frame(t, clock.SPEED, true);
        HOST_FRAMEMS = static_cast<int32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - drawn).count());
        const int32_t part = part_at(t);
        int32_t partFrom = 0, partTo = 0;
        part_range(part, &partFrom, &partTo);
        // Space, L and R act on the press: a keystroke whose press and
        // release fall in two frames toggles once.
        switch (WM_KEYPRESS) {
            case WM_SPACE:
                SYS_TimerPause();
                s.PAUSED = SYS_TimerPaused() != 0; // the clock is the one record: an editor may pause it too
                if (CFG_NOSOUND == 0) {
                    if (s.PAUSED)
                        MUSIC_STOP();
                    else
                        MUSIC_PLAY(static_cast<uint32_t>(std::max<int32_t>(t, 0)));
                }
                LOG(s.PAUSED ? "[live] paused" : "[live] playing");
                break;
            case WM_L:
                if (loopTo > 0 && loopFrom == partFrom && loopTo == partTo) {
                    loopFrom = loopTo = -1;
                    LOG("[live] loop off");
                } else {
                    loopFrom = partFrom;
                    loopTo = partTo;
                    LOG("[live] looping part " + std::to_string(part));
                }
                break;
            case WM_R: set_time(clock, partFrom); break;
            default:
                if (WM_KEY == WM_SPACE || WM_KEY == WM_L || WM_KEY == WM_R)
                    break; // the release of a play key
                // A seek restarts the music, which a pause keeps silent.
                HOST_SEEKKEYS();
                if (s.PAUSED && CFG_NOSOUND == 0 && WM_KEY != 0)
                    MUSIC_STOP();
                break;
        }
        SYS_Sleep(1);
    }
    s.PAUSED = false;
    loopFrom = loopTo = -1;
}

} // namespace

int HOST_SEEK(int KEY)
{
    switch (KEY) {
        case 100: SYS_TimerSetAdjust(-1000); return 1; // right arrow: forward 1 s
        case 98: SYS_TimerSetAdjust(1000); return 1;   // left arrow: back 1 s
        case 32: SYS_TimerReset(); return 1;           // home: back to the start
        case 33: SYS_TimerSetAdjust(7500); return 1;   // page up: back 7.5 s
        case 54: SYS_TimerSetAdjust(-7500); return 1;  // page down: forward 7.5 s
        default: return 0;
    }
}

void HOST_SEEKKEYS(void)
{
    if (HOST_SEEK(WM_KEY))
        music_to_clock();
}

int32_t HOST_NOW(void)
{
    HOST_CLOCK clock;
    clock.SPEED = host_state().OPTIONS.SPEED;
    return HOST_CLOCKAT(clock, 0);
}

int32_t HOST_LASTDRAWN(void)
{
    return host_state().LASTDRAWN;
}

bool HOST_PAUSED(void)
{
    return host_state().PAUSED;
}

void HOST_LOOPRANGE(int32_t *FROM, int32_t *TO)
{
    if (FROM)
        *FROM = host_state().LOOPFROM;
    if (TO)
        *TO = host_state().LOOPTO;
}

int host_play(int argc, char **argv, const HOST_OPTIONS &o)
{
    // A person is needed for the dialog and to watch: without a display there
    // is none, and the unattended modes are the way.
    if (!wmHaveDisplay()) {
        // A run that could not go on for a reason of its own says so first.
        const HOST_DESC &d = host_state().DESC;
        const std::string problem = d.PROBLEM ? d.PROBLEM(HOST_SETUP()) : std::string();
        if (!problem.empty()) {
            std::fprintf(stderr, "Error! %s\n", problem.c_str());
            return 1;
        }
        std::fputs("No display found (DISPLAY and WAYLAND_DISPLAY are unset): start the show in a desktop session, "
                   "or use -shot, -capture, -video or -bench, which need none.\n",
                   stderr);
        return 1;
    }
    HOST_SETUP setup;
    setup.DEBUG = o.DEBUG;
    setup.SYNCEDITOR = o.SYNCEDITOR;
    setup.SYNCADDRESS = o.SYNCADDRESS;
    setup.DATA = o.DATA;
    const int code = HOST_OPEN(host_state().DESC, argc, argv, setup);
    if (code >= 0)
        return code;
    const HOST_DESC &desc = host_state().DESC;
    if (!desc.STARTSCLOCK) {
        // The song and the clock start together; the song as soon as its
        // opening is decoded, the rest decoded while it plays.
        if (desc.SONG && CFG_NOSOUND == 0) {
            MUSIC_LOADSTART(desc.SONG);
            MUSIC_PLAY(0);
        }
        SYS_TimerReset();
    }
    // An editor host that is not found leaves the show without one (a message
    // says so); the address itself was checked with the command line. Under
    // -data the editor saves into the data directory: the show reads its
    // tracks there, and a live show's watcher sees the save.
    SyncTracks *tracks = desc.TRACKS ? desc.TRACKS() : nullptr;
    if (o.SYNCEDITOR && !tracks)
        std::fputs("-sync-editor: this show has no sync tracks; it plays without an editor.\n", stderr);
    else if (o.SYNCEDITOR)
        HOST_EDITORSTART(*tracks, o.SYNCADDRESS, o.DATA.empty() ? "." : o.DATA, desc.LENGTHMS);
    HOST_CLOCK clock;
    clock.SPEED = o.SPEED;
    if (o.FPSGIVEN) {
        clock.FPS = o.FPS;
        clock.FROM = o.FROM;
    }
    // The play keys (and -loop) run on the timer; a clock that counts frames
    // (-fps) plays straight through.
    if ((o.LIVE || o.DEBUG || o.LOOPTO > 0) && !o.FPSGIVEN) {
        if (o.LIVE)
            HOST_LIVESTART(o.DATA);
        with_keys(clock, o.LIVE, o.LOOPFROM, o.LOOPTO);
        HOST_LIVESTOP();
    } else {
        straight(clock);
    }
    HOST_CLOSE();
    return 0;
}

// ---------------------------------------------------------------------------
// The sync editor
// ---------------------------------------------------------------------------

namespace {

void editor_row(void *, int32_t row)
{
    HOST_STATE &s = host_state();
    if (s.EDITORSPEED <= 0)
        return;
    // The first clock millisecond whose show time is in the row (the client
    // holds the row at the show's last, so this is well inside an int).
    const int64_t target = (s.EDITORTRACKS->rowStartMs(row) + s.EDITORSPEED - 1) / s.EDITORSPEED;
    SYS_TimerSetAdjust(static_cast<int>(SYS_TimerGet() - target));
    if (!SYS_TimerPaused())
        music_to_clock();
}

// The clock's own pause state is the one record: the play key toggles the
// same clock, so an editor's "play" always plays.
void editor_pause(void *, bool paused)
{
    HOST_STATE &s = host_state();
    if (s.EDITORSPEED <= 0 || paused == (SYS_TimerPaused() != 0))
        return;
    SYS_TimerPause();
    if (s.EDITORSTOPPING)
        return;
    if (!paused)
        music_to_clock();
    else if (CFG_NOSOUND == 0)
        MUSIC_STOP();
}

} // namespace

int32_t HOST_ROWAT(int32_t T, double ROWSPERSECOND)
{
    return static_cast<int32_t>(std::floor(static_cast<double>(T) / 1000.0 * ROWSPERSECOND));
}

int32_t HOST_ROWMS(int32_t ROW, double ROWSPERSECOND)
{
    if (ROWSPERSECOND <= 0)
        return 0;
    return static_cast<int32_t>(std::ceil(static_cast<double>(ROW) * 1000.0 / ROWSPERSECOND));
}

bool HOST_EDITORSTART(SyncTracks &TRACKS, const std::string &ADDRESS, const std::string &SAVEDIR, int32_t LENGTHMS)
{
    HOST_EDITORSTOP();
    HOST_STATE &s = host_state();
    SyncTracks *tracks = &TRACKS;
    s.EDITORTRACKS = tracks;
    s.EDITOR = std::make_unique<SyncEditor>(*tracks);
    SyncEditorCallbacks callbacks;
    callbacks.pause = editor_pause;
    callbacks.setRow = editor_row;
    s.EDITOR->setCallbacks(callbacks);
    // Saved tracks go where the show reads them: its own directory (the
    // working directory since the framework started), or the data directory.
    s.EDITOR->setSaveDirectory(SAVEDIR.c_str());
    // A row past the show's end holds the show at its last millisecond.
    s.EDITOR->setLastRow(tracks->rowOfMs(std::max<int32_t>(LENGTHMS - 1, 0)));
    if (s.EDITOR->start(ADDRESS.empty() ? nullptr : ADDRESS.c_str()) != 0) {
        const std::string text = "-sync-editor: no editor at \"" + ADDRESS +
                                 "\" (HOST:PORT, a host that is found, a port 1..65535); the show plays without one.";
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        LOG("[tracks] " + text);
        s.EDITOR.reset();
        s.EDITORTRACKS = nullptr;
        return false;
    }
    LOG("[tracks] sync editor at " + s.EDITOR->address());
    return true;
}

void HOST_EDITORUPDATE(int32_t T, int32_t SPEED)
{
    HOST_STATE &s = host_state();
    if (!s.EDITOR)
        return;
    s.EDITORSPEED = SPEED;
    s.EDITOR->update(s.EDITORTRACKS->rowOfMs(T));
}

void HOST_EDITORSTOP(void)
{
    HOST_STATE &s = host_state();
    if (!s.EDITOR)
        return;
    // Releases a pause the editor holds (the pause callback).
    s.EDITORSTOPPING = true;
    s.EDITOR->stop();
    s.EDITORSTOPPING = false;
    s.EDITOR.reset();
    s.EDITORTRACKS = nullptr;
}
