// minimal: the smallest program on the quorvane framework. It starts the
// framework, opens a window, writes a line of text with the font renderer and
// shows it through the glow effect until Escape is pressed or the window is
// closed. The glow's strength comes from the sync track "glow".
//
//   minimal [-frames N] [-shot FILE] [-sync-editor [HOST:PORT]] [-live DIR] [-batch] [-v]
//
// -frames N ends after N frames, -shot FILE saves the last frame as a PNG
// (both for unattended runs, whose messages go to standard error as with
// -batch); the framework's own switches (-v for the log, -batch for messages
// on standard error) work as in every program on it. Without its pack the
// program says so, naming the directory it looked in, and ends with code 1.
//
// Its data (the glow's shaders, a font and the track file minimal_glow.track)
// come from the pack minimal.dat beside the program, made by the build with
// qvpack. The track plays at 8 rows a second and loops at its last key; a
// track file beside the program wins over the pack's.
//
// -sync-editor connects to a GNU Rocket sync editor (default
// 127.0.0.1:1338), which then holds the track: keys set there show at once,
// its cursor and pause move the program's row, and saving there writes
// minimal_glow.track beside the program. Without an editor, or when it goes
// away, the program goes on and tries again every second.
//
// -live DIR is the live loop of a show maker: the files of DIR (a tree that
// "qvpack extract minimal.dat DIR" writes) come before the pack's, and DIR is
// watched while the program runs. A saved glow shader (exposure.*, blur*.*)
// is compiled again and used from the next frame on; a shader that does not
// compile leaves the last good glow on screen, and the compiler's message,
// with the file and the line, goes to standard error and the log.
#include <quorvane/Base.h>
#include <quorvane/FR.h>
#include <quorvane/GLTable.h>
#include <quorvane/ModernOpenGL.h>
#include <quorvane/Sync.h>
#include <quorvane/TL.h>
#include <quorvane/WM.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text as an RGBA texture of the window's size, rows bottom-up as GL
// wants them.
bool makeTextTexture(Texture2DObject &tex, int w, int h, const char *text)
{
    if (ftInit() != 0 || ftAddFontFile("DejaVuSans.ttf") != 0)
        return false;
    ftFont_t *font = ftNewfont(FT_UTF8, 0xFFFFFFFFu, 2, 2); // white, centred both ways
    if (!font || ftSetFont(font, "DejaVuSans.ttf", h / 6, 100, 0) != 0)
        return false;
    txBitmap *bmp = txCreateDummy(2, w, h); // 32 bits, cleared
    if (!bmp)
        return false;
    const bool drawn = ftRender(font, bmp, text, nullptr, nullptr) == 0;
    ftFree(font);
    std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(&rows[static_cast<size_t>(h - 1 - y) * w * 4], bmp->image[0] + static_cast<size_t>(y) * w * 4,
                    static_cast<size_t>(w) * 4);
    txFree(&bmp);
    if (!drawn || !tex.CREATE(GL_RGBA, w, h, GL_RGBA, GL_UNSIGNED_BYTE, false))
        return false;
    glBindTexture(GL_TEXTURE_2D, tex.ID);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

// The back buffer as a PNG (rows top-down, red first).
bool saveFrame(const char *file, int w, int h)
{
    txBitmap *bmp = txCreateDummy(1, w, h);
    if (!bmp)
        return false;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    for (int y = 0; y < h; ++y)
        std::memcpy(bmp->image[0] + static_cast<size_t>(y) * w * 3, &rgb[static_cast<size_t>(h - 1 - y) * w * 3],
                    static_cast<size_t>(w) * 3);
    const bool ok = txSave(TXPNG, file, bmp) == 0;
    txFree(&bmp);
    return ok;
}

// The program's row in the track: it moves with the clock unless the editor
// paused it, and goes where the editor's cursor goes.
struct Playhead {
    double row = 0.0;
    bool paused = false;
};

void onEditorPause(void *user, bool paused)
{
    static_cast<Playhead *>(user)->paused = paused;
}

void onEditorRow(void *user, int32_t row)
{
    static_cast<Playhead *>(user)->row = row;
}

// The glow made again from its sources as they are now. The programs are
// tried first on their own: the glow sets its uniforms when it is made, and
// a program that lacks one would end the program there. "" when the new
// glow is in place, else what is wrong (the old glow stays).
std::string reloadGlow(GlowEffectObject &glow, int W, int H)
{
    static const char *const programs[][2] = {
        {"exposure.vert", "exposure.frag"}, {"blur.vert", "blur0.frag"}, {"blur.vert", "blur1.frag"}};
    static const char *const uniforms[][4] = {
        {"uPower", "uExposure", "uDownSample", "uResolution"}, {"SIZE"}, {"SIZE"}};
    for (int i = 0; i < 3; ++i) {
        ShaderProgramObject trial;
        trial.CREATE(programs[i][0], "", programs[i][1]);
        std::string problem = trial.PROBLEM();
        for (const char *u : uniforms[i])
            if (problem.empty() && u)
                problem = trial.UNIFORMPROBLEM(u);
        trial.DESTROY();
        if (!problem.empty())
            return problem;
    }
    GlowEffectObject fresh;
    if (!fresh.CREATE(static_cast<int16_t>(W), static_cast<int16_t>(H), 2))
        return "the glow could not be made";
    fresh.SETSIZEVERT(glow.SIZEVALUE0);
    fresh.SETSIZEHOR(glow.SIZEVALUE1);
    glow.DESTROY();
    glow = fresh;
    return "";
}

} // namespace

int main(int argc, char **argv)
{
    // 1. The core library (switches, log, memory, clock; the working
    //    directory becomes the program's), then the units in their order:
    //    window manager, GL, GLU, texture loader.
    BASE_UNITINIT(argc, argv);
    // A run of a given number of frames is unattended: its messages go to
    // standard error, never into a box that would wait for a person.
    if (SYS_CfgGet("frames", CFG_INT) > 0 || SYS_CfgGet("shot", CFG_STR) > 0)
        SYS_CfgAdd("-batch");
    WM_Register();
    GL_Register();
    GLU_Register();
    TL_Register();
    SYS_SYSINIT();

    // 2. The data: a pack beside the program; files are then opened by name.
    char *pack = SYS_PathGet(PATH_SYSDIR, "minimal.dat");
    const std::string packName = pack ? pack : "";
    SYS_MemFree(pack);
    if (packName.empty() || SYS_FilePackOpen(packName.c_str()) != 0) {
        const size_t slash = packName.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : packName.substr(0, std::max<size_t>(slash, 1));
        MSGBOX("minimal.dat not found beside the program (" + dir + ").");
    }
    // -live DIR: the directory is mapped over the pack (its files are found
    // first) and watched.
    const intptr_t liveDir = SYS_CfgGet("live", CFG_STR);
    SYS_Watch_t *watch = nullptr;
    if (liveDir > 0) {
        const char *dir = reinterpret_cast<const char *>(liveDir);
        if (SYS_FilePackOpen(dir) != 0 || !(watch = SYS_WatchOpen(dir, 0)))
            MSGBOX("-live needs a directory to watch.");
    }

    // 3. A 1024 x 576 window (no setup dialog: CFG_FS false picks the window).
    CFG_FS = 0;
    int32_t W = 0, H = 0, FS = 0;
    CREATEWINDOW("quorvane minimal", W, H, FS);

    // 4. GL objects: the text, a target to draw the scene into, the glow.
    Texture2DObject text;
    FrameBufferObject fbo;
    RenderTargetObject scene;
    GlowEffectObject glow;
    if (!makeTextTexture(text, W, H, "quorvane") || !fbo.CREATE(W, H, 0) || !scene.CREATE(W, H, false) ||
        !glow.CREATE(static_cast<int16_t>(W), static_cast<int16_t>(H), 2))
        MSGBOX("The GL objects could not be made.");
    glow.SETSIZEVERT(0.03f);
    glow.SETSIZEHOR(0.03f);

    // 5. The glow's track, from its file in the pack (or beside the program);
    //    with -sync-editor, from the editor while it is there.
    SyncTracks tracks("minimal");
    const int glowTrack = tracks.track("glow", 6.0f);
    Playhead head;
    SyncEditor editor(tracks);
    const bool editing = SYS_CfgGet("sync-editor", CFG_BOOL) == 1;
    if (editing) {
        // The optional address follows the switch.
        const intptr_t next = SYS_CfgGet("sync-editor", CFG_STR);
        const char *address = next > 0 ? reinterpret_cast<const char *>(next) : nullptr;
        if (address && (address[0] == '-' || address[0] == '/'))
            address = nullptr;
        SyncEditorCallbacks callbacks;
        callbacks.pause = onEditorPause;
        callbacks.setRow = onEditorRow;
        callbacks.user = &head;
        editor.setCallbacks(callbacks);
        if (editor.start(address) != 0)
            MSGBOX("-sync-editor needs HOST:PORT, a host that is found and a port from 1 to 65535.");
    }

    // 6. The frame loop.
    const intptr_t frames = SYS_CfgGet("frames", CFG_INT);
    const intptr_t shot = SYS_CfgGet("shot", CFG_STR);
    float last = 0.0f;
    for (long n = 0; !WM_QUIT && (frames <= 0 || n < frames); ++n) {
        // The live loop: the changes that are due (never waits). A file made
        // anew (an editor's save by rename may look so) is listed again.
        SYS_WatchEvent_t change;
        while (watch && SYS_WatchPoll(watch, &change) == 1) {
            if (change.kind == WATCH_CREATED)
                SYS_FileRemapDir(reinterpret_cast<const char *>(liveDir));
            const std::string name = change.path;
            if (change.kind == WATCH_DELETED || name.size() < 5 ||
                (name.compare(name.size() - 5, 5, ".frag") != 0 && name.compare(name.size() - 5, 5, ".vert") != 0))
                continue;
            const std::string problem = reloadGlow(glow, W, H);
            if (!problem.empty())
                std::fprintf(stderr, "%s (the last good glow stays)\n", problem.c_str());
            LOG(problem.empty() ? "[minimal] new glow from " + name : "[minimal] " + problem);
        }
        const float t = static_cast<float>(SYS_TimerGet()) / 1000.0f;
        if (!head.paused)
            head.row += (t - last) * tracks.rowsPerSecond();
        last = t;
        const std::vector<SyncKey> &keys = tracks.keys(glowTrack);
        if (!editing && !keys.empty() && keys.back().row > 0)
            head.row = std::fmod(head.row, keys.back().row);
        editor.update(static_cast<int32_t>(std::floor(head.row)));
        fbo.BIND(scene); // draws into the scene's colour texture
        EFFECTSTART();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor3f(0.6f + 0.4f * std::sin(t), 0.8f, 1.0f);
        text.BIND(GL_TEXTURE0_ARB);
        RENDERFULLSCREENQUAD();
        text.UNBIND();
        glDisable(GL_BLEND);
        fbo.UNBIND(scene);

        glViewport(0, 0, W, H);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glow.SETEXPOSURE(tracks.value(glowTrack, head.row));
        glow.RENDER(fbo, scene.COLOR); // scene plus its blurred light, into the window
        if (shot > 0 && frames > 0 && n == frames - 1)
            if (!saveFrame(reinterpret_cast<const char *>(shot), W, H))
                MSGBOX("The picture could not be written.");
        wmSwapBuffers(WINDOW);
        WM_KEY = 0;
        wmHandleEvents(); // Escape or closing the window sets WM_QUIT
    }

    // 7. Shut-down.
    if (watch)
        SYS_WatchClose(watch);
    editor.stop();
    glow.DESTROY();
    scene.DESTROY();
    fbo.DESTROY();
    text.DESTROY();
    DESTROYWINDOW();
    return 0;
}
