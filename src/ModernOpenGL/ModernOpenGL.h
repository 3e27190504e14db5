// ModernOpenGL: the GL resource objects of the show's post-processing and the
// effects built on them.
//
// Shader programs read their GLSL from files through the file layer (normally
// the data pack), 2D textures, render buffers, framebuffer objects (optionally
// multisampled with a resolve step), render targets (a colour and a depth
// texture of one size), two full-screen quads, the common state of an effect
// pass and an indented log ("[ModernOpenGL] ", "[ModernOpenGL - Error] ").
// The effects: glow (Glow.cpp), glitch and invert (Glitch.cpp, Invert.cpp),
// 3x3 convolution with ten presets (Convolution.cpp), radial blur
// (Volumetric.cpp), point-sprite particles (Particle.cpp), depth of field
// (DOF.cpp), screen-space ambient occlusion (SSAO.cpp), coloured points and
// lines (Point.cpp, Line.cpp).
//
// Every object is a plain record with methods and no virtual dispatch. A field
// holding a GL name is 0 when it holds nothing, so a zero-filled object is
// empty. CREATE returns true when the object is usable; DESTROY releases the
// GL names and sets them back to 0. Every call issues GL commands and needs the
// show's GL context current on the calling thread (GL entry points come from
// the run-time loaded table of the window manager).
//
// Fatal: a uniform name that the linked program does not have ends the program
// through the window manager's MSGBOX with the text name + " location not
// found", followed by what is known of the program: the problem that kept it
// from compiling or linking ("fill location not found (glow.frag, line 3:
// error: syntax error, ...)"), or the files of a program that lacks the name
// ("fill location not found in the program of glow.vert and glow.frag"). The
// shader sources must therefore keep every uniform the host sets active. A
// host that goes on after a broken shader asks PROBLEM and UNIFORMPROBLEM
// first.
#ifndef QV_MODERNOPENGL_H
#define QV_MODERNOPENGL_H

#include <cstdint>
#include <string>
#include <vector>

// ---- log -------------------------------------------------------------------

// Program parameters handed to GL when a program has a geometry shader; each
// starts at -1.
extern int32_t GEOMETRYINPUTTYPE;
extern int32_t GEOMETRYOUTPUTTYPE;
extern int32_t GEOMETRYVERTICESOUT;

// Writes "[ModernOpenGL] " + the indentation in blanks + s as one log line.
// The indentation starts at 0.
void MLOGINFO(const std::string &s);
// Writes "[ModernOpenGL - Error] " + the indentation in blanks + s as one log
// line.
void MLOGERROR(const std::string &s);
// Indentation += 2 / indentation -= 2.
void MLOGLEVELINC();
void MLOGLEVELDEC();
// n copies of c; empty when n <= 0.
std::string FILL(char c, int16_t n);
// Decimal text of a 16-bit signed value (wider values are passed as their low
// 16 bits by the callers, so 40000 prints as -25536).
std::string MINTTOSTR(int16_t v);
// Name of the GL constant in the low 16 bits of v when it is one of
// GL_UNSIGNED_BYTE, GL_FLOAT, GL_RGBA, GL_RGBA8, GL_DEPTH_COMPONENT,
// GL_DEPTH_COMPONENT24; otherwise like MINTTOSTR.
std::string MCONSTTOSTR(int16_t v);
// "true" or "false".
std::string MBOOLTOSTR(bool b);

// ---- shader programs -------------------------------------------------------

// Largest shader source accepted, in bytes. Larger sources are refused (the
// program is then left without code, as for a missing file).
constexpr int32_t MAXSHADERSOURCE = 65535;

// Creates, compiles and links a program from up to three source files; an
// empty geometry name means no geometry shader. True only when everything
// compiled and linked. The created handles stay in the four variables
// whatever happens later.
bool LOADSHADER(uint32_t &VERTEXSHADER, uint32_t &GEOMETRYSHADER, uint32_t &PIXELSHADER, uint32_t &SHADERPROGRAM,
                const std::string &VERTEX, const std::string &GEOMETRY, const std::string &PIXEL);

// The problems of every program that did not compile or link and has not
// been destroyed, joined by "; " ("" when there is none): for a host's own
// error path, such as a GL error met after binding such a program.
std::string SHADERPROBLEMS();

struct ShaderProgramObject {
    uint32_t ID{}; // program object
    uint32_t VS{}; // vertex shader object
    uint32_t GS{}; // geometry shader object, 0 when none
    uint32_t FS{}; // fragment shader object

    // True when the program, vertex and fragment objects exist. A compile or
    // link failure is only logged: the first uniform set then ends the program.
    bool CREATE(const std::string &VERTEXFILENAME, const std::string &GEOMETRYFILENAME,
                const std::string &FRAGMENTFILENAME);
    // What kept the program from compiling or linking, naming the file and,
    // when the compiler gives it, the line: "glow.frag, line 3: error: ...",
    // "Unable to open glow.frag", "glow.frag is empty", "the program of
    // glow.vert and glow.frag does not link: ...". "" for a program that
    // compiled and linked (and for an object without a program).
    std::string PROBLEM() const;
    // "" when the program has the uniform NAME; otherwise the message that
    // setting it would end the program with.
    std::string UNIFORMPROBLEM(const char *NAME) const;
    // Detaches and deletes a shader object of this program and zeroes it.
    void DELETESHADEROBJECT(uint32_t &SHADEROBJECT);
    void DESTROY();
    void BIND();
    void UNBIND();
    // Look the name up in the program, send the value to the program bound at
    // that moment and return the location. A missing name is fatal.
    int32_t SETUNIFORM1F(const char *NAME, float VALUE);
    int32_t SETUNIFORM1FV(const char *NAME, int32_t COUNT, const float *VALUE);
    int32_t SETUNIFORM2F(const char *NAME, float VALUE1, float VALUE2);
    int32_t SETUNIFORM3F(const char *NAME, float VALUE1, float VALUE2, float VALUE3);
    int32_t SETUNIFORM1I(const char *NAME, int16_t VALUE);
    int32_t SETUNIFORMMATRIX(const char *NAME, const float *VALUE);

private:
    int32_t LOCATION(const char *NAME);
};

// ---- textures and buffers --------------------------------------------------

struct Texture2DObject {
    uint32_t ID{};      // GL texture name
    uint32_t TEXTURE{}; // texture unit (GL_TEXTURE0_ARB + n) of the last BIND

    // Makes an empty texture of the given size (clamped, nearest filtered);
    // DEPTH reads it back as intensity. Whatever ID held before is forgotten.
    bool CREATE(int32_t PINTERNALFORMAT, int32_t WIDTH, int32_t HEIGHT, uint32_t FORMAT, uint32_t TYPE, bool DEPTH);
    // Shares the image through the texture manager as a nearest-filtered,
    // unmipmapped texture; TEXTURETYPE is not used.
    bool LOAD(const std::string &FILENAME, int32_t TEXTURETYPE);
    void DESTROY();
    void BIND(uint32_t UNIT);
    void UNBIND();
    void SETNEAREST();
    void SETLINEAR();
    void SETCLAMPTOEDGE();
    void SETSHADOW();
    // Attaches level 0 to whichever framebuffer is bound.
    void ATTACHFRAMEBUFFER(uint32_t ATTACHMENT);
    // Preview in the middle quarter of the viewport; MODE > 0 blends (see the
    // table in the source). Leaves the projection matrix selected.
    void RENDER(uint32_t UNIT, int16_t MODE);
};

struct RenderBufferObject {
    uint32_t ID{}; // GL renderbuffer name

    bool CREATE(int16_t SAMPLES, int32_t INTERNALFORMAT, int32_t WIDTH, int32_t HEIGHT);
    void DESTROY();
    // Attaches the renderbuffer to the bound framebuffer.
    void FRAMEBUFFER(uint32_t ATTACHMENT);
};

struct RenderTargetObject;

// The framebuffer that stands for the screen: FrameBufferObject's UNBIND
// (and CREATE, DESTROY, RELEASEBUFFERS) return to it, so that the passes that
// end "on the screen" end there. 0, the window's own, unless the host draws
// its frames into a framebuffer object of its own (an off-screen frame of
// another size than the window); the host binds it itself.
extern uint32_t SCREENFRAMEBUFFER;

// Deletes one framebuffer name when it is not 0 and zeroes it.
void DELETEFRAMEBUFFER(uint32_t &ID);

struct FrameBufferObject {
    uint32_t FRAMEBUFFERID{};              // framebuffer drawn into
    int16_t SAMPLES{};                     // samples per pixel; <= 0: no multisampling
    RenderBufferObject COLORBUFFER;        // colour renderbuffer of the creation
    RenderBufferObject DEPTHBUFFER;        // depth renderbuffer of the creation
    uint32_t RESOLVEFRAMEBUFFERID{};       // single-sample resolve framebuffer (multisampling)
    RenderBufferObject RESOLVECOLORBUFFER; // its colour renderbuffer (multisampling)

    bool CREATE(int32_t WIDTH, int32_t HEIGHT, int16_t SAMPLECOUNT);
    void DESTROY();
    // Starts drawing into RT: attaches its textures, clears colour and depth,
    // saves the viewport and sets it to the target's size.
    void BIND(RenderTargetObject &RT);
    // Restores the viewport, resolves a multisampled picture into RT and
    // returns to the screen's framebuffer (SCREENFRAMEBUFFER).
    void UNBIND(RenderTargetObject &RT);
    // Without multisampling the framebuffer's own renderbuffers serve only
    // the completeness check of CREATE (BIND attaches a target's textures in
    // their place): this releases them and their memory. Nothing happens
    // with multisampling, where they are what is drawn into.
    void RELEASEBUFFERS();
};

struct RenderTargetObject {
    int32_t WIDTH{};
    int32_t HEIGHT{};
    Texture2DObject COLOR; // GL_RGBA (GL_R8 when red only), 8-bit unsigned components
    Texture2DObject DEPTH; // GL_DEPTH_COMPONENT24, read back as intensity; 0 when made without

    // WITHDEPTH false: a colour-only target for passes that never test or
    // read depth (DEPTH stays 0; BIND then attaches no depth buffer).
    // REDONLY: COLOR holds the red channel alone (GL_R8), for passes whose
    // reader looks at nothing else.
    bool CREATE(int32_t NEWWIDTH, int32_t NEWHEIGHT, bool WITHDEPTH = true, bool REDONLY = false);
    void DESTROY();
    // Saves the viewport and sets it to the target's size / restores it.
    void BIND();
    void UNBIND();
};
typedef RenderTargetObject *RenderTargetObjectPtr;

// ---- drawing ---------------------------------------------------------------

// One quad over (-1,-1)..(1,1) with texture coordinates 0..1, drawn with the
// current matrices (with identity matrices it covers the viewport exactly).
void RENDERFULLSCREENQUAD();
// The same quad without texture coordinates.
void RENDERFULLSCREENQUADMINIMAL();
// Identity projection, modelview and texture matrices (texture stays
// selected), texturing on, depth test, blending and lighting off, white.
void EFFECTSTART();

// ---- glow ------------------------------------------------------------------

struct GlowEffectObject {
    ShaderProgramObject EXPOSUREPRG; // bright pass
    ShaderProgramObject BLUR0;       // vertical blur
    ShaderProgramObject BLUR1;       // horizontal blur
    RenderTargetObject RT0;          // first blur, full size
    RenderTargetObject RT1;          // second blur, full size
    RenderTargetObject RT;           // bright pass, full size / DOWN
    float SIZEVALUE0{};
    float SIZEVALUE1{};
    float POWER{};
    float EXPOSURE{};
    float DOWNSAMPLE{};
    int32_t SIZELOCATION0{};
    int32_t SIZELOCATION1{};
    int32_t POWERLOCATION{};
    int32_t EXPOSURELOCATION{};
    int32_t SIZELOCATION{}; // not used
    int32_t DOWNSAMPLELOCATION{};

    bool CREATE(int32_t WIDTH, int32_t HEIGHT, int16_t DOWN);
    // Draws COLOR plus its blurred bright parts into the current framebuffer.
    void RENDER(FrameBufferObject &FBO, Texture2DObject &COLOR);
    void SETSIZEVERT(float V);
    void SETSIZEHOR(float V);
    void SETPOWER(float V);
    void SETEXPOSURE(float V);
    void SETDOWNSAMPLE(float V);
    void DESTROY();
};

// ---- glitch and invert -----------------------------------------------------

struct GlitchEffectObject {
    ShaderProgramObject PRG;
    float COLORING{};
    float OFFSET{};
    float AMP{};
    float FREQ{};
    float SINOFFSET{};
    float VERTOFFSET{};
    float INVERT{};
    int32_t COLORINGLOC{};
    int32_t OFFSETLOC{};
    int32_t AMPLOC{};
    int32_t FREQLOC{};
    int32_t SINOFFSETLOC{};
    int32_t VERTOFFSETLOC{};
    int32_t INVERTLOC{};

    bool CREATE();
    void DESTROY();
    // Redraws COLOR through the glitch over the current framebuffer.
    void RENDER(Texture2DObject &COLOR);
    void SETCOLORING(float VALUE);
    void SETOFFSET(float VALUE);
    void SETAMP(float VALUE);
    void SETFREQ(float VALUE);
    void SETSINOFFSET(float VALUE);
    void SETVERTOFFSET(float VALUE);
    void SETINVERT(float VALUE);
};

struct InvertEffectObject {
    ShaderProgramObject PRG;

    bool CREATE();
    void DESTROY();
    // Redraws COLOR inverted over the current framebuffer.
    void RENDER(Texture2DObject &COLOR);
};

// ---- convolution -----------------------------------------------------------

struct ConvolutionEffectObject {
    ShaderProgramObject CONVOLUTION;
    RenderTargetObject RT;   // the filtered picture
    float KERNELVALUES[9]{}; // row by row
    int32_t KERNELLOCATION{};
    float KERNELSUMVALUE{};
    int32_t KERNELSUMLOCATION{};
    float RADIUSVALUE{};
    int32_t RADIUSLOCATION{};

    // Applies the sharpen preset, builds the program and the target.
    bool CREATE(int32_t WIDTH, int32_t HEIGHT);
    void DESTROY();
    // The presets store nine values, a sum and a radius; they reach the
    // shader at the next RENDER.
    void SETSHARPEN();
    void SETLAPLACEN1();
    void SETLAPLACEN2();
    void SETSOBEL1();
    void SETSOBEL2();
    void SETSOBEL3();
    void SETSOBEL4();
    void SETGAUSSIAN();
    void SETMEAN();
    void SETEMBOSS();
    void SETKERNELSUM(float VALUE);
    void SETRADIUS(float VALUE);
    // Filters COLOR into RT.COLOR.
    void RENDER(FrameBufferObject &FBO, Texture2DObject &COLOR);

private:
    void SETKERNEL(const float (&K)[9], float SUM, float RADIUS);
};

// ---- volumetric radial blur ------------------------------------------------

struct VolumetricEffectObject {
    ShaderProgramObject RADIALBLUR;
    float OFFSETX{};
    float OFFSETY{};
    int32_t OFFSETLOCATION{};

    bool CREATE();
    void DESTROY();
    void SETOFFSET(float X, float Y);
    // Draws RTBLUR.COLOR blurred toward the offset into the current framebuffer.
    void RENDER(RenderTargetObject &RTBLUR);
};

// ---- particles -------------------------------------------------------------

// One particle as GL reads it from the interleaved array (32 bytes).
struct ParticlePointObject {
    float X{}, Y{}, Z{}, SIZE{}, R{}, G{}, B{}, A{};
};
static_assert(sizeof(ParticlePointObject) == 32, "particle record is read by GL as 8 floats");

struct ParticlesObject {
    ShaderProgramObject POINTPRG;
    Texture2DObject TEXTURE;
    std::vector<ParticlePointObject> LIST;
    uint32_t COUNT{}; // number of particles minus 1
    float ALIASEDPOINTSIZERANGE[2]{};
    bool TEXTUREMODE{}; // textured sprites (true) or lit spheres (false)

    // NUMBER zero-filled particles; an empty FILENAME draws shaded spheres,
    // otherwise sprites of that image (through the texture manager).
    bool CREATE(uint32_t NUMBER, const std::string &FILENAME);
    // Points on the unit sphere with random sizes and greys, slice by slice,
    // into at most the first COUNT entries.
    void GENERATE(int16_t SLICES, int16_t STACKS);
    // Draws NUMBER particles (all of them when negative; never more than the
    // list holds).
    void RENDER(int32_t NUMBER);
    void DESTROY();
};

// ---- depth of field --------------------------------------------------------

struct DOFEffectObject {
    ShaderProgramObject BLUR0;
    ShaderProgramObject BLUR1;
    ShaderProgramObject DOF;
    RenderTargetObject RT0;
    RenderTargetObject RT1;
    RenderTargetObject RT;
    int32_t SIZELOCATION0{};
    int32_t SIZELOCATION1{};
    float SIZEVALUE0{};
    float SIZEVALUE1{};
    int32_t RANGELOCATION{};
    float RANGEVALUE{};
    int32_t FOCUSLOCATION{};
    float FOCUSVALUE{};

    bool CREATE(float ZNEAR, float ZFAR, int16_t WIDTH, int16_t HEIGHT);
    void DESTROY();
    void SETRANGE(float V);
    void SETFOCUS(float V);
    void SETSIZE0(float V);
    void SETSIZE1(float V);
    // Result in RT.COLOR.
    void RENDER(FrameBufferObject &FBO, Texture2DObject &COLOR, Texture2DObject &DEPTH);
    void RENDER(FrameBufferObject &FBO, RenderTargetObject &SOURCE);
};

// ---- screen-space ambient occlusion ---------------------------------------

struct SSAOEffectObject {
    ShaderProgramObject SSAOPROGRAM;
    ShaderProgramObject SSAOBLURPROGRAM;
    Texture2DObject NOISETEXTURE;
    RenderTargetObject RTSSAO;
    RenderTargetObject RT;
    int32_t KERNELSIZELOCATION{};
    int32_t SCALELOCATION{};
    int32_t DELTASIZELOCATION{};
    int32_t BLURDEPTHLOCATION{};
    float KERNELSIZEVALUE{};
    float SCALEVALUE{};
    float DELTASIZEVALUE{};
    float BLURDEPTHVALUE{};

    bool CREATE(float ZNEAR, float ZFAR, int16_t WIDTH, int16_t HEIGHT);
    void DESTROY();
    void SETKERNELSIZE(float V);
    void SETSCALE(float V);
    void SETDELTASIZE(float V);
    void SETBLURDEPTH(float V);
    // Result in RT.COLOR.
    void RENDER(FrameBufferObject &FBO, RenderTargetObject &SOURCE);
};

// ---- coloured points and lines --------------------------------------------

// One coloured point (24 bytes).
struct PointObject {
    float X{}, Y{}, Z{}, R{}, G{}, B{};
    void GLCOLOR3F(float RED, float GREEN, float BLUE);
    void GLVERTEX3F(float XPOS, float YPOS, float ZPOS);
};
typedef PointObject *PointObjectPtr;
static_assert(sizeof(PointObject) == 24, "point record is read by GL with a stride of 24");

// One line: two coloured points (48 bytes).
struct LineObject {
    float X0{}, Y0{}, Z0{}, R0{}, G0{}, B0{}, X1{}, Y1{}, Z1{}, R1{}, G1{}, B1{};
    void VERTEX0(float X, float Y, float Z);
    void COLOR0(float R, float G, float B);
    void VERTEX1(float X, float Y, float Z);
    void COLOR1(float R, float G, float B);
};
typedef LineObject *LineObjectPtr;
static_assert(sizeof(LineObject) == 48, "line record is read by GL as two points");

struct PointsObject {
    int32_t COUNT{};
    std::vector<PointObject> LIST; // COUNT + 1 records

    void CREATE(int32_t NUMBER);
    // Draws COUNT points (never more than the list holds).
    void RENDER();
};

struct LinesObject {
    int32_t COUNT{};
    std::vector<LineObject> LIST; // COUNT + 1 records

    void CREATE(int32_t NUMBER);
    // Draws COUNT vertices as GL_LINES (never more than the list holds).
    void RENDER();
};

#endif
