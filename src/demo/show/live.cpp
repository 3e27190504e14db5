// Live editing of the show: the reloaders of its own kinds of file, the
// recompute of a part's paths, the parts' ranges for the play keys and the
// messages drawn in the small font; see live.h.
#include "demo/show/live.h"

#include "demo/paths/paths.h"
#include "demo/show/loading.h"
#include "demo/show/schedule.h"
#include "demo/show/show.h"
#include "demo/show/show_local.h"
#include "demo/show/smallfont.h"
#include "demo/show/sync.h"

#include "Base.h"
#include "Host.h"
#include "IFE.h"
#include "ModernOpenGL.h"
#include "txman.h"
#include "GLTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string base_name(const std::string &name)
{
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// ---------------------------------------------------------------------------
// Shaders
// ---------------------------------------------------------------------------

// The show's programs, their sources and what looks their uniforms up again
// once a new program is in place (the effects keep uniform locations).
struct PROGRAM {
    const char *VS, *FS;
    ShaderProgramObject *PRG;
    void (*LOCATE)(ShaderProgramObject &PRG);
};

// Uniforms the new program does not use get location -1, which GL ignores:
// a source that leaves a value out is a valid edit.
int32_t locate(ShaderProgramObject &prg, const char *name, float value)
{
    const int32_t loc = glGetUniformLocationARB(prg.ID, name);
    if (loc >= 0)
        glUniform1fARB(loc, value);
    return loc;
}

void locate_exposure(ShaderProgramObject &prg)
{
    GLOW.POWERLOCATION = locate(prg, "uPower", GLOW.POWER);
    GLOW.EXPOSURELOCATION = locate(prg, "uExposure", GLOW.EXPOSURE);
    GLOW.DOWNSAMPLELOCATION = locate(prg, "uDownSample", GLOW.DOWNSAMPLE);
    const int32_t res = glGetUniformLocationARB(prg.ID, "uResolution");
    if (res >= 0)
        glUniform2fARB(res, static_cast<float>(FIS_WINDOW_WIDTH), static_cast<float>(FIS_WINDOW_HEIGHT));
}
void locate_blur0(ShaderProgramObject &prg)
{
    GLOW.SIZELOCATION0 = locate(prg, "SIZE", GLOW.SIZEVALUE0);
}
void locate_blur1(ShaderProgramObject &prg)
{
    GLOW.SIZELOCATION1 = locate(prg, "SIZE", GLOW.SIZEVALUE1);
}
void locate_glitch(ShaderProgramObject &prg)
{
    locate(prg, "fill", 0);
    locate(prg, "pmul", 0);
    GLITCH.OFFSETLOC = locate(prg, "offset", GLITCH.OFFSET);
    GLITCH.AMPLOC = locate(prg, "amp", GLITCH.AMP);
    GLITCH.FREQLOC = locate(prg, "freq", GLITCH.FREQ);
    GLITCH.SINOFFSETLOC = locate(prg, "sinOffset", GLITCH.SINOFFSET);
    GLITCH.VERTOFFSETLOC = locate(prg, "vertOffset", GLITCH.VERTOFFSET);
    GLITCH.COLORINGLOC = locate(prg, "coloring", GLITCH.COLORING);
    GLITCH.INVERTLOC = locate(prg, "invert", GLITCH.INVERT);
}
void locate_nothing(ShaderProgramObject &) {}

const PROGRAM PROGRAMS[] = {
    {"exposure.vert", "exposure.frag", &GLOW.EXPOSUREPRG, locate_exposure},
    {"blur.vert", "blur0.frag", &GLOW.BLUR0, locate_blur0},
    {"blur.vert", "blur1.frag", &GLOW.BLUR1, locate_blur1},
    {"Glitch.vert", "Glitch.frag", &GLITCH.PRG, locate_glitch},
    {"invert.vert", "invert.frag", &INVERT.PRG, locate_nothing},
};

HOST_RELOADED reload_shader(const std::string &name, std::string *message)
{
    std::string problems;
    bool used = false;
    for (const PROGRAM &p : PROGRAMS) {
        if (name != p.VS && name != p.FS)
            continue;
        used = true;
        ShaderProgramObject fresh;
        fresh.CREATE(p.VS, "", p.FS);
        std::string problem = fresh.PROBLEM();
        if (problem.empty() && fresh.ID == 0)
            problem = "the program of " + std::string(p.VS) + " and " + p.FS + " cannot be made";
        if (!problem.empty()) {
            fresh.DESTROY();
            problems += (problems.empty() ? "" : "; ") + problem;
            continue;
        }
        p.PRG->DESTROY();
        *p.PRG = fresh;
        p.PRG->BIND();
        p.LOCATE(*p.PRG);
        p.PRG->UNBIND();
        LOG("[live] new program of " + std::string(p.VS) + " and " + p.FS);
    }
    if (!problems.empty()) {
        *message = problems + " (the last good program stays)";
        return HOST_RELOAD_FAILED;
    }
    return used ? HOST_RELOAD_DONE : HOST_RELOAD_UNTAKEN;
}

// ---------------------------------------------------------------------------
// Pictures, animations, sync data, song
// ---------------------------------------------------------------------------

// The parts whose paths wait to be computed again, the one under way, and
// when it was asked for.
uint32_t g_pendingparts = 0;
PATHS_RECOMPUTE *g_recompute = nullptr;
std::chrono::steady_clock::time_point g_recomputeasked;

std::string part_file(int32_t part)
{
    return "part" + std::to_string(part) + ".ife";
}

// Parts 1 .. 6 of a "partN.ife" name (0 for other names).
int32_t part_of(const std::string &name)
{
    for (int32_t part = 1; part <= 6; ++part)
        if (name == part_file(part))
            return part;
    return 0;
}

void end_recompute(bool swap)
{
    if (!g_recompute)
        return;
    const int32_t part = PATHS_RECOMPUTEPART(g_recompute);
    LOADING_RESTOREFILTERS();
    PRECOMPUTE_RT.DESTROY();
    PRECOMPUTE_FBO.DESTROY();
    if (IFE_INTERFACE *anim = LOADING_PARTPICTURE(part))
        IFE_FREE(*anim);
    if (swap)
        PATHS_RECOMPUTESWAP(g_recompute);
    else
        PATHS_RECOMPUTECANCEL(g_recompute);
    g_recompute = nullptr;
}

std::string start_recompute(int32_t part)
{
    end_recompute(false);
    IFE_INTERFACE *anim = LOADING_PARTPICTURE(part);
    const uint32_t bit = PATHS_PARTBIT(part);
    if (!anim || !(SHOW_OPENED.PARTS & bit) || !(LOADING_CHAIN().KNOWN & bit)) {
        LOG("[live] part " + std::to_string(part) + ": its paths are not in this run");
        return "";
    }
    const std::string name = part_file(part);
    IFE_INTERFACE fresh = {};
    std::string error;
    if (!IFE_TRYLOAD(fresh, name, "", &error))
        return error + " (the part keeps its paths)";
    *anim = fresh;
    LOADING_PRECOMPUTETARGET();
    LOADING_NEARESTFILTERS();
    g_recompute = PATHS_RECOMPUTESTART(part, LOADING_CHAIN().STARTS[part - 1]);
    if (!g_recompute) {
        LOADING_RESTOREFILTERS();
        PRECOMPUTE_RT.DESTROY();
        PRECOMPUTE_FBO.DESTROY();
        IFE_FREE(*anim);
        return "Not enough memory to compute the paths of part " + std::to_string(part) +
               " again (the part keeps its paths)";
    }
    LOG("[live] part " + std::to_string(part) + ": computing its paths again");
    return "";
}

HOST_RELOADED reload_texture(const std::string &name, std::string *message)
{
    if (SYS_FileExist(name.c_str()) != 0) {
        *message = "Unable to open " + name + " (the last good picture stays)";
        return HOST_RELOAD_FAILED;
    }
    std::string error;
    const int32_t n = TXMAN_RELOAD(name, &error);
    if (n < 0) {
        *message = error + " (the last good picture stays)";
        return HOST_RELOAD_FAILED;
    }
    // A picture no texture of the show was made from (the texture manager
    // manages none of that name) changes nothing on screen; its parts are
    // looked at all the same: an animation may name it.
    bool used = n > 0;
    // The parts whose animations name the picture have paths made from it.
    const std::string base = base_name(name);
    for (int32_t part = 1; part <= 6; ++part) {
        size_t size = 0;
        std::string ignored;
        const std::string file = part_file(part);
        if (SYS_FileExist(file.c_str()) != 0)
            continue;
        char *text = static_cast<char *>(LOADING_READFILE(file.c_str(), &size, &ignored));
        if (text && std::strstr(text, base.c_str())) {
            LIVE_RECOMPUTE(part);
            used = true;
        }
        std::free(text);
    }
    return used ? HOST_RELOAD_DONE : HOST_RELOAD_UNTAKEN;
}

HOST_RELOADED reload_animation(const std::string &name, std::string *message)
{
    const std::string base = base_name(name);
    IFE_INTERFACE *overlay = base == "keret.ife"     ? &KERET
                             : base == "fadein.ife"  ? &FADEIN
                             : base == "fadeout.ife" ? &FADEOUT
                                                     : nullptr;
    IFE_INTERFACE fresh = {};
    std::string error;
    if (!IFE_TRYLOAD(fresh, name, "", &error)) {
        *message = error + " (the last good version stays)";
        return HOST_RELOAD_FAILED;
    }
    if (overlay) {
        // The new animation holds its own texture references: the old one's go.
        IFE_FREE(*overlay);
        *overlay = fresh;
        return HOST_RELOAD_DONE;
    }
    IFE_FREE(fresh);
    if (part_of(name) == 0)
        return HOST_RELOAD_UNTAKEN;
    LIVE_RECOMPUTE(part_of(name));
    return HOST_RELOAD_DONE;
}

// A whole file into a block of its own (malloc, as the loading sequence's);
// null with the message naming it.
void *read_whole(const std::string &name, size_t *size, std::string *error)
{
    if (SYS_FileExist(name.c_str()) != 0) {
        *error = "Unable to open " + name;
        return nullptr;
    }
    return LOADING_READFILE(name.c_str(), size, error);
}

HOST_RELOADED reload_sync(const std::string &name, std::string *message)
{
    const std::string base = base_name(name);
    const bool notes = base == "music.msd";
    const int track = notes ? 0 : std::atoi(base.c_str());
    char expected[16];
    std::snprintf(expected, sizeof expected, "%02d.rms", track);
    if (!notes && (track < 1 || track > SYNC_RMSTRACKS || base != expected || name != base))
        return HOST_RELOAD_UNTAKEN;
    size_t size = 0;
    std::string error;
    void *block = read_whole(name, &size, &error);
    if (!block) {
        *message = error + " (the last good version stays)";
        return HOST_RELOAD_FAILED;
    }
    const std::string problem = SYNC_DATAPROBLEM(name, size, notes);
    if (!problem.empty()) {
        std::free(block);
        *message = problem + " (the last good version stays)";
        return HOST_RELOAD_FAILED;
    }
    if (notes) {
        void *old = SYNC;
        SYNC_SETNOTES(block, size);
        std::free(old);
    } else {
        void *old = TRACKRMS[track - 1];
        SYNC_SETRMS(track, block, size);
        std::free(old);
    }
    return HOST_RELOAD_DONE;
}

const char *const IMAGES[] = {".png", ".jpg", ".jpeg", ".tga", ".bmp", ".dds",  ".ddz",
                              ".pnm", ".ppm", ".pgm",  ".pbm", ".dcm", ".dicom"};

// A sync track's file (a save of the sync editor, or by hand): that track
// read again, with the show's messages.
HOST_RELOADED reload_track(const std::string &name, std::string *message)
{
    const int r = SHOW_TRACKFILECHANGED(name.c_str());
    if (r > 0)
        return HOST_RELOAD_DONE;
    if (r == 0)
        return HOST_RELOAD_UNTAKEN;
    *message = name + " is damaged: its track keeps the keys it had";
    return HOST_RELOAD_FAILED;
}

} // namespace

void LIVE_KINDS(void)
{
    for (const char *s : {".vert", ".frag", ".geom"})
        HOST_ADDKIND(s, reload_shader);
    for (const char *s : IMAGES)
        HOST_ADDKIND(s, reload_texture);
    HOST_ADDKIND(".ife", reload_animation);
    HOST_ADDKIND(".rms", reload_sync);
    HOST_ADDKIND(".msd", reload_sync);
    HOST_ADDKIND(".track", reload_track);
}

int32_t LIVE_RECOMPUTEMS = 30;
int32_t LIVE_RECOMPUTESHARE = 3;
int32_t LIVE_LASTRECOMPUTEMS = -1;

void LIVE_RECOMPUTE(int32_t PART)
{
    if (PART < 1 || PART > 6)
        return;
    if (!g_recompute && g_pendingparts == 0)
        g_recomputeasked = std::chrono::steady_clock::now();
    g_pendingparts |= PATHS_PARTBIT(PART);
}

bool LIVE_RECOMPUTING(void)
{
    return g_recompute || g_pendingparts;
}

void LIVE_STEP(void)
{
    if (g_pendingparts) {
        // A new request of the part under way starts it over.
        const int32_t under = g_recompute ? PATHS_RECOMPUTEPART(g_recompute) : 0;
        int32_t part = 0;
        if (under && (g_pendingparts & PATHS_PARTBIT(under)))
            part = under;
        for (int32_t p = 1; p <= 6 && !part && !g_recompute; ++p)
            if (g_pendingparts & PATHS_PARTBIT(p))
                part = p;
        if (part) {
            g_pendingparts &= ~PATHS_PARTBIT(part);
            const std::string problem = start_recompute(part);
            if (!problem.empty())
                HOST_LIVESAY(part_file(part), problem, false);
        }
    }
    if (!g_recompute)
        return;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(std::max(LIVE_RECOMPUTEMS, LIVE_RECOMPUTESHARE * HOST_FRAMEMS));
    while (!PATHS_RECOMPUTESTEP(g_recompute, 1, LOADING_DRAWPICTURE, nullptr) &&
           std::chrono::steady_clock::now() < deadline) {}
    if (!PATHS_RECOMPUTEDONE(g_recompute))
        return;
    const int32_t part = PATHS_RECOMPUTEPART(g_recompute);
    end_recompute(true);
    LIVE_LASTRECOMPUTEMS = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_recomputeasked)
            .count());
    g_recomputeasked = std::chrono::steady_clock::now();
    HOST_LIVESAY(part_file(part),
                 "part " + std::to_string(part) + " has new paths (" + std::to_string(LIVE_LASTRECOMPUTEMS) +
                     " ms); the parts after it keep theirs until the next start",
                 true);
}

void LIVE_STOPRECOMPUTE(void)
{
    end_recompute(false);
    g_pendingparts = 0;
}

std::string LIVE_STATUSLINE(bool PAUSED, int32_t LOOPFROM, int32_t LOOPTO)
{
    std::string line = PAUSED ? "paused" : "";
    if (LOOPTO > 0)
        line += (line.empty() ? "" : "   ") + std::string("loop ") + std::to_string(LOOPFROM) + " - " +
                std::to_string(LOOPTO) + " ms";
    return line;
}

int32_t LIVE_TEXTSCALE(int32_t HEIGHT)
{
    return std::max<int32_t>(1, HEIGHT * 3 / 576);
}

namespace {

// ROWS of text in the small font on a dark band across the viewport, at its
// top or its bottom. The characters are whole texels of the font,
// LIVE_TEXTSCALE pixels each, on whole pixels, so that nearest sampling
// draws every glyph alike.
void draw_band(const std::vector<std::string> &rows, bool top, float r, float g, float b)
{
    int32_t vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    const float w = static_cast<float>(vp[2]), h = static_cast<float>(vp[3]);
    if (rows.empty() || w <= 0 || h <= 0)
        return;
    const int32_t scale = LIVE_TEXTSCALE(vp[3]);
    const float cw = static_cast<float>(4 * scale), ch = static_cast<float>(6 * scale);
    const float pad = static_cast<float>(scale);
    const float band = static_cast<float>(rows.size()) * ch + 2 * pad;
    const float y0 = top ? 0.0f : h - band; // from the top, in pixels
    auto nx = [&](float px) { return -1.0f + 2.0f * px / w; };
    auto ny = [&](float py) { return 1.0f - 2.0f * py / h; };

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 0.0f, 0.75f);
    glBegin(GL_QUADS);
    glVertex2f(nx(0), ny(y0));
    glVertex2f(nx(w), ny(y0));
    glVertex2f(nx(w), ny(y0 + band));
    glVertex2f(nx(0), ny(y0 + band));
    glEnd();
    glDisable(GL_BLEND);

    glBindTexture(GL_TEXTURE_2D, MINIFONTTXT);
    glEnable(GL_TEXTURE_2D);
    glColor3f(r, g, b);
    // A character of DRAWSMALLCHAR is 0.01 x 0.02 units: scaled to CW x CH
    // pixels, its next one 0.01 to the right.
    float y = y0 + pad;
    for (const std::string &row : rows) {
        glLoadIdentity();
        glTranslatef(nx(2 * pad), ny(y), 0.0f);
        glScalef(2.0f * cw / w / 0.01f, 2.0f * ch / h / 0.02f, 1.0f);
        DRAWSMALLSTRING(row, 0.0f, 0.0f, true);
        y += ch;
    }
    glPopMatrix();
    glColor3f(1.0f, 1.0f, 1.0f);
}

} // namespace

void LIVE_DRAWMESSAGES(const std::vector<std::string> &texts)
{
    int32_t loopFrom = -1, loopTo = -1;
    HOST_LOOPRANGE(&loopFrom, &loopTo);
    const std::string status = LIVE_STATUSLINE(HOST_PAUSED(), loopFrom, loopTo);
    if ((texts.empty() && status.empty()) || MINIFONTTXT == 0)
        return;
    int32_t vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    const int32_t scale = LIVE_TEXTSCALE(vp[3]);
    // The messages wrapped to the viewport's width, the newest on the bottom
    // row; at most a third of the height, the oldest rows dropped.
    const size_t columns = static_cast<size_t>(std::max<int32_t>(1, (vp[2] - 4 * scale) / (4 * scale)));
    const size_t most = static_cast<size_t>(std::max<int32_t>(1, vp[3] / 3 / (6 * scale)));
    std::vector<std::string> rows;
    for (const std::string &t : texts)
        for (size_t at = 0; at < t.size(); at += columns)
            rows.push_back(t.substr(at, columns));
    if (rows.size() > most)
        rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(most));
    if (!status.empty())
        draw_band({status.substr(0, columns)}, true, 0.6f, 0.9f, 1.0f);
    if (!rows.empty())
        draw_band(rows, false, 1.0f, 0.85f, 0.2f);
}

int32_t LIVE_PARTSTART(int32_t PART)
{
    for (int32_t order = 0; order * 10666 < MUSICLENGTH; ++order)
        if (SCHEDULE_PARTOF(order) >= PART)
            return order * 10666;
    return MUSICLENGTH;
}

int32_t LIVE_PARTEND(int32_t PART)
{
    return PART >= 6 ? MUSICLENGTH : LIVE_PARTSTART(PART + 1);
}
