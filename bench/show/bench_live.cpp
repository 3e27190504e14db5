// Live editing figures (not a test). Extracts driftmarrow.dat (next to this
// program) into a temporary data directory with qvpack, opens the show over
// it unattended at 1024 x 576 with part 1's paths alone (under a private
// Xvfb with Mesa's software renderer when there is no display), then
//  - latency: a shader of the final pass saved (written and renamed, as
//    editors save) while frames are drawn; the time from the save to the end
//    of the first frame drawn with the new program (watcher, debounce,
//    compile and that frame), SAVES times: median and largest;
//  - recompute: part 1's paths computed again after a change of a picture
//    its animation names, the show drawing its frames meanwhile (the share of
//    live editing), against the part's precomputation at start-up; and the
//    same without frames in between;
//  - memory: RELOADS reloads of each kind (shader, picture, animation,
//    loudness track, note file) and RECOMPUTES recomputes: resident memory
//    before and after each kind.
// Usage: bench_live [SAVES [RELOADS [RECOMPUTES]]]   (default 20 100 10)
#include "demo/paths/paths.h"
#include "demo/show/live.h"
#include "demo/show/loading.h"
#include "demo/show/show.h"
#include "demo/show/show_local.h"

#include "Base.h"
#include "WM.h"
#include "XvfbSession.h"
#include "txman.h"
#include "GLTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
std::string g_dir;

double since_ms(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

long rss_kb(void)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

std::string whole(const std::string &name)
{
    std::ifstream f(g_dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void save(const std::string &name, const std::string &bytes)
{
    const std::string temp = g_dir + "/." + name + ".tmp";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    std::filesystem::rename(temp, g_dir + "/" + name);
}

// One frame as the live show draws it; returns how many changes came in
// before it.
int32_t frame(int32_t t)
{
    const int32_t changes = HOST_LIVEPOLL();
    LIVE_STEP();
    const auto drawn = Clock::now();
    SHOW_DRAWFRAME(t);
    HOST_LIVEDRAWMESSAGES();
    glFinish();
    HOST_ENDFRAME();
    HOST_FRAMEMS = static_cast<int32_t>(since_ms(drawn));
    return changes;
}

// The first layer picture that part 1's animation names.
std::string picture_of_part1(void)
{
    const std::string ife = whole("part1.ife");
    for (const char *ext : {".png", ".jpg", ".tga", ".bmp", ".dds"}) {
        const size_t at = ife.find(ext);
        if (at == std::string::npos)
            continue;
        const size_t start = ife.rfind('\n', at);
        return ife.substr(start == std::string::npos ? 0 : start + 1,
                          at + 4 - (start == std::string::npos ? 0 : start + 1));
    }
    return "";
}

} // namespace

int main(int argc, char **argv)
{
    const int saves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int reloads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const int recomputes = argc > 3 ? std::max(0, std::atoi(argv[3])) : 10;
    if (!qvtest::EnsureDisplay()) {
        std::fprintf(stderr, "no display: %s\n", qvtest::SharedXvfb().error().c_str());
        return 1;
    }
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe").parent_path();
    g_dir = (std::filesystem::temp_directory_path() / ("bench_live_" + std::to_string(getpid()))).string();
    const std::string extract =
        (exe / "qvpack").string() + " extract " + (exe / "driftmarrow.dat").string() + " " + g_dir + " > /dev/null";
    if (std::system(extract.c_str()) != 0) {
        std::fprintf(stderr, "qvpack extract failed (build qvpack and datapack)\n");
        return 1;
    }
    SHOW_SETUP setup;
    setup.UNATTENDED = true;
    setup.PARTS = PATHS_PARTBIT(1);
    setup.DATA = g_dir;
    char *args[] = {argv[0], nullptr};
    if (HOST_OPEN(SHOW_DESCRIPTION(), 1, args, setup) >= 0)
        return 1;
    const int32_t startup = LOADING_PRECOMPUTE_MS;
    if (!HOST_LIVESTART(g_dir))
        return 1;
    for (int i = 0; i < 5; ++i)
        frame(2000);
    std::printf("frame at 1024 x 576: %d ms\n", HOST_FRAMEMS);

    // Latency: invert.frag (the final pass of part 1) saved, each time with
    // another constant so the program differs.
    const std::string invert = whole("invert.frag");
    std::vector<double> lat;
    for (int s = 0; s < saves; ++s) {
        const auto saved = Clock::now();
        save("invert.frag", invert + "\n// edit " + std::to_string(s) + "\n");
        for (int f = 0; f < 1000; ++f)
            if (frame(2000) > 0) {
                lat.push_back(since_ms(saved));
                break;
            }
        frame(2000);
    }
    std::sort(lat.begin(), lat.end());
    if (!lat.empty())
        std::printf("save to first new frame: median %.0f ms, largest %.0f ms (%zu saves)\n", lat[lat.size() / 2],
                    lat.back(), lat.size());

    // Recompute of part 1 after a picture change, frames drawn meanwhile,
    // then without frames.
    const std::string picture = picture_of_part1();
    const uint64_t before = PATHS_PARTHASH(1);
    save(picture, whole(picture));
    const auto asked = Clock::now();
    while (frame(2000) == 0 && since_ms(asked) < 10000) {}
    while (LIVE_RECOMPUTING())
        frame(2000);
    std::printf("part 1 at start-up: %d ms; recomputed after a change of %s with frames drawn: %d ms (%.2fx), same "
                "paths: %s\n",
                startup, picture.c_str(), LIVE_LASTRECOMPUTEMS,
                startup > 0 ? static_cast<double>(LIVE_LASTRECOMPUTEMS) / startup : 0.0,
                PATHS_PARTHASH(1) == before ? "yes" : "no");
    LIVE_RECOMPUTE(1);
    const auto alone = Clock::now();
    while (LIVE_RECOMPUTING()) {
        LIVE_RECOMPUTEMS = 100000;
        LIVE_STEP();
    }
    LIVE_RECOMPUTEMS = 30;
    std::printf("recomputed without frames: %.0f ms (%.2fx)\n", since_ms(alone),
                startup > 0 ? since_ms(alone) / startup : 0.0);

    // Memory over many reloads of each kind.
    std::string texture;
    for (const txNode &n : TEXTURES)
        if (!n.EMPTY && n.UPLOADED && texture.empty())
            texture = n.NAME;
    struct Kind {
        const char *what;
        std::string name;
    };
    const Kind kinds[] = {{"shader", "invert.frag"},
                          {"picture", texture},
                          {"animation", "keret.ife"},
                          {"loudness", "01.rms"},
                          {"notes", "music.msd"}};
    for (const Kind &k : kinds) {
        const long r0 = rss_kb();
        for (int i = 0; i < reloads; ++i) {
            HOST_LIVECHANGE(WATCH_CHANGED, k.name);
            SHOW_DRAWFRAME(2000);
            HOST_ENDFRAME();
        }
        std::printf("%d reloads of %s (%s): resident memory %+ld kB\n", reloads, k.what, k.name.c_str(), rss_kb() - r0);
    }
    const long r0 = rss_kb();
    for (int i = 0; i < recomputes; ++i) {
        LIVE_RECOMPUTE(1);
        while (LIVE_RECOMPUTING()) {
            LIVE_RECOMPUTEMS = 100000;
            LIVE_STEP();
        }
    }
    std::printf("%d recomputes of part 1: resident memory %+ld kB\n", recomputes, rss_kb() - r0);
    for (const std::string &m : HOST_LIVEMESSAGES())
        std::printf("message: %s\n", m.c_str());
    HOST_LIVESTOP();
    HOST_CLOSE();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
