// Start-up and frame timing of the show (not a test). Runs the show's own
// start-up at 1024 x 576 in a window (under a private Xvfb with Mesa's
// software renderer when there is no display; the pack is driftmarrow.dat
// next to this program, as for the show), then
//  - start-up from the end of the setup dialog: loading (data, animations,
//    GL objects) and precomputation (the song is not decoded here);
//  - frame: FRAMES frames spread evenly over the 185 s of the show, each the
//    show's frame (splines evaluated, trails and heads from client arrays,
//    glow and invert or glitch, overlays), swapped and finished; median and
//    95th percentile;
//  - floor: the same frames with their geometry already in one GL vertex
//    buffer (evaluated and uploaded beforehand, not timed) and the same post
//    passes: what is left when the geometry costs nothing on the CPU side;
//  - the geometry evaluation alone (splines into the vertex arrays);
//  - peak memory (VmHWM).
// Usage: bench_show_frame [frames]   (default 200)
#include "demo/show/loading.h"
#include "demo/show/schedule.h"
#include "demo/show/show.h"
#include "demo/show/show_local.h"
#include "demo/show/sync.h"

#include "WM.h"
#include "XvfbSession.h"
#include "GLTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <time.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since_ms(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Processor time of the whole process (the renderer's threads included) in
// ms: on a busy shared machine it leaves out the time other processes took.
double cpu_ms(void)
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

struct Stats {
    double median, p95;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {0, 0};
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)]};
}

std::string vm_hwm(void)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return line.substr(6);
    return " unknown";
}

// The frame's geometry drawn from the buffer object, between the part's
// state and its post passes.
void floor_frame(int32_t t, GLuint vbo, size_t trails, size_t heads)
{
    glViewport(0, 0, FIS_WINDOW_WIDTH, FIS_WINDOW_HEIGHT);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    LOADING_BANDVIEWPORT();
    SYNC_SETCLOCK(t);
    SYNC_UPDATETRACKS();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const SCHEDULE_FRAME f = SCHEDULE_PREPARE();
    SCHEDULE_BEGINPART(f);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(trails));
    glColor3f(1, 1, 1);
    glDrawArrays(GL_POINTS, static_cast<GLint>(trails), static_cast<GLsizei>(heads));
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    SCHEDULE_ENDPART(f);
    SCHEDULE_OVERLAYS();
}

} // namespace

int main(int argc, char **argv)
{
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    if (!qvtest::EnsureDisplay()) {
        std::fprintf(stderr, "no display: %s\n", qvtest::SharedXvfb().error().c_str());
        return 1;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    char *args[] = {argv[0],
                    const_cast<char *>("-default"),
                    const_cast<char *>("-batch"),
                    const_cast<char *>("-window"),
                    const_cast<char *>("-nosound"),
                    const_cast<char *>("-novsync"),
                    nullptr};
    const double c0 = cpu_ms();
    if (HOST_OPEN(SHOW_DESCRIPTION(), 6, args, SHOW_SETUP{}) >= 0)
        return 1;
    const double startup = HOST_SINCESETUP(), startupcpu = cpu_ms() - c0;
    std::printf("window %d x %d, renderer %s\n", FIS_WINDOW_WIDTH, FIS_WINDOW_HEIGHT,
                reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    std::printf(
        "start-up from the end of the setup dialog, without the song: %.0f ms (loading %d ms, precomputation %d ms);"
        " processor time from the program's start %.0f ms\n",
        startup, LOADING_MS, LOADING_PRECOMPUTE_MS, startupcpu);

    std::vector<int32_t> times;
    for (int i = 0; i < frames; ++i)
        times.push_back(static_cast<int32_t>(1000 + (183000.0 * i) / frames));

    std::vector<double> full, fullcpu;
    for (int32_t t : times) {
        const auto s = Clock::now();
        const double c = cpu_ms();
        SHOW_DRAWFRAME(t);
        wmSwapBuffers(WINDOW);
        glFinish();
        full.push_back(since_ms(s));
        fullcpu.push_back(cpu_ms() - c);
        wmHandleEvents();
    }
    GLBUG();

    std::vector<float> geometry(SCHEDULE_TRAILFLOATS + SCHEDULE_HEADFLOATS);
    GLuint vbo = 0;
    glGenBuffers(1, &vbo);
    std::vector<double> floor, floorcpu, evaluation;
    for (int32_t t : times) {
        SYNC_SETCLOCK(t);
        SYNC_UPDATETRACKS();
        const SCHEDULE_FRAME f = SCHEDULE_PREPARE();
        const auto e = Clock::now();
        const size_t trails = SCHEDULE_BUILDTRAILS(f.SP, SCHEDULE_DRAWN, f.TAIL, f.PART->DOUBLEX, geometry.data());
        const size_t heads =
            SCHEDULE_BUILDHEADS(f.SP, SCHEDULE_DRAWN, f.HEAD, f.PART->DOUBLEX, geometry.data() + trails * 3);
        evaluation.push_back(since_ms(e));
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>((trails + heads) * 3 * sizeof(float)), geometry.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glFinish();
        const auto s = Clock::now();
        const double c = cpu_ms();
        floor_frame(t, vbo, trails, heads);
        wmSwapBuffers(WINDOW);
        glFinish();
        floor.push_back(since_ms(s));
        floorcpu.push_back(cpu_ms() - c);
        wmHandleEvents();
    }
    glDeleteBuffers(1, &vbo);
    GLBUG();

    const Stats a = stats(full), b = stats(floor), ac = stats(fullcpu), bc = stats(floorcpu);
    std::printf(
        "frame (%d frames over the show): median %.1f ms, 95th percentile %.1f ms; processor time median %.1f ms\n",
        frames, a.median, a.p95, ac.median);
    std::printf("floor (geometry in one vertex buffer, same post passes): median %.1f ms, 95th percentile %.1f ms; "
                "processor time median %.1f ms\n",
                b.median, b.p95, bc.median);
    std::printf("geometry evaluation alone (420,000 spline points): median %.1f ms\n", stats(evaluation).median);
    std::printf("peak memory (VmHWM):%s\n", vm_hwm().c_str());
    HOST_CLOSE();
    return 0;
}
