#!/usr/bin/env python3
"""quorvane-new: a new show on the installed quorvane framework.

    quorvane-new NAME [DIR]

writes DIR (default ./NAME, which must not exist yet or be empty):

    CMakeLists.txt        builds NAME against the installed CMake package and
                          packs content/ (with the framework's dialog sets)
                          into NAME.dat beside the program, with qvpack
    main.cpp              the show's description for the host: a shader
                          scene whose brightness a sync track drives
    content/scene.vert    the scene's shaders
    content/scene.frag
    content/NAME_pulse.track  the track "pulse" (GNU Rocket's track format)
    README.md             one page: build, play, live loop, editor, video, farm

    cmake -S DIR -B DIR/build && cmake --build DIR/build && DIR/build/NAME

NAME is a C identifier-like word (letters, digits, '_' and '-', starting
with a letter): it names the program, its pack and its track files. Exit
codes: 0 written, 1 the folder cannot be written, 2 wrong arguments.
"""
import os
import re
import struct
import sys

CMAKELISTS = """\
# @NAME@: a show on the quorvane framework's host (made by quorvane-new).
#
#   cmake -S . -B build && cmake --build build && build/@NAME@
#
# The build packs content/ and the framework's dialog sets (the setup dialog,
# the message box and their font) into build/@NAME@.dat with qvpack.
cmake_minimum_required(VERSION 3.16)
project(@NAME@ LANGUAGES CXX)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

# Where quorvane-new found the framework; CMAKE_PREFIX_PATH or a system-wide
# install are looked at as well.
find_package(quorvane CONFIG REQUIRED HINTS "@PREFIX@")

add_executable(@NAME@ main.cpp)
target_link_libraries(@NAME@ PRIVATE quorvane::Host)

file(GLOB_RECURSE _content CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/content/*")
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/@NAME@.dat"
  COMMAND quorvane::qvpack create "${CMAKE_CURRENT_BINARY_DIR}/@NAME@.dat" "${CMAKE_CURRENT_SOURCE_DIR}/content"
          ${quorvane_DIALOG_FILES}
  DEPENDS ${_content} ${quorvane_DIALOG_FILES}
  COMMENT "Packing @NAME@.dat"
  VERBATIM)
add_custom_target(@NAME@_data ALL DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/@NAME@.dat")
"""

MAIN = """\
// @NAME@: a show on the quorvane framework's host. The host owns the command
// line and every mode (@NAME@ -help): the real-time show, -shot, -capture,
// -video, -music, -bench, the live loop (-data content -live) and the sync
// editor (-sync-editor). This file only describes the show: its length, its
// tracks, and how it opens, draws a frame at show time T and closes.
#include <quorvane/GLTable.h>
#include <quorvane/Host.h>
#include <quorvane/ModernOpenGL.h>
#include <quorvane/Sync.h>

#include <cstdio>
#include <memory>

namespace {

struct Scene {
    ShaderProgramObject program;
    SyncTracks tracks{"@NAME@"};                 // files @NAME@_<track>.track
    int pulse = tracks.track("pulse", 0.5f);     // the scene's brightness
    ~Scene() { program.DESTROY(); }
};
std::unique_ptr<Scene> scene;

// The scene's shaders changed (-live): tried on their own first, so that a
// broken edit leaves the last good scene on screen.
HOST_RELOADED reloadScene(const std::string &, std::string *problem)
{
    *problem = HOST_TRYPROGRAM("scene.vert", "scene.frag", {});
    if (!problem->empty())
        return HOST_RELOAD_FAILED;
    scene->program.DESTROY();
    scene->program.CREATE("scene.vert", "", "scene.frag");
    return HOST_RELOAD_DONE;
}

int openScene(const HOST_SETUP &)
{
    scene = std::make_unique<Scene>();
    for (const char *suffix : {".vert", ".frag"})
        HOST_ADDKIND(suffix, reloadScene);
    const std::string problem = HOST_TRYPROGRAM("scene.vert", "scene.frag", {});
    if (!problem.empty()) {
        std::fprintf(stderr, "@NAME@: %s\\n", problem.c_str());
        return 1;
    }
    scene->program.CREATE("scene.vert", "", "scene.frag");
    return -1;
}

// A uniform the shader may have left out is skipped (location -1, which GL
// ignores).
int32_t at(const char *name)
{
    return glGetUniformLocationARB(scene->program.ID, name);
}

int32_t drawScene(int32_t t)
{
    int32_t w = 0, h = 0;
    HOST_AREA(&w, &h);
    glViewport(0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    EFFECTSTART();
    scene->program.BIND();
    glUniform1fARB(at("uTime"), static_cast<float>(t) / 1000.0f);
    glUniform1fARB(at("uPulse"), scene->tracks.valueAt(scene->pulse, t / 1000.0));
    glUniform2fARB(at("uResolution"), static_cast<float>(w), static_cast<float>(h));
    RENDERFULLSCREENQUADMINIMAL();
    scene->program.UNBIND();
    return 1; // one part
}

} // namespace

int main(int argc, char **argv)
{
    HOST_DESC show;
    show.NAME = "@NAME@";
    show.TITLE = "a show on the quorvane framework";
    show.VERSION = "0.1";
    show.LENGTHMS = 30000;    // the largest show time
    show.ROWSPERSECOND = 8.0; // the sync editor's rows
    show.OPEN = openScene;
    show.DRAW = drawScene;
    show.CLOSE = [] { scene.reset(); };
    show.TRACKS = [] { return scene ? &scene->tracks : nullptr; };
    return HOST_MAIN(show, argc, argv);
}
"""

VERT = """\
// The scene's quad: positions from -1 to 1, texture coordinates from them.
#version 110
varying vec2 vUV;
void main()
{
    vUV = gl_Vertex.xy * 0.5 + 0.5;
    gl_Position = ftransform();
}
"""

FRAG = """\
// Rings that move with the show time; uPulse (the sync track "pulse") sets
// their brightness. uTime and uResolution are set by main.cpp, uPulse from
// the track: edit this file while the show plays with -data content -live.
#version 110
uniform float uTime;
uniform float uPulse;
uniform vec2 uResolution;
varying vec2 vUV;
void main()
{
    vec2 p = (vUV - 0.5) * vec2(uResolution.x / max(uResolution.y, 1.0), 1.0);
    float r = length(p);
    float rings = 0.5 + 0.5 * sin(r * 40.0 - uTime * 4.0);
    vec3 colour = mix(vec3(0.1, 0.3, 0.9), vec3(1.0, 0.5, 0.2), rings) * uPulse;
    gl_FragColor = vec4(colour * smoothstep(0.75, 0.0, r), 1.0);
}
"""

README = """\
# @NAME@

A show on the quorvane framework, made by `quorvane-new`. `main.cpp` describes
it to the framework's host (its length, its sync tracks, and how it opens,
draws the frame at show time T and closes); the host gives it every mode.

Build (against the installed framework, `libquorvane-dev`) and play:

    cmake -S . -B build && cmake --build build
    build/@NAME@                 # the setup dialog, then the show
    build/@NAME@ -help           # every switch

The build packs `content/` into `build/@NAME@.dat`: the scene's shaders
(`scene.vert`, `scene.frag`) and the track of its brightness
(`@NAME@_pulse.track`, GNU Rocket's format).

- **Live loop**: `build/@NAME@ -data content -live` plays from the folder and
  reloads what you save there: the shaders (a broken one keeps the last good
  scene and says what is wrong), the track. Space pauses, L loops, R goes
  back, the arrows and Page Up/Down seek.
- **Sync editor**: start a GNU Rocket editor, then
  `build/@NAME@ -data content -live -sync-editor` (default 127.0.0.1:1338);
  the track "pulse" appears there, and saving writes it into `content/`.
- **Pictures and video**: `build/@NAME@ -shot 5000 shot.png`,
  `build/@NAME@ -video show.mp4 -from 0 -to 10000` (ffmpeg),
  `build/@NAME@ -bench-json`.
- **Farm**: `quorvane-render --program build/@NAME@ ...` renders it in chunks
  on this machine, GNU parallel hosts or Slurm, as `driftmarrow-render` does
  for the show.

Exit codes: 0 done, 1 a failure, 2 wrong switches.
"""


def track_bytes(keys):
    """GNU Rocket's track file: count, then row, value, interpolation."""
    out = struct.pack("<I", len(keys))
    for row, value, interpolation in keys:
        out += struct.pack("<ifB", row, value, interpolation)
    return out


def main(argv):
    if len(argv) not in (2, 3) or argv[1] in ("-h", "-help", "--help"):
        print(__doc__.strip(), file=sys.stderr if len(argv) not in (2, 3) else sys.stdout)
        return 0 if len(argv) == 2 else 2
    name = argv[1]
    if not re.fullmatch(r"[A-Za-z][A-Za-z0-9_-]{0,63}", name):
        print(f"quorvane-new: {name!r} is no name for a show: letters, digits, '_' and '-', "
              "starting with a letter", file=sys.stderr)
        return 2
    target = os.path.abspath(argv[2] if len(argv) == 3 else name)
    if os.path.exists(target) and (not os.path.isdir(target) or os.listdir(target)):
        print(f"quorvane-new: {target} exists and is not an empty folder", file=sys.stderr)
        return 2
    # The prefix this command was installed into (bin/..), for find_package.
    prefix = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    # As a quoted CMake argument: no escape, variable or quote of its own.
    prefix = prefix.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$")
    files = {
        "CMakeLists.txt": CMAKELISTS.replace("@PREFIX@", prefix),
        "main.cpp": MAIN,
        "README.md": README,
        "content/scene.vert": VERT,
        "content/scene.frag": FRAG,
    }
    try:
        os.makedirs(os.path.join(target, "content"), exist_ok=True)
        for rel, text in files.items():
            with open(os.path.join(target, rel), "w", encoding="utf-8") as f:
                f.write(text.replace("@NAME@", name))
        # A slow swell at the start, a beat, and a fade at the end (rows at
        # 8 a second).
        keys = [(0, 0.0, 2), (16, 1.0, 0), (32, 0.6, 1), (40, 1.0, 1), (48, 0.6, 1),
                (56, 1.0, 1), (200, 1.0, 2), (240, 0.0, 0)]
        with open(os.path.join(target, "content", f"{name}_pulse.track"), "wb") as f:
            f.write(track_bytes(keys))
    except OSError as e:
        print(f"quorvane-new: cannot write {target}: {e.strerror}", file=sys.stderr)
        return 1
    print(f"{name} written to {target}: cmake -S {target} -B {target}/build && cmake --build {target}/build")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
