// The shared fixture of the ModernOpenGL tests (see mogl_fixture.h).
#include "mogl_fixture.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TL.h"
#include "WM.h"
#include "txman.h"
#include "XvfbSession.h"

namespace mogltest {
namespace {

struct State {
    qvtest::GLTestWindow window;
    bool ok = false;
    std::string error;
    std::string logPath;
    std::string dataDir;
};

State &S()
{
    static State *s = new State; // lives until exit: GL objects outlive tests
    return *s;
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// An uncompressed 32-bit TGA, bottom row first.
std::string Tga(int w, int h)
{
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = static_cast<char>(w & 255);
    t[13] = static_cast<char>(w >> 8);
    t[14] = static_cast<char>(h & 255);
    t[15] = static_cast<char>(h >> 8);
    t[16] = 32;
    t[17] = 8;
    for (int i = 0; i < w * h; ++i) {
        t += static_cast<char>(40 + i);  // blue
        t += static_cast<char>(200);     // green
        t += static_cast<char>(255 - i); // red
        t += static_cast<char>(255);     // alpha
    }
    return t;
}

void WritePng(const std::string &path, int w, int h)
{
    std::vector<uint8_t> px(static_cast<size_t>(w * h * 3));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint8_t>((i * 97 + 13) & 255);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(w);
    img.height = static_cast<png_uint_32>(h);
    img.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr);
}

// A valid fragment shader padded with a comment to exactly SIZE bytes.
std::string PaddedShader(size_t size)
{
    const std::string body = "void main() { gl_FragColor = vec4(1.0); }\n";
    std::string s = "// padding ";
    const size_t pad = size - s.size() - 1 - body.size();
    s += std::string(pad, 'x');
    s += "\n";
    s += body;
    return s;
}

class Env : public ::testing::Environment {
public:
    void SetUp() override
    {
        State &s = S();
        char tmpl[] = "/tmp/mogltest.XXXXXX";
        if (!mkdtemp(tmpl)) {
            s.error = "no temporary directory";
            return;
        }
        s.dataDir = tmpl;
        s.logPath = s.dataDir + "/test.log";

        // MSGBOX must print and exit instead of waiting for a person.
        SYS_CfgAdd("-batch");
        SYS_DbgLogFile(s.logPath.c_str());
        SYS_DbgSetFlag(DBG_ON);

        WriteFile(s.dataDir + "/envflare.tga", Tga(8, 8));
        WritePng(s.dataDir + "/noise.png", 4, 4);
        WriteFile(s.dataDir + "/broken.frag", "void main() { gl_FragColor = vec4(1.0) + undefinedThing; }\n");
        // Shaders broken in the other ways a show maker's files are: blanks
        // only, an error on a later line, no main (compiles, does not link).
        WriteFile(s.dataDir + "/blank.frag", " \n\t\n");
        WriteFile(s.dataDir + "/line3.frag", "uniform float a;\n\nvoid main() { gl_FragColor = vec4(a) }\n");
        WriteFile(s.dataDir + "/nomain.frag", "uniform float a;\nvec4 colour() { return vec4(a); }\n");
        // A program with one uniform of every kind the setters send.
        WriteFile(s.dataDir + "/probe.vert", "uniform mat4 uMatrix;\n"
                                             "void main() { gl_Position = uMatrix * gl_Vertex; }\n");
        WriteFile(s.dataDir + "/probe.frag", "uniform sampler2D uUnit;\n"
                                             "uniform float uScalar;\n"
                                             "uniform float uArray[3];\n"
                                             "uniform vec2 uPair;\n"
                                             "uniform vec3 uTriple;\n"
                                             "void main() { gl_FragColor = texture2D(uUnit, uPair) * uScalar\n"
                                             "  + vec4(uTriple, uArray[0] + uArray[1] + uArray[2]); }\n");
        // A pass-through geometry stage that declares its own layout.
        WriteFile(s.dataDir + "/pass.vert", "#version 150 compatibility\nvoid main() { gl_Position = gl_Vertex; }\n");
        WriteFile(s.dataDir + "/pass.geom",
                  "#version 150 compatibility\n"
                  "layout(triangles) in;\n"
                  "layout(triangle_strip, max_vertices = 3) out;\n"
                  "void main() {\n"
                  "  for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); }\n"
                  "  EndPrimitive();\n"
                  "}\n");
        WriteFile(s.dataDir + "/pass.frag", "#version 150 compatibility\nvoid main() { gl_FragColor = vec4(1.0); }\n");
        WriteFile(s.dataDir + "/fits.frag", PaddedShader(MAXSHADERSOURCE));
        WriteFile(s.dataDir + "/toolarge.frag", PaddedShader(MAXSHADERSOURCE + 1));
        if (SYS_FilePackOpen(s.dataDir.c_str()) != 0 || SYS_FilePackOpen(QV_SOURCE_DIR "/content/shaders") != 0) {
            s.error = "cannot map the test directories";
            return;
        }

        if (!s.window.open(WINW, WINH, "ModernOpenGLTests")) {
            s.error = s.window.error();
            return;
        }
        GLint maxTex = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
        GLTEXTUREMAXSIZE = maxTex;
        txInit(nullptr);
        TXMAN_INIT();
        glViewport(0, 0, WINW, WINH);
        s.ok = true;
    }
};

} // namespace

static ::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new Env);

bool HaveGL()
{
    return S().ok;
}
std::string GLError()
{
    return S().error;
}
const std::string &DataDir()
{
    return S().dataDir;
}

std::string LogText()
{
    std::ifstream f(S().logPath, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

size_t LogMark()
{
    return LogText().size();
}

std::string LogSince(size_t mark)
{
    std::string all = LogText();
    return mark < all.size() ? all.substr(mark) : std::string();
}

std::vector<uint8_t> ReadColor(const Texture2DObject &tex, int w, int h)
{
    std::vector<uint8_t> px(static_cast<size_t>(w * h * 4));
    glBindTexture(GL_TEXTURE_2D, tex.ID);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

void WriteColor(const Texture2DObject &tex, int w, int h, const std::vector<uint8_t> &rgba)
{
    glBindTexture(GL_TEXTURE_2D, tex.ID);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

std::vector<uint8_t> ReadWindow()
{
    std::vector<uint8_t> px(static_cast<size_t>(WINW * WINH * 4));
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WINW, WINH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

std::vector<uint8_t> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> px;
    px.reserve(static_cast<size_t>(w * h * 4));
    for (int i = 0; i < w * h; ++i)
        px.insert(px.end(), {r, g, b, a});
    return px;
}

std::vector<uint8_t> Pattern(int w, int h)
{
    std::vector<uint8_t> px;
    px.reserve(static_cast<size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.insert(px.end(), {static_cast<uint8_t>(x * 255 / (w - 1)), static_cast<uint8_t>(y * 255 / (h - 1)),
                                 static_cast<uint8_t>(((x / 4 + y / 4) & 1) ? 220 : 30), 255});
    return px;
}

float UniformF(uint32_t program, const char *name)
{
    float v[16] = {};
    GLint loc = glGetUniformLocationARB(program, name);
    if (loc < 0) {
        ADD_FAILURE() << "no uniform " << name;
        return -12345.0f;
    }
    glGetUniformfvARB(program, loc, v);
    return v[0];
}

std::vector<GLenum> GLErrors()
{
    std::vector<GLenum> errs;
    for (GLenum e = glGetError(); e != GL_NO_ERROR && errs.size() < 16; e = glGetError())
        errs.push_back(e);
    return errs;
}

} // namespace mogltest
