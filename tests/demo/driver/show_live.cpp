// The show playing from a data directory with live editing, driven step by
// step: show_live_driver DIR RELOADS. Opens the show unattended (part 1's
// paths alone, a 256 x 144 frame) over DIR, watches DIR, and prints one line
// per step: the colours in the middle of the picture at show time 2000 and
// in its bottom left corner, the messages on screen, after edits of the files in DIR that it makes itself
// the way editors save (a new file renamed over the old one); then RELOADS
// more reloads of every kind, for a leak check under the sanitizers.
#include "demo/show/live.h"
#include "demo/show/show.h"
#include "demo/show/tracks.h"
#include "demo/paths/paths.h"

#include "Base.h"
#include "Sync.h"
#include "WM.h"
#include "GLTable.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string g_dir;

// Written beside the file and renamed over it, as editors save.
void save(const std::string &name, const std::string &text)
{
    const std::string path = g_dir + "/" + name, temp = g_dir + "/." + name + ".swp";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::filesystem::rename(temp, path);
}

// Polls the watch until a change was handled (at most 5 s).
bool reloaded(void)
{
    for (int i = 0; i < 500; ++i) {
        if (HOST_LIVEPOLL() > 0)
            return true;
        SYS_Sleep(10);
    }
    return false;
}

void picture(const char *step)
{
    SHOW_DRAWFRAME(2000);
    HOST_LIVEDRAWMESSAGES();
    glFinish();
    const HOST_PICTURE p = HOST_PICTUREAREA();
    glReadBuffer(p.READBUFFER);
    unsigned char rgb[3] = {}, band[3] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(p.WIDTH / 2, p.BANDY + p.BANDROWS / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // The bottom left corner of the picture, where the messages' band lies
    // (left of their first character).
    glReadPixels(0, p.BANDY, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, band);
    HOST_ENDFRAME();
    std::printf("%s: %d %d %d %d %d %d\n", step, rgb[0], rgb[1], rgb[2], band[0], band[1], band[2]);
    for (const std::string &m : HOST_LIVEMESSAGES())
        std::printf("message: %s\n", m.c_str());
    std::fflush(stdout);
}

// Frames drawn until the part's new paths are in (at most 10 minutes).
bool recomputed(void)
{
    for (int i = 0; i < 60000 && LIVE_RECOMPUTING(); ++i) {
        LIVE_STEP();
        SHOW_DRAWFRAME(2000);
        HOST_ENDFRAME();
    }
    return !LIVE_RECOMPUTING();
}

std::string whole(const std::string &name)
{
    std::ifstream f(g_dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: show_live_driver DIR RELOADS\n", stderr);
        return 2;
    }
    g_dir = std::filesystem::absolute(argv[1]).string();
    const int reloads = std::atoi(argv[2]);
    SHOW_SETUP setup;
    setup.UNATTENDED = true;
    setup.WIDTH = 256;
    setup.HEIGHT = 144;
    setup.PARTS = 1; // part 1 alone
    setup.DATA = g_dir;
    char *args[] = {argv[0], nullptr};
    const int code = HOST_OPEN(SHOW_DESCRIPTION(), 1, args, setup);
    if (code >= 0)
        return code;
    if (!HOST_LIVESTART(g_dir))
        return 3;
    picture("start");

    const std::string invert = whole("invert.frag");
    save("invert.frag", "void main()\n{\n    gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n}\n");
    std::printf("reloaded: %d\n", reloaded() ? 1 : 0);
    picture("solid");

    save("invert.frag", "void main()\n{\n    gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0)\n}\n");
    std::printf("reloaded: %d\n", reloaded() ? 1 : 0);
    picture("broken");

    save("fadein.ife", "1\n0\nwhite.tga\n\nfade\n2\n");
    std::printf("reloaded: %d\n", reloaded() ? 1 : 0);
    picture("damaged animation");

    std::filesystem::remove(g_dir + "/05.rms");
    std::printf("reloaded: %d\n", reloaded() ? 1 : 0);
    picture("deleted");

    save("invert.frag", invert);
    std::printf("reloaded: %d\n", reloaded() ? 1 : 0);
    picture("restored");

    // A sync track's file, as the sync editor saves it: damaged, it is named
    // and the track stays at its default; whole, the track takes its keys.
    const std::string zoom = SHOWTRACKS().fileName(SHOWTRACK_CAMERAZOOM);
    save(zoom, std::string("\1\0\0\0\7", 5));
    std::printf("reloaded: %d\n", reloaded() ? 1 : 0);
    picture("damaged track");
    std::printf("zoom: %g\n", static_cast<double>(SHOWTRACKS().value(SHOWTRACK_CAMERAZOOM, 2.0)));
    const SyncKey half = {0, 0.5f, SYNC_STEP};
    const std::vector<uint8_t> track = SyncEncodeTrack(&half, 1);
    save(zoom, std::string(track.begin(), track.end()));
    std::printf("reloaded: %d\n", reloaded() ? 1 : 0);
    picture("track");
    std::printf("zoom: %g\n", static_cast<double>(SHOWTRACKS().value(SHOWTRACK_CAMERAZOOM, 2.0)));

    // The particles' sprite, cut short: no texture of the texture manager
    // was made from it, so nothing takes it, and that is what is said.
    save("envflare.tga", std::string("\0\0\2\0", 4));
    std::printf("reloaded: %d\n", reloaded() ? 1 : 0);
    picture("untaken picture");

    // Part 1's animation changed: new paths; changed back: the paths of the
    // start again, bit for bit.
    const uint64_t paths = PATHS_PARTHASH(1);
    const std::string part1 = whole("part1.ife");
    save("part1.ife", whole("part2.ife"));
    std::printf("reloaded: %d\n", reloaded() ? 1 : 0);
    const bool once = recomputed();
    std::printf("paths changed: %d %d\n", once ? 1 : 0, PATHS_PARTHASH(1) != paths ? 1 : 0);
    save("part1.ife", part1);
    std::printf("reloaded: %d\n", reloaded() ? 1 : 0);
    const bool twice = recomputed();
    std::printf("paths restored: %d %d\n", twice ? 1 : 0, PATHS_PARTHASH(1) == paths ? 1 : 0);
    std::printf("recompute ms: %d\n", LIVE_LASTRECOMPUTEMS);

    // Reloads of every kind, straight through the dispatch (no watching).
    for (int i = 0; i < reloads; ++i) {
        for (const char *name :
             {"invert.frag", "exposure.frag", "keret.ife", "white.tga", "01.rms", "music.msd", zoom.c_str()})
            HOST_LIVECHANGE(WATCH_CHANGED, name);
        SHOW_DRAWFRAME(2000);
        HOST_ENDFRAME();
    }
    std::printf("reloads: %d\n", reloads);
    picture("end");
    HOST_LIVESTOP();
    HOST_CLOSE();
    return 0;
}
