// GL resource objects: shader programs, textures, render buffers,
// framebuffers, render targets, the quads and the effect-pass state.
#include "mogl_fixture.h"

#include <cmath>

#include "txman.h"

using namespace mogltest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

GLint Integer(GLenum pname)
{
    GLint v[4] = {};
    glGetIntegerv(pname, v);
    return v[0];
}

std::vector<GLint> Viewport()
{
    GLint v[4] = {};
    glGetIntegerv(GL_VIEWPORT, v);
    return {v[0], v[1], v[2], v[3]};
}

GLint LinkStatus(uint32_t program)
{
    GLint ok = 0;
    glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &ok);
    return ok;
}

// ---- shader programs -------------------------------------------------------

TEST(ShaderProgramObject, CreateLinksAndLogsTheLoadingLine)
{
    MOGL_REQUIRE_GL();
    size_t mark = LogMark();
    ShaderProgramObject p{};
    ASSERT_TRUE(p.CREATE("invert.vert", "", "invert.frag"));
    EXPECT_NE(p.ID, 0u);
    EXPECT_NE(p.VS, 0u);
    EXPECT_NE(p.FS, 0u);
    EXPECT_EQ(p.GS, 0u);
    EXPECT_EQ(LinkStatus(p.ID), 1);
    // Without a geometry shader the two " and " meet: two blanks in a row.
    EXPECT_EQ(LogSince(mark), " - loading invert.vert and  and invert.frag shader.\n");

    p.BIND();
    EXPECT_EQ(static_cast<uint32_t>(Integer(GL_CURRENT_PROGRAM)), p.ID);
    p.UNBIND();
    EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), 0);

    p.DESTROY();
    EXPECT_EQ(p.ID, 0u);
    EXPECT_EQ(p.VS, 0u);
    EXPECT_EQ(p.FS, 0u);
    EXPECT_TRUE(GLErrors().empty());
}

TEST(ShaderProgramObject, GeometryStageIsLoadedBetweenTheOthers)
{
    MOGL_REQUIRE_GL();
    size_t mark = LogMark();
    ShaderProgramObject p{};
    ASSERT_TRUE(p.CREATE("pass.vert", "pass.geom", "pass.frag"));
    EXPECT_NE(p.GS, 0u);
    EXPECT_EQ(LogSince(mark), " - loading pass.vert and pass.geom and pass.frag shader.\n");
    // Unset program parameters (-1) are not handed to GL.
    EXPECT_EQ(GEOMETRYINPUTTYPE, -1);
    EXPECT_EQ(LinkStatus(p.ID), 1);
    GLhandleARB attached[4] = {};
    GLsizei count = 0;
    glGetAttachedObjectsARB(p.ID, 4, &count, attached);
    EXPECT_EQ(count, 3);
    p.DESTROY();
    EXPECT_EQ(p.GS, 0u);
    EXPECT_EQ(GLErrors(), std::vector<GLenum>{});
}

TEST(ShaderProgramObject, MissingSourceIsLoggedButHandlesMakeItCreated)
{
    MOGL_REQUIRE_GL();
    size_t mark = LogMark();
    ShaderProgramObject p{};
    EXPECT_TRUE(p.CREATE("invert.vert", "", "nothere.frag"));
    EXPECT_NE(p.ID, 0u);
    EXPECT_EQ(LinkStatus(p.ID), 0);
    EXPECT_THAT(LogSince(mark), HasSubstr("unable to open nothere.frag\n"));
    p.DESTROY();
    EXPECT_EQ(p.ID | p.VS | p.FS, 0u);
    EXPECT_EQ(GLErrors(), std::vector<GLenum>{}); // nothing to detach, nothing to complain about
}

TEST(ShaderProgramObject, CompileErrorLogsTheShadersOwnInfoLog)
{
    MOGL_REQUIRE_GL();
    size_t mark = LogMark();
    ShaderProgramObject p{};
    EXPECT_TRUE(p.CREATE("invert.vert", "", "broken.frag"));
    const std::string log = LogSince(mark);
    const size_t failed = log.find(" - unable to compile pixel shader.\n");
    ASSERT_NE(failed, std::string::npos) << log;
    const size_t len = log.find("   - log len: ", failed);
    ASSERT_NE(len, std::string::npos) << log;
    EXPECT_GT(std::atoi(log.c_str() + len + 14), 0);
    // The info log follows its length and names the culprit.
    EXPECT_NE(log.find("undefinedThing", len), std::string::npos) << log;
    EXPECT_THAT(log, Not(HasSubstr("unable to link")));
    p.DESTROY();
    EXPECT_EQ(GLErrors(), std::vector<GLenum>{});
}

TEST(ShaderProgramObject, SourcesBeyondTheBufferAreRefusedNotOverrun)
{
    MOGL_REQUIRE_GL();
    struct Case {
        const char *file;
        bool accepted;
    } cases[] = {{"fits.frag", true}, {"toolarge.frag", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        size_t mark = LogMark();
        ShaderProgramObject p{};
        EXPECT_TRUE(p.CREATE("invert.vert", "", c.file));
        const std::string log = LogSince(mark);
        EXPECT_EQ(LinkStatus(p.ID), c.accepted ? 1 : 0);
        EXPECT_EQ(log.find(std::string("shader source too large: ") + c.file) != std::string::npos, !c.accepted) << log;
        EXPECT_THAT(log, Not(HasSubstr("unable to compile")));
        p.DESTROY();
        EXPECT_EQ(GLErrors(), std::vector<GLenum>{});
    }
}

TEST(ShaderProgramObject, SettersSendToTheBoundProgramAndReturnTheLocation)
{
    MOGL_REQUIRE_GL();
    ShaderProgramObject p{};
    ASSERT_TRUE(p.CREATE("probe.vert", "", "probe.frag"));
    ASSERT_EQ(LinkStatus(p.ID), 1);
    p.BIND();
    const float arr[3] = {1.5f, -2.0f, 7.25f};
    const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(GLErrors(), std::vector<GLenum>{});
    EXPECT_EQ(p.SETUNIFORM1F("uScalar", 0.75f), glGetUniformLocationARB(p.ID, "uScalar"));
    EXPECT_EQ(p.SETUNIFORM1FV("uArray", 3, arr), glGetUniformLocationARB(p.ID, "uArray"));
    EXPECT_EQ(p.SETUNIFORM2F("uPair", 3, 4), glGetUniformLocationARB(p.ID, "uPair"));
    EXPECT_EQ(p.SETUNIFORM3F("uTriple", 5, 6, 7), glGetUniformLocationARB(p.ID, "uTriple"));
    EXPECT_EQ(p.SETUNIFORM1I("uUnit", 3), glGetUniformLocationARB(p.ID, "uUnit"));
    EXPECT_EQ(p.SETUNIFORMMATRIX("uMatrix", m), glGetUniformLocationARB(p.ID, "uMatrix"));
    EXPECT_EQ(GLErrors(), std::vector<GLenum>{});
    p.UNBIND();

    float v[16] = {};
    EXPECT_FLOAT_EQ(UniformF(p.ID, "uScalar"), 0.75f);
    for (int i = 0; i < 3; ++i) {
        std::string n = "uArray[" + std::to_string(i) + "]";
        EXPECT_FLOAT_EQ(UniformF(p.ID, n.c_str()), arr[i]);
    }
    glGetUniformfvARB(p.ID, glGetUniformLocationARB(p.ID, "uPair"), v);
    EXPECT_EQ(std::vector<float>(v, v + 2), (std::vector<float>{3, 4}));
    glGetUniformfvARB(p.ID, glGetUniformLocationARB(p.ID, "uTriple"), v);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{5, 6, 7}));
    GLint unit = -1;
    glGetUniformivARB(p.ID, glGetUniformLocationARB(p.ID, "uUnit"), &unit);
    EXPECT_EQ(unit, 3);
    glGetUniformfvARB(p.ID, glGetUniformLocationARB(p.ID, "uMatrix"), v);
    EXPECT_EQ(std::vector<float>(v, v + 16), std::vector<float>(m, m + 16)); // not transposed
    EXPECT_EQ(GLErrors(), std::vector<GLenum>{});
    p.DESTROY();
}

// A uniform the program does not have ends the program through MSGBOX, which
// prints the text and exits with 1 in batch mode.
void SetMissing(const char *frag, const char *name)
{
    if (!HaveGL())
        std::exit(3);
    ShaderProgramObject p{};
    p.CREATE("invert.vert", "", frag);
    p.BIND();
    p.SETUNIFORM1F(name, 1.0f);
    std::exit(0); // not reached when the look-up is fatal
}

TEST(ShaderProgramObjectDeathTest, UnknownUniformEndsTheProgram)
{
    MOGL_REQUIRE_GL();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A linked program without the name, and a program whose source was
    // missing: the message says which files and why.
    EXPECT_EXIT(SetMissing("invert.frag", "strength"), ::testing::ExitedWithCode(1),
                "strength location not found in the program of invert.vert and invert.frag");
    EXPECT_EXIT(SetMissing("nothere.frag", "uPower"), ::testing::ExitedWithCode(1),
                "uPower location not found \\(Unable to open nothere.frag\\)");
    EXPECT_EXIT(SetMissing("line3.frag", "a"), ::testing::ExitedWithCode(1),
                "a location not found \\(line3.frag, line 3: ");
}

// What kept a program from being built, naming the file (and the line where
// the compiler gives one), for a host that goes on with its last good
// program; and the text a uniform set on it would end the program with.
TEST(ShaderProgramObject, ProblemNamesTheFileAndTheLine)
{
    MOGL_REQUIRE_GL();
    struct Case {
        const char *vert, *frag;
        std::string problem; // a prefix of PROBLEM()
    } cases[] = {
        {"invert.vert", "invert.frag", ""},
        {"invert.vert", "nothere.frag", "Unable to open nothere.frag"},
        {"invert.vert", "blank.frag", "blank.frag is empty"},
        {"invert.vert", "toolarge.frag", "toolarge.frag is too large (65536 bytes, at most 65535)"},
        {"invert.vert", "broken.frag", "broken.frag, line 1: "},
        {"invert.vert", "line3.frag", "line3.frag, line 3: "},
        {"invert.vert", "nomain.frag", "the program of invert.vert and nomain.frag does not link: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frag);
        size_t mark = LogMark();
        ShaderProgramObject p{};
        EXPECT_TRUE(p.CREATE(c.vert, "", c.frag));
        const std::string problem = p.PROBLEM();
        EXPECT_EQ(c.problem, problem.substr(0, c.problem.size()));
        if (c.problem.empty()) {
            EXPECT_EQ("", problem);
            EXPECT_EQ("", p.UNIFORMPROBLEM("tex")) << "invert.frag has it";
            EXPECT_EQ("nothing location not found in the program of invert.vert and invert.frag",
                      p.UNIFORMPROBLEM("nothing"));
            EXPECT_EQ(std::string::npos, SHADERPROBLEMS().find("invert.frag"));
        } else {
            EXPECT_GT(problem.size(), c.problem.size() - 2) << "something follows the file's name";
            EXPECT_EQ("strength location not found (" + problem + ")", p.UNIFORMPROBLEM("strength"));
            EXPECT_NE(std::string::npos, SHADERPROBLEMS().find(problem));
            // The log has it too, as an error line.
            EXPECT_THAT(LogSince(mark), HasSubstr("[ModernOpenGL - Error] " + problem + "\n"));
        }
        p.DESTROY();
        EXPECT_EQ("", p.PROBLEM());
        if (!problem.empty()) {
            EXPECT_EQ(std::string::npos, SHADERPROBLEMS().find(problem)) << "destroyed programs are forgotten";
        }
        EXPECT_EQ(GLErrors(), std::vector<GLenum>{});
    }
}

// ---- textures --------------------------------------------------------------

TEST(Texture2DObject, CreateMakesAClampedNearestTextureAndLogsIt)
{
    MOGL_REQUIRE_GL();
    struct Case {
        int32_t internal;
        uint32_t format, type;
        bool depth;
        const char *text;
    } cases[] = {
        {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, false, "format=GL_RGBA,type=GL_UNSIGNED_BYTE,depth=false"},
        {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, true,
         "format=GL_DEPTH_COMPONENT,type=5125,depth=true"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        size_t mark = LogMark();
        Texture2DObject t{};
        t.ID = 4242; // whatever it held is forgotten, not deleted
        ASSERT_TRUE(t.CREATE(c.internal, 1280, 720, c.format, c.type, c.depth));
        ASSERT_NE(t.ID, 0u);
        EXPECT_NE(t.ID, 4242u);
        EXPECT_EQ(LogSince(mark), "[ModernOpenGL] " + FILL(' ', LEVEL) + "Texture2DObject.Create id=" +
                                      std::to_string(t.ID) + ",width=1280,height=720," + c.text + "\n");
        glBindTexture(GL_TEXTURE_2D, t.ID);
        GLint w = 0, h = 0, p = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 720);
        const GLenum pnames[] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER};
        const GLint want[] = {GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST, GL_NEAREST};
        for (int i = 0; i < 4; ++i) {
            glGetTexParameteriv(GL_TEXTURE_2D, pnames[i], &p);
            EXPECT_EQ(p, want[i]);
        }
        if (c.depth) {
            glGetTexParameteriv(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, &p);
            EXPECT_EQ(p, GL_INTENSITY);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        const GLuint id = t.ID;
        t.DESTROY();
        EXPECT_EQ(t.ID, 0u);
        EXPECT_FALSE(glIsTexture(id));
    }
    EXPECT_TRUE(GLErrors().empty());
}

TEST(Texture2DObject, ParameterSettersSetTheirParametersAndUnbind)
{
    MOGL_REQUIRE_GL();
    struct Case {
        const char *name;
        void (Texture2DObject::*set)();
        std::vector<std::pair<GLenum, GLint>> want;
    } cases[] = {
        {"linear",
         &Texture2DObject::SETLINEAR,
         {{GL_TEXTURE_MIN_FILTER, GL_LINEAR}, {GL_TEXTURE_MAG_FILTER, GL_LINEAR}}},
        {"nearest",
         &Texture2DObject::SETNEAREST,
         {{GL_TEXTURE_MIN_FILTER, GL_NEAREST}, {GL_TEXTURE_MAG_FILTER, GL_NEAREST}}},
        {"clamp",
         &Texture2DObject::SETCLAMPTOEDGE,
         {{GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE}, {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}}},
        {"shadow",
         &Texture2DObject::SETSHADOW,
         {{GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
          {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
          {GL_TEXTURE_MIN_FILTER, GL_LINEAR},
          {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
          {GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL},
          {GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE},
          {GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Texture2DObject t{};
        ASSERT_TRUE(t.CREATE(GL_DEPTH_COMPONENT24, 4, 4, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, true));
        // Start from values that differ from every expectation.
        glBindTexture(GL_TEXTURE_2D, t.ID);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        c.set == &Texture2DObject::SETNEAREST ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                        c.set == &Texture2DObject::SETNEAREST ? GL_LINEAR : GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        (t.*c.set)();
        EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
        glBindTexture(GL_TEXTURE_2D, t.ID);
        for (const auto &[pname, value] : c.want) {
            GLint got = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, pname, &got);
            EXPECT_EQ(got, value) << std::hex << pname;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        t.DESTROY();
    }
    EXPECT_TRUE(GLErrors().empty());
}

TEST(Texture2DObject, BindSelectsTheUnitAndUnbindReleasesIt)
{
    MOGL_REQUIRE_GL();
    Texture2DObject t{};
    ASSERT_TRUE(t.CREATE(GL_RGBA, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, false));
    t.BIND(GL_TEXTURE2_ARB);
    EXPECT_EQ(t.TEXTURE, static_cast<uint32_t>(GL_TEXTURE2_ARB));
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE2_ARB);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(static_cast<uint32_t>(Integer(GL_TEXTURE_BINDING_2D)), t.ID);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    t.UNBIND();
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE2_ARB);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    t.DESTROY();
}

TEST(Texture2DObject, LoadSharesTheTextureManagersNearestTexture)
{
    MOGL_REQUIRE_GL();
    Texture2DObject a{}, b{};
    ASSERT_TRUE(a.LOAD("envflare.tga", MIPMAP_LINEAR));
    ASSERT_TRUE(b.LOAD("envflare.tga", LINEAR)); // the type makes no difference
    EXPECT_EQ(a.ID, b.ID);
    EXPECT_EQ(static_cast<int32_t>(a.ID), TXMAN_LOAD("envflare.tga", NEAREST));
    EXPECT_NE(static_cast<int32_t>(a.ID), TXMAN_LOAD("envflare.tga", MIPMAP_LINEAR));
    glBindTexture(GL_TEXTURE_2D, a.ID);
    GLint w = 0, minf = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minf);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(minf, GL_NEAREST);
}

// ---- framebuffers and render targets ---------------------------------------

TEST(RenderBufferObject, CreateLogsSamplesTwiceAndDestroyEmpties)
{
    MOGL_REQUIRE_GL();
    size_t mark = LogMark();
    RenderBufferObject r{};
    ASSERT_TRUE(r.CREATE(0, GL_RGBA, 16, 8));
    ASSERT_NE(r.ID, 0u);
    EXPECT_EQ(LogSince(mark), "[ModernOpenGL] " + FILL(' ', LEVEL) + "RenderBufferObject.Create id=" +
                                  std::to_string(r.ID) + ",samples=0,format=GL_RGBA,width=16,height=8,samples=0\n");
    const GLuint id = r.ID;
    r.DESTROY();
    EXPECT_EQ(r.ID, 0u);
    EXPECT_FALSE(glIsRenderbufferEXT(id));
}

TEST(FrameBufferObject, BindClearsTheTargetAndSetsItsViewportUnbindRestores)
{
    MOGL_REQUIRE_GL();
    FrameBufferObject fbo{};
    RenderTargetObject rt{};
    ASSERT_TRUE(fbo.CREATE(1280, 720, 0));
    ASSERT_TRUE(rt.CREATE(1280, 720));
    WriteColor(rt.COLOR, 1280, 720, Pattern(1280, 720));
    glViewport(3, 4, 50, 40);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);

    fbo.BIND(rt);
    EXPECT_EQ(static_cast<uint32_t>(Integer(GL_FRAMEBUFFER_BINDING_EXT)), fbo.FRAMEBUFFERID);
    EXPECT_EQ(Viewport(), (std::vector<GLint>{0, 0, 1280, 720}));
    fbo.UNBIND(rt);
    EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    EXPECT_EQ(Viewport(), (std::vector<GLint>{3, 4, 50, 40}));

    EXPECT_EQ(ReadColor(rt.COLOR, 1280, 720), Solid(1280, 720, 51, 102, 153, 255));
    glClearColor(0, 0, 0, 0);
    glViewport(0, 0, WINW, WINH);
    rt.DESTROY();
    fbo.DESTROY();
    EXPECT_EQ(fbo.FRAMEBUFFERID, 0u);
    EXPECT_EQ(fbo.COLORBUFFER.ID, 0u);
    EXPECT_EQ(fbo.DEPTHBUFFER.ID, 0u);
    EXPECT_EQ(rt.COLOR.ID, 0u);
    EXPECT_EQ(rt.DEPTH.ID, 0u);
    EXPECT_TRUE(GLErrors().empty());
}

// Draws a green quad over the right half at depth 0.5 (depth test on) into
// a 32x32 target cleared to black and depth 1; returns its colour.
std::vector<uint8_t> GreenRightHalf(FrameBufferObject &fbo, RenderTargetObject &rt)
{
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    EFFECTSTART();
    glDisable(GL_TEXTURE_2D);
    fbo.BIND(rt);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glColor3f(0, 1, 0);
    glBegin(GL_QUADS);
    glVertex3f(0, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(1, 1, 0);
    glVertex3f(0, 1, 0);
    glEnd();
    glDisable(GL_DEPTH_TEST);
    fbo.UNBIND(rt);
    glColor3f(1, 1, 1);
    glClearColor(0, 0, 0, 0);
    return ReadColor(rt.COLOR, 32, 32);
}

bool GreenOnTheRightOnly(const std::vector<uint8_t> &px)
{
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t *p = &px[static_cast<size_t>((y * 32 + x) * 4)];
            if (p[0] != 0 || p[1] != (x >= 16 ? 255 : 0) || p[2] != 0)
                return false;
        }
    return true;
}

// The depth texture of a 32x32 target, row by row.
std::vector<float> DepthOf(const RenderTargetObject &rt)
{
    std::vector<float> depth(32 * 32);
    glBindTexture(GL_TEXTURE_2D, rt.DEPTH.ID);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return depth;
}

// Draws a green rectangle over the right half at depth 0.5 into a 32x32
// target (cleared to black, depth 1) and checks colour and depth afterwards;
// with samples the picture goes through the resolve step.
TEST(FrameBufferObject, PictureAndDepthReachTheTargetWithAndWithoutMultisampling)
{
    MOGL_REQUIRE_GL();
    for (int16_t samples : {int16_t(0), int16_t(4)}) {
        SCOPED_TRACE(samples);
        size_t mark = LogMark();
        FrameBufferObject fbo{};
        RenderTargetObject rt{};
        ASSERT_TRUE(fbo.CREATE(32, 32, samples));
        EXPECT_EQ(fbo.SAMPLES, samples);
        EXPECT_EQ(fbo.RESOLVEFRAMEBUFFERID != 0, samples > 0);
        EXPECT_EQ(fbo.RESOLVECOLORBUFFER.ID != 0, samples > 0);
        const std::string log = LogSince(mark);
        EXPECT_THAT(log, HasSubstr("FrameBufferObject.Create id=" + std::to_string(fbo.FRAMEBUFFERID) + "\n"));
        EXPECT_THAT(log, HasSubstr("  RenderBufferObject.Create id=" + std::to_string(fbo.COLORBUFFER.ID) +
                                   ",samples=" + std::to_string(samples)));
        ASSERT_TRUE(rt.CREATE(32, 32));

        const std::vector<uint8_t> px = GreenRightHalf(fbo, rt);
        EXPECT_TRUE(GLErrors().empty());
        const std::vector<float> depth = DepthOf(rt);
        for (int y : {0, 15, 31})
            for (int x : {0, 10, 22, 31}) {
                const uint8_t *p = &px[static_cast<size_t>((y * 32 + x) * 4)];
                const bool right = x >= 16;
                EXPECT_EQ(p[0], 0) << x << "," << y;
                EXPECT_EQ(p[1], right ? 255 : 0) << x << "," << y;
                EXPECT_NEAR(depth[static_cast<size_t>(y * 32 + x)], right ? 0.5f : 1.0f, 1e-3) << x << "," << y;
            }
        rt.DESTROY();
        fbo.DESTROY();
        EXPECT_EQ(fbo.RESOLVEFRAMEBUFFERID, 0u);
        EXPECT_EQ(fbo.RESOLVECOLORBUFFER.ID, 0u);
    }
    glClearColor(0, 0, 0, 0);
    EXPECT_TRUE(GLErrors().empty());
}

TEST(FrameBufferObject, OneFramebufferServesTargetsOfOtherSizes)
{
    MOGL_REQUIRE_GL();
    FrameBufferObject fbo{};
    RenderTargetObject small{}, big{};
    ASSERT_TRUE(fbo.CREATE(64, 64, 0));
    ASSERT_TRUE(small.CREATE(16, 8));
    ASSERT_TRUE(big.CREATE(100, 50));
    const float colors[2][3] = {{1, 0, 0}, {0, 0, 1}};
    RenderTargetObject *targets[2] = {&small, &big};
    glClearColor(0, 0, 0, 1);
    for (int i = 0; i < 2; ++i) {
        fbo.BIND(*targets[i]);
        EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), static_cast<GLint>(fbo.FRAMEBUFFERID));
        EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
        glClearColor(colors[i][0], colors[i][1], colors[i][2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        fbo.UNBIND(*targets[i]);
    }
    glClearColor(0, 0, 0, 0);
    EXPECT_EQ(ReadColor(small.COLOR, 16, 8), Solid(16, 8, 255, 0, 0));
    EXPECT_EQ(ReadColor(big.COLOR, 100, 50), Solid(100, 50, 0, 0, 255));
    small.DESTROY();
    big.DESTROY();
    fbo.DESTROY();
    EXPECT_TRUE(GLErrors().empty());
}

// A host that draws its frames off-screen names that framebuffer the screen:
// the passes end there, not in the window's.
TEST(FrameBufferObject, UnbindReturnsToTheScreensFramebuffer)
{
    MOGL_REQUIRE_GL();
    FrameBufferObject screen{}, fbo{};
    RenderTargetObject rt{};
    ASSERT_TRUE(screen.CREATE(32, 16, 0));
    ASSERT_TRUE(fbo.CREATE(32, 16, 0));
    ASSERT_TRUE(rt.CREATE(8, 8));
    EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), 0) << "CREATE ends in the window's framebuffer by default";
    SCREENFRAMEBUFFER = screen.FRAMEBUFFERID;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, SCREENFRAMEBUFFER);
    glViewport(0, 0, 32, 16);
    fbo.BIND(rt);
    EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), static_cast<GLint>(fbo.FRAMEBUFFERID));
    fbo.UNBIND(rt);
    EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), static_cast<GLint>(screen.FRAMEBUFFERID));
    // What is drawn after UNBIND lands in the screen's framebuffer.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> px(32 * 16 * 4);
    glReadPixels(0, 0, 32, 16, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    EXPECT_EQ(px, Solid(32, 16, 0, 255, 0));
    // The creation and release of another framebuffer end there as well.
    FrameBufferObject third{};
    ASSERT_TRUE(third.CREATE(4, 4, 0));
    EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), static_cast<GLint>(screen.FRAMEBUFFERID));
    third.RELEASEBUFFERS();
    EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), static_cast<GLint>(screen.FRAMEBUFFERID));
    third.DESTROY();
    EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), static_cast<GLint>(screen.FRAMEBUFFERID));
    SCREENFRAMEBUFFER = 0;
    glClearColor(0, 0, 0, 0);
    rt.DESTROY();
    fbo.DESTROY();
    screen.DESTROY();
    EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    EXPECT_TRUE(GLErrors().empty());
}

TEST(FrameBufferObject, IncompleteFramebufferFailsWithItsErrorLine)
{
    MOGL_REQUIRE_GL();
    const int16_t before = LEVEL;
    size_t mark = LogMark();
    FrameBufferObject fbo{};
    EXPECT_FALSE(fbo.CREATE(0, 0, 0)); // zero-sized attachments are incomplete
    EXPECT_THAT(LogSince(mark), HasSubstr("[ModernOpenGL - Error] " + FILL(' ', before + 2) + "FBO Create Error!\n"));
    EXPECT_EQ(LEVEL, before);
    EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    fbo.DESTROY();
    GLErrors();
}

// Without multisampling the framebuffer's own renderbuffers can go: targets
// (with or without depth) are drawn as before. With samples they are the
// drawing surface and stay.
TEST(FrameBufferObject, ReleasedBuffersLeaveTargetsDrawable)
{
    MOGL_REQUIRE_GL();
    for (int16_t samples : {int16_t(0), int16_t(4)}) {
        SCOPED_TRACE(samples);
        FrameBufferObject fbo{};
        RenderTargetObject rt{};
        ASSERT_TRUE(fbo.CREATE(32, 32, samples));
        ASSERT_TRUE(rt.CREATE(32, 32));
        const GLuint color = fbo.COLORBUFFER.ID, depth = fbo.DEPTHBUFFER.ID;
        fbo.RELEASEBUFFERS();
        if (samples == 0) {
            EXPECT_EQ(fbo.COLORBUFFER.ID, 0u);
            EXPECT_EQ(fbo.DEPTHBUFFER.ID, 0u);
            EXPECT_FALSE(glIsRenderbufferEXT(color));
            EXPECT_FALSE(glIsRenderbufferEXT(depth));
        } else {
            EXPECT_EQ(fbo.COLORBUFFER.ID, color);
            EXPECT_EQ(fbo.DEPTHBUFFER.ID, depth);
        }
        EXPECT_EQ(Integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
        EXPECT_TRUE(GreenOnTheRightOnly(GreenRightHalf(fbo, rt)));
        const std::vector<float> z = DepthOf(rt);
        EXPECT_NEAR(z[16 * 32 + 24], 0.5f, 1e-3);
        EXPECT_NEAR(z[16 * 32 + 8], 1.0f, 1e-3);
        rt.DESTROY();
        fbo.DESTROY();
    }
    EXPECT_TRUE(GLErrors().empty());
}

// A colour-only target: no depth texture is made, the framebuffer is
// complete with it and a depth-tested drawing still lands (no depth buffer
// means every fragment passes).
TEST(RenderTargetObject, ColourOnlyTargetHasNoDepthAndTakesPictures)
{
    MOGL_REQUIRE_GL();
    const int16_t before = LEVEL;
    size_t mark = LogMark();
    RenderTargetObject rt{};
    rt.DEPTH.ID = 99; // whatever it held: a colour-only target has none
    ASSERT_TRUE(rt.CREATE(32, 32, false));
    EXPECT_EQ(rt.DEPTH.ID, 0u);
    EXPECT_NE(rt.COLOR.ID, 0u);
    const std::string pad = FILL(' ', before);
    EXPECT_EQ(LogSince(mark), "[ModernOpenGL] " + pad +
                                  "RenderTargetObject.Create\n"
                                  "[ModernOpenGL] " +
                                  pad + "  Texture2DObject.Create id=" + std::to_string(rt.COLOR.ID) +
                                  ",width=32,height=32,format=GL_RGBA,type=GL_UNSIGNED_BYTE,depth=false\n");
    FrameBufferObject fbo{};
    ASSERT_TRUE(fbo.CREATE(32, 32, 0));
    fbo.RELEASEBUFFERS();
    fbo.BIND(rt);
    EXPECT_EQ(glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
    fbo.UNBIND(rt);
    EXPECT_TRUE(GreenOnTheRightOnly(GreenRightHalf(fbo, rt)));
    rt.DESTROY();
    fbo.DESTROY();
    EXPECT_TRUE(GLErrors().empty());
}

TEST(RenderTargetObject, CreateLogsIndentedTexturesAndBindSetsTheViewport)
{
    MOGL_REQUIRE_GL();
    const int16_t before = LEVEL;
    size_t mark = LogMark();
    RenderTargetObject rt{};
    ASSERT_TRUE(rt.CREATE(40, 30));
    EXPECT_EQ(LEVEL, before);
    EXPECT_EQ(rt.WIDTH, 40);
    EXPECT_EQ(rt.HEIGHT, 30);
    const std::string pad = FILL(' ', before);
    EXPECT_EQ(LogSince(mark), "[ModernOpenGL] " + pad +
                                  "RenderTargetObject.Create\n"
                                  "[ModernOpenGL] " +
                                  pad + "  Texture2DObject.Create id=" + std::to_string(rt.COLOR.ID) +
                                  ",width=40,height=30,format=GL_RGBA,type=GL_UNSIGNED_BYTE,depth=false\n"
                                  "[ModernOpenGL] " +
                                  pad + "  Texture2DObject.Create id=" + std::to_string(rt.DEPTH.ID) +
                                  ",width=40,height=30,format=GL_DEPTH_COMPONENT,type=5125,depth=true\n");
    glViewport(1, 2, 3, 4);
    rt.BIND();
    EXPECT_EQ(Viewport(), (std::vector<GLint>{0, 0, 40, 30}));
    rt.UNBIND();
    EXPECT_EQ(Viewport(), (std::vector<GLint>{1, 2, 3, 4}));
    glViewport(0, 0, WINW, WINH);
    rt.DESTROY();
    EXPECT_EQ(rt.COLOR.ID, 0u);
    EXPECT_EQ(rt.DEPTH.ID, 0u);
}

// ---- drawing helpers -------------------------------------------------------

TEST(EffectPass, EffectStartSetsTheCommonState)
{
    MOGL_REQUIRE_GL();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 10, 0, 10, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 2, 3);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glColor3f(0.1f, 0.2f, 0.3f);
    EFFECTSTART();
    EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_TEXTURE);
    const GLenum matrices[] = {GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX, GL_TEXTURE_MATRIX};
    for (GLenum m : matrices) {
        float v[16];
        glGetFloatv(m, v);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(v[i], i % 5 == 0 ? 1.0f : 0.0f) << m << " " << i;
    }
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_EQ(std::vector<float>(c, c + 3), (std::vector<float>{1, 1, 1}));
    glDisable(GL_TEXTURE_2D);
}

// The textured quad copies a texture of the target's size pixel for pixel,
// upright; the minimal quad covers the whole viewport.
TEST(EffectPass, FullScreenQuadsCoverTheViewportExactly)
{
    MOGL_REQUIRE_GL();
    FrameBufferObject fbo{};
    RenderTargetObject src{}, dst{};
    ASSERT_TRUE(fbo.CREATE(24, 16, 0));
    ASSERT_TRUE(src.CREATE(24, 16));
    ASSERT_TRUE(dst.CREATE(24, 16));
    const std::vector<uint8_t> pic = Pattern(24, 16);
    WriteColor(src.COLOR, 24, 16, pic);
    EFFECTSTART();
    fbo.BIND(dst);
    src.COLOR.BIND(GL_TEXTURE0_ARB);
    RENDERFULLSCREENQUAD();
    src.COLOR.UNBIND();
    fbo.UNBIND(dst);
    EXPECT_EQ(ReadColor(dst.COLOR, 24, 16), pic);

    glClearColor(0, 0, 0, 1);
    fbo.BIND(dst);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1, 0, 1);
    RENDERFULLSCREENQUADMINIMAL();
    glColor3f(1, 1, 1);
    fbo.UNBIND(dst);
    glClearColor(0, 0, 0, 0);
    EXPECT_EQ(ReadColor(dst.COLOR, 24, 16), Solid(24, 16, 255, 0, 255));
    src.DESTROY();
    dst.DESTROY();
    fbo.DESTROY();
}

TEST(Texture2DObject, RenderPreviewsInTheMiddleQuarterWithItsBlendMode)
{
    MOGL_REQUIRE_GL();
    FrameBufferObject fbo{};
    RenderTargetObject dst{};
    Texture2DObject tex{};
    ASSERT_TRUE(fbo.CREATE(16, 16, 0));
    ASSERT_TRUE(dst.CREATE(16, 16));
    ASSERT_TRUE(tex.CREATE(GL_RGBA, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, false));
    WriteColor(tex, 4, 4, Solid(4, 4, 100, 0, 0));
    struct Case {
        int16_t mode;
        uint8_t centreRed;
    } cases[] = {{0, 100}, {4, 150}}; // copy; additive over the grey background
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        EFFECTSTART();
        glClearColor(50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1);
        fbo.BIND(dst);
        tex.RENDER(GL_TEXTURE0_ARB, c.mode);
        EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_PROJECTION);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        fbo.UNBIND(dst);
        std::vector<uint8_t> px = ReadColor(dst.COLOR, 16, 16);
        EXPECT_NEAR(px[(8 * 16 + 8) * 4], c.centreRed, 1);
        EXPECT_EQ(px[(1 * 16 + 1) * 4], 50); // outside the middle quarter
        EXPECT_EQ(px[(3 * 16 + 13) * 4], 50);
    }
    glClearColor(0, 0, 0, 0);
    tex.DESTROY();
    dst.DESTROY();
    fbo.DESTROY();
    EXPECT_TRUE(GLErrors().empty());
}

} // namespace
