// GL resource objects of the post-processing layer: shader programs read from
// the file layer, 2D textures, render buffers, framebuffer objects with an
// optional multisample resolve, render targets, the full-screen quads, the
// common state of an effect pass and the indented "[ModernOpenGL] " log.
//
// Depends on: Base (file layer, tracked memory, LOG), WM (GL table, MSGBOX),
// txman (TXMAN_LOAD for textures loaded by name).
#include "ModernOpenGL.h"
#include "ModernOpenGL_local.h"

#include <cctype>
#include <cstring>
#include <map>
#include <regex>

int16_t modernopengl_internal::LEVEL = 0;
int32_t GEOMETRYINPUTTYPE = -1;
int32_t GEOMETRYOUTPUTTYPE = -1;
int32_t GEOMETRYVERTICESOUT = -1;

// ---- log -------------------------------------------------------------------

void MLOGINFO(const std::string &s)
{
    LOG("[ModernOpenGL] " + FILL(' ', LEVEL) + s);
}

void MLOGERROR(const std::string &s)
{
    LOG("[ModernOpenGL - Error] " + FILL(' ', LEVEL) + s);
}

void MLOGLEVELINC()
{
    LEVEL = static_cast<int16_t>(LEVEL + 2);
}

void MLOGLEVELDEC()
{
    LEVEL = static_cast<int16_t>(LEVEL - 2);
}

std::string FILL(char c, int16_t n)
{
    return n > 0 ? std::string(static_cast<size_t>(n), c) : std::string();
}

std::string MINTTOSTR(int16_t v)
{
    return std::to_string(static_cast<int>(v));
}

std::string MCONSTTOSTR(int16_t v)
{
    switch (static_cast<uint16_t>(v)) {
        case 0x1401: return "GL_UNSIGNED_BYTE";
        case 0x1406: return "GL_FLOAT";
        case 0x1908: return "GL_RGBA";
        case 0x8058: return "GL_RGBA8";
        case 0x1902: return "GL_DEPTH_COMPONENT";
        case 0x81A6: return "GL_DEPTH_COMPONENT24";
        default: return MINTTOSTR(v);
    }
}

std::string MBOOLTOSTR(bool b)
{
    return b ? "true" : "false";
}

// ---- shader programs -------------------------------------------------------

namespace {

constexpr int INFOLOGSIZE = 4096;

// One fixed buffer per shader stage: the three sources are read before any is
// compiled, and the buffers are reused by every program (single GL thread).
char g_source[3][MAXSHADERSOURCE + 1];

// What the module knows of each program LOADSHADER made, by program handle:
// the files it came from and, when it did not compile or link, what was
// wrong, naming the file (and the line, where the compiler gives one).
struct ProgramNote {
    std::string files;
    std::string problem;
};
std::map<uint32_t, ProgramNote> g_programs;

// Reads NAME whole into BUF and terminates it. False (with its log line and
// PROBLEM) when the file cannot be opened, does not fit, or holds nothing but
// blanks; a source that does not fit the buffer is refused rather than cut,
// since a cut program would not compile into what its author wrote.
bool ReadSource(const std::string &name, char *buf, std::string &problem)
{
    // Asked first, so that a missing source is this program's problem and
    // not a "File not found" for the file layer's error callback.
    SYS_File_t *f = SYS_FileExist(name.c_str()) == 0 ? SYS_FileOpen(name.c_str(), FILE_R) : nullptr;
    if (!f) {
        LOG("unable to open " + name);
        problem = "Unable to open " + name;
        return false;
    }
    int size = SYS_FileSize(name.c_str());
    if (size > MAXSHADERSOURCE) {
        SYS_FileClose(f);
        LOG("shader source too large: " + name);
        problem = name + " is too large (" + std::to_string(size) + " bytes, at most " +
                  std::to_string(MAXSHADERSOURCE) + ")";
        return false;
    }
    int got = size > 0 ? SYS_FileRead(f, buf, size) : 0;
    SYS_FileClose(f);
    buf[got > 0 ? got : 0] = 0;
    if (buf[strspn(buf, " \t\r\n")] == 0) {
        LOG("shader source is empty: " + name);
        problem = name + " is empty";
        return false;
    }
    return true;
}

// The first line of an info log that reports an error (else its first
// line), trimmed.
std::string FirstError(const std::string &log)
{
    std::string first;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? log.size() : end + 1;
        size_t b = line.find_first_not_of(" \t\r"), e = line.find_last_not_of(" \t\r");
        if (b == std::string::npos)
            continue;
        line = line.substr(b, e - b + 1);
        if (first.empty())
            first = line;
        std::string lower = line;
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("error") != std::string::npos)
            return line;
    }
    return first;
}

// "NAME, line N: message" from a compiler's info log, which gives the line in
// one of the forms the drivers use: "0:12(5): error: ..." (Mesa), "0(12) :
// error ..." (NVIDIA), "ERROR: 0:12: ..." (others). Without a line number:
// "NAME: message".
std::string CompileProblem(const std::string &name, const std::string &log)
{
    static const std::regex forms[] = {
        std::regex(R"(^\d+:(\d+)\(\d+\):\s*(.*)$)"),
        std::regex(R"(^\d+\((\d+)\)\s*:\s*(.*)$)"),
        std::regex(R"(^(?:ERROR|WARNING):\s*\d+:(\d+):\s*(.*)$)"),
    };
    const std::string line = FirstError(log);
    if (line.empty())
        return name + " does not compile (the compiler says nothing more)";
    std::smatch m;
    for (const std::regex &form : forms)
        if (std::regex_match(line, m, form))
            return name + ", line " + m[1].str() + ": " + m[2].str();
    return name + ": " + line;
}

// Logs the failure line, the info-log length and the log itself (cut to 255
// characters) of OBJ; returns the whole log.
std::string LogFailure(uint32_t obj, const char *what, char *infolog)
{
    GLsizei len = 0;
    infolog[0] = 0;
    glGetInfoLogARB(obj, INFOLOGSIZE, &len, infolog);
    infolog[INFOLOGSIZE - 1] = 0;
    LOG(what);
    LOG("   - log len: " + std::to_string(len));
    if (len > 0)
        LOG(std::string(infolog).substr(0, 255));
    else
        LOG("   - error log is empty");
    return len > 0 ? std::string(infolog) : std::string();
}

bool Compile(uint32_t shader, const std::string &name, const char *source, const char *failure, char *infolog,
             std::string &problem)
{
    const GLcharARB *text = source;
    glShaderSourceARB(shader, 1, &text, nullptr);
    glCompileShaderARB(shader);
    GLint ok = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    if (!ok) {
        problem = CompileProblem(name, LogFailure(shader, failure, infolog));
        return false;
    }
    return true;
}

bool LoadShaderBody(uint32_t VS, uint32_t GS, uint32_t PS, uint32_t PRG, const std::string &VERTEX,
                    const std::string &GEOMETRY, const std::string &PIXEL, const std::string &files, char *infolog,
                    std::string &problem)
{
    const bool geometry = !GEOMETRY.empty();
    if (!ReadSource(PIXEL, g_source[2], problem))
        return false;
    if (geometry && !ReadSource(GEOMETRY, g_source[1], problem))
        return false;
    if (!ReadSource(VERTEX, g_source[0], problem))
        return false;

    if (!Compile(VS, VERTEX, g_source[0], " - unable to compile vertex shader.", infolog, problem))
        return false;
    if (geometry && !Compile(GS, GEOMETRY, g_source[1], " - unable to compile geometry shader.", infolog, problem))
        return false;
    if (!Compile(PS, PIXEL, g_source[2], " - unable to compile pixel shader.", infolog, problem))
        return false;

    glAttachObjectARB(PRG, VS);
    if (geometry)
        glAttachObjectARB(PRG, GS);
    glAttachObjectARB(PRG, PS);

    if (geometry) {
        GLint maxOut = 0;
        glGetIntegerv(GL_MAX_GEOMETRY_OUTPUT_VERTICES_EXT, &maxOut);
        if (GEOMETRYVERTICESOUT > maxOut)
            GEOMETRYVERTICESOUT = maxOut;
        // A parameter still at -1 was never chosen: GL would reject it with an
        // error (fatal at the end of the show's frame), and a shader written
        // with its own layout declarations does not need it. Drivers without
        // the program-parameter entry point get none.
        if (glProgramParameteriARB) {
            if (GEOMETRYINPUTTYPE >= 0)
                glProgramParameteriARB(PRG, GL_GEOMETRY_INPUT_TYPE_EXT, GEOMETRYINPUTTYPE);
            if (GEOMETRYOUTPUTTYPE >= 0)
                glProgramParameteriARB(PRG, GL_GEOMETRY_OUTPUT_TYPE_EXT, GEOMETRYOUTPUTTYPE);
            if (GEOMETRYVERTICESOUT >= 0)
                glProgramParameteriARB(PRG, GL_GEOMETRY_VERTICES_OUT_EXT, GEOMETRYVERTICESOUT);
        }
    }

    glLinkProgramARB(PRG);
    GLint linked = 0;
    glGetObjectParameterivARB(PRG, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (!linked) {
        const std::string first = FirstError(LogFailure(PRG, " - unable to link shader program.", infolog));
        problem = "the program of " + files + " does not link" + (first.empty() ? std::string() : ": " + first);
        return false;
    }
    return true;
}

} // namespace

bool LOADSHADER(uint32_t &VERTEXSHADER, uint32_t &GEOMETRYSHADER, uint32_t &PIXELSHADER, uint32_t &SHADERPROGRAM,
                const std::string &VERTEX, const std::string &GEOMETRY, const std::string &PIXEL)
{
    char *infolog = static_cast<char *>(SYS_MEMGET(INFOLOGSIZE, "pchar"));
    LOG(" - loading " + VERTEX + " and " + GEOMETRY + " and " + PIXEL + " shader.");

    SHADERPROGRAM = glCreateProgramObjectARB();
    VERTEXSHADER = glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    if (!GEOMETRY.empty())
        GEOMETRYSHADER = glCreateShaderObjectARB(GL_GEOMETRY_SHADER_EXT);
    PIXELSHADER = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);

    ProgramNote note;
    note.files = VERTEX + (GEOMETRY.empty() ? std::string() : ", " + GEOMETRY) + " and " + PIXEL;
    bool result = false;
    if (infolog)
        result = LoadShaderBody(VERTEXSHADER, GEOMETRYSHADER, PIXELSHADER, SHADERPROGRAM, VERTEX, GEOMETRY, PIXEL,
                                note.files, infolog, note.problem);
    else
        note.problem = "not enough memory to build the program of " + note.files;
    if (infolog)
        SYS_MEMFREE(infolog);
    if (!result)
        MLOGERROR(note.problem);
    if (SHADERPROGRAM != 0)
        g_programs[SHADERPROGRAM] = note;
    return result;
}

bool ShaderProgramObject::CREATE(const std::string &VERTEXFILENAME, const std::string &GEOMETRYFILENAME,
                                 const std::string &FRAGMENTFILENAME)
{
    DESTROY();
    LOADSHADER(VS, GS, FS, ID, VERTEXFILENAME, GEOMETRYFILENAME, FRAGMENTFILENAME);
    if (VS != 0 && FS != 0 && ID != 0)
        return true;
    DESTROY();
    return false;
}

std::string ShaderProgramObject::PROBLEM() const
{
    auto it = g_programs.find(ID);
    return ID != 0 && it != g_programs.end() ? it->second.problem : std::string();
}

std::string ShaderProgramObject::UNIFORMPROBLEM(const char *NAME) const
{
    // Only a linked program is asked: GL answers a look-up in any other with
    // an error of its own.
    GLint linked = 0;
    if (ID != 0)
        glGetObjectParameterivARB(ID, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (linked && glGetUniformLocationARB(ID, NAME) >= 0)
        return std::string();
    std::string text = std::string(NAME) + " location not found";
    auto it = ID != 0 ? g_programs.find(ID) : g_programs.end();
    if (it == g_programs.end())
        return text;
    if (!it->second.problem.empty())
        return text + " (" + it->second.problem + ")";
    return text + " in the program of " + it->second.files;
}

std::string SHADERPROBLEMS()
{
    std::string all;
    for (const auto &[id, note] : g_programs)
        if (!note.problem.empty())
            all += (all.empty() ? "" : "; ") + note.problem;
    return all;
}

void ShaderProgramObject::DELETESHADEROBJECT(uint32_t &SHADEROBJECT)
{
    if (SHADEROBJECT == 0)
        return;
    // A shader whose program never got as far as attaching it (missing source,
    // compile error) must not be detached: GL would report an invalid
    // operation, which the show treats as fatal at the end of the frame.
    GLhandleARB attached[3] = {};
    GLsizei count = 0;
    if (ID != 0)
        glGetAttachedObjectsARB(ID, 3, &count, attached);
    for (GLsizei i = 0; i < count; ++i)
        if (attached[i] == SHADEROBJECT)
            glDetachObjectARB(ID, SHADEROBJECT);
    glDeleteObjectARB(SHADEROBJECT);
    SHADEROBJECT = 0;
}

void ShaderProgramObject::DESTROY()
{
    glUseProgramObjectARB(0);
    DELETESHADEROBJECT(VS);
    DELETESHADEROBJECT(GS);
    DELETESHADEROBJECT(FS);
    if (ID != 0) {
        glDeleteObjectARB(ID);
        g_programs.erase(ID);
    }
    ID = 0;
}

void ShaderProgramObject::BIND()
{
    glUseProgramObjectARB(ID);
}

void ShaderProgramObject::UNBIND()
{
    glUseProgramObjectARB(0);
}

int32_t ShaderProgramObject::LOCATION(const char *NAME)
{
    int32_t loc = glGetUniformLocationARB(ID, NAME);
    if (loc < 0)
        MODERNOPENGL_FATAL(UNIFORMPROBLEM(NAME));
    return loc;
}

int32_t ShaderProgramObject::SETUNIFORM1F(const char *NAME, float VALUE)
{
    int32_t loc = LOCATION(NAME);
    glUniform1fARB(loc, VALUE);
    return loc;
}

int32_t ShaderProgramObject::SETUNIFORM1FV(const char *NAME, int32_t COUNT, const float *VALUE)
{
    int32_t loc = LOCATION(NAME);
    glUniform1fvARB(loc, COUNT, VALUE);
    return loc;
}

int32_t ShaderProgramObject::SETUNIFORM2F(const char *NAME, float VALUE1, float VALUE2)
{
    int32_t loc = LOCATION(NAME);
    glUniform2fARB(loc, VALUE1, VALUE2);
    return loc;
}

int32_t ShaderProgramObject::SETUNIFORM3F(const char *NAME, float VALUE1, float VALUE2, float VALUE3)
{
    int32_t loc = LOCATION(NAME);
    glUniform3fARB(loc, VALUE1, VALUE2, VALUE3);
    return loc;
}

int32_t ShaderProgramObject::SETUNIFORM1I(const char *NAME, int16_t VALUE)
{
    int32_t loc = LOCATION(NAME);
    glUniform1iARB(loc, VALUE);
    return loc;
}

int32_t ShaderProgramObject::SETUNIFORMMATRIX(const char *NAME, const float *VALUE)
{
    int32_t loc = LOCATION(NAME);
    glUniformMatrix4fvARB(loc, 1, GL_FALSE, VALUE);
    return loc;
}

// ---- textures --------------------------------------------------------------

bool Texture2DObject::CREATE(int32_t PINTERNALFORMAT, int32_t WIDTH, int32_t HEIGHT, uint32_t FORMAT, uint32_t TYPE,
                             bool DEPTH)
{
    ID = 0;
    GLuint id = 0;
    glGenTextures(1, &id);
    ID = id;
    if (ID == 0)
        return false;
    glBindTexture(GL_TEXTURE_2D, ID);
    glTexImage2D(GL_TEXTURE_2D, 0, PINTERNALFORMAT, WIDTH, HEIGHT, 0, FORMAT, TYPE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (DEPTH)
        glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
    glBindTexture(GL_TEXTURE_2D, 0);
    MLOGINFO("Texture2DObject.Create id=" + MINTTOSTR(static_cast<int16_t>(ID)) +
             ",width=" + MINTTOSTR(static_cast<int16_t>(WIDTH)) + ",height=" + MINTTOSTR(static_cast<int16_t>(HEIGHT)) +
             ",format=" + MCONSTTOSTR(static_cast<int16_t>(FORMAT)) +
             ",type=" + MCONSTTOSTR(static_cast<int16_t>(TYPE)) + ",depth=" + MBOOLTOSTR(DEPTH));
    return true;
}

bool Texture2DObject::LOAD(const std::string &FILENAME, int32_t TEXTURETYPE)
{
    (void)TEXTURETYPE; // every texture loaded by name is shared as nearest, unmipmapped
    ID = static_cast<uint32_t>(MODERNOPENGL_TXLOAD(FILENAME));
    return ID != 0;
}

void Texture2DObject::DESTROY()
{
    if (ID == 0)
        return;
    GLuint id = ID;
    glDeleteTextures(1, &id);
    ID = 0;
}

void Texture2DObject::BIND(uint32_t UNIT)
{
    TEXTURE = UNIT;
    glActiveTextureARB(UNIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, ID);
}

void Texture2DObject::UNBIND()
{
    glActiveTextureARB(TEXTURE);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture2DObject::SETNEAREST()
{
    glBindTexture(GL_TEXTURE_2D, ID);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture2DObject::SETLINEAR()
{
    glBindTexture(GL_TEXTURE_2D, ID);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture2DObject::SETCLAMPTOEDGE()
{
    glBindTexture(GL_TEXTURE_2D, ID);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture2DObject::SETSHADOW()
{
    glBindTexture(GL_TEXTURE_2D, ID);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL);
    glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture2DObject::ATTACHFRAMEBUFFER(uint32_t ATTACHMENT)
{
    glBindTexture(GL_TEXTURE_2D, ID);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, ATTACHMENT, GL_TEXTURE_2D, ID, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture2DObject::RENDER(uint32_t UNIT, int16_t MODE)
{
    BIND(UNIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glScalef(0.5f, 0.5f, 1.0f);
    if (MODE > 0) {
        glEnable(GL_BLEND);
        switch (MODE) {
            case 1: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
            case 2: glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA); break;
            case 3: glBlendFunc(GL_DST_COLOR, GL_ZERO); break;
            case 4: glBlendFunc(GL_ONE, GL_ONE); break;
            case 5: glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA); break;
            default: break; // blending on with the function as it is
        }
    }
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, 1);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glTexCoord2f(1, 1);
    glVertex2f(1, -1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, -1);
    glEnd();
    if (MODE > 0)
        glDisable(GL_BLEND);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    UNBIND();
}

// ---- render buffers and framebuffers ---------------------------------------

bool RenderBufferObject::CREATE(int16_t SAMPLES, int32_t INTERNALFORMAT, int32_t WIDTH, int32_t HEIGHT)
{
    DESTROY();
    GLuint id = 0;
    glGenRenderbuffersEXT(1, &id);
    ID = id;
    if (ID == 0)
        return false;
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, ID);
    if (SAMPLES > 0)
        glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, SAMPLES, INTERNALFORMAT, WIDTH, HEIGHT);
    else
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, INTERNALFORMAT, WIDTH, HEIGHT);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    MLOGINFO("RenderBufferObject.Create id=" + MINTTOSTR(static_cast<int16_t>(ID)) + ",samples=" + MINTTOSTR(SAMPLES) +
             ",format=" + MCONSTTOSTR(static_cast<int16_t>(INTERNALFORMAT)) +
             ",width=" + MINTTOSTR(static_cast<int16_t>(WIDTH)) + ",height=" + MINTTOSTR(static_cast<int16_t>(HEIGHT)) +
             ",samples=" + MINTTOSTR(SAMPLES));
    return true;
}

void RenderBufferObject::DESTROY()
{
    if (ID == 0)
        return;
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    GLuint id = ID;
    glDeleteRenderbuffersEXT(1, &id);
    ID = 0;
}

void RenderBufferObject::FRAMEBUFFER(uint32_t ATTACHMENT)
{
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, ID);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, ATTACHMENT, GL_RENDERBUFFER_EXT, ID);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
}

uint32_t SCREENFRAMEBUFFER = 0;

void DELETEFRAMEBUFFER(uint32_t &ID)
{
    if (ID == 0)
        return;
    GLuint id = ID;
    glDeleteFramebuffersEXT(1, &id);
    ID = 0;
}

namespace {

// The failure path of FrameBufferObject::CREATE: one error line, back to the
// screen's framebuffer, level as before the creation.
bool FboFailure(bool levelRaised)
{
    MLOGERROR("FBO Create Error!");
    if (levelRaised)
        MLOGLEVELDEC();
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, SCREENFRAMEBUFFER);
    return false;
}

} // namespace

bool FrameBufferObject::CREATE(int32_t WIDTH, int32_t HEIGHT, int16_t SAMPLECOUNT)
{
    SAMPLES = SAMPLECOUNT;
    DESTROY();
    GLuint id = 0;
    glGenFramebuffersEXT(1, &id);
    FRAMEBUFFERID = id;
    if (FRAMEBUFFERID == 0)
        return FboFailure(false);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, FRAMEBUFFERID);
    MLOGINFO("FrameBufferObject.Create id=" + MINTTOSTR(static_cast<int16_t>(FRAMEBUFFERID)));
    MLOGLEVELINC();

    if (!COLORBUFFER.CREATE(SAMPLES, GL_RGBA, WIDTH, HEIGHT))
        return FboFailure(true);
    COLORBUFFER.FRAMEBUFFER(GL_COLOR_ATTACHMENT0_EXT);
    if (!DEPTHBUFFER.CREATE(SAMPLES, GL_DEPTH_COMPONENT, WIDTH, HEIGHT))
        return FboFailure(true);
    DEPTHBUFFER.FRAMEBUFFER(GL_DEPTH_ATTACHMENT_EXT);
    if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
        return FboFailure(true);

    if (SAMPLES > 0) {
        id = 0;
        glGenFramebuffersEXT(1, &id);
        RESOLVEFRAMEBUFFERID = id;
        if (RESOLVEFRAMEBUFFERID == 0)
            return FboFailure(true);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, RESOLVEFRAMEBUFFERID);
        if (!RESOLVECOLORBUFFER.CREATE(0, GL_RGBA, WIDTH, HEIGHT))
            return FboFailure(true);
        RESOLVECOLORBUFFER.FRAMEBUFFER(GL_COLOR_ATTACHMENT0_EXT);
        if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
            return FboFailure(true);
    }

    MLOGLEVELDEC();
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, SCREENFRAMEBUFFER);
    return true;
}

void FrameBufferObject::DESTROY()
{
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, SCREENFRAMEBUFFER);
    DELETEFRAMEBUFFER(FRAMEBUFFERID);
    COLORBUFFER.DESTROY();
    DEPTHBUFFER.DESTROY();
    DELETEFRAMEBUFFER(RESOLVEFRAMEBUFFERID);
    RESOLVECOLORBUFFER.DESTROY();
}

void FrameBufferObject::BIND(RenderTargetObject &RT)
{
    if (SAMPLES > 0) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, RESOLVEFRAMEBUFFERID);
        RT.COLOR.ATTACHFRAMEBUFFER(GL_COLOR_ATTACHMENT0_EXT);
        RT.DEPTH.ATTACHFRAMEBUFFER(GL_DEPTH_ATTACHMENT_EXT);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, FRAMEBUFFERID);
    } else {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, FRAMEBUFFERID);
        RT.COLOR.ATTACHFRAMEBUFFER(GL_COLOR_ATTACHMENT0_EXT);
        RT.DEPTH.ATTACHFRAMEBUFFER(GL_DEPTH_ATTACHMENT_EXT);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushAttrib(GL_VIEWPORT_BIT);
    glViewport(0, 0, RT.WIDTH, RT.HEIGHT);
}

void FrameBufferObject::UNBIND(RenderTargetObject &RT)
{
    glPopAttrib();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, SCREENFRAMEBUFFER);
    if (SAMPLES > 0) {
        glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, FRAMEBUFFERID);
        glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, RESOLVEFRAMEBUFFERID);
        glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
        glBlitFramebufferEXT(0, 0, RT.WIDTH, RT.HEIGHT, 0, 0, RT.WIDTH, RT.HEIGHT, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBlitFramebufferEXT(0, 0, RT.WIDTH, RT.HEIGHT, 0, 0, RT.WIDTH, RT.HEIGHT, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        glReadBuffer(GL_NONE);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, SCREENFRAMEBUFFER);
    }
}

void FrameBufferObject::RELEASEBUFFERS()
{
    if (SAMPLES > 0 || FRAMEBUFFERID == 0)
        return;
    // Deleted while their framebuffer is bound, so they are detached and
    // their storage goes at once.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, FRAMEBUFFERID);
    COLORBUFFER.DESTROY();
    DEPTHBUFFER.DESTROY();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, SCREENFRAMEBUFFER);
}

// ---- render targets --------------------------------------------------------

bool RenderTargetObject::CREATE(int32_t NEWWIDTH, int32_t NEWHEIGHT, bool WITHDEPTH, bool REDONLY)
{
    WIDTH = NEWWIDTH;
    HEIGHT = NEWHEIGHT;
    MLOGINFO("RenderTargetObject.Create");
    MLOGLEVELINC();
    if (!COLOR.CREATE(REDONLY ? GL_R8 : GL_RGBA, WIDTH, HEIGHT, REDONLY ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, false)) {
        MLOGERROR("RenderTarget Create Error! Color Texture");
        return false;
    }
    if (!WITHDEPTH) {
        DEPTH.ID = 0;
    } else if (!DEPTH.CREATE(GL_DEPTH_COMPONENT24, WIDTH, HEIGHT, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, true)) {
        MLOGERROR("RenderTarget Create Error! Depth Texture");
        return false;
    }
    MLOGLEVELDEC();
    return true;
}

void RenderTargetObject::DESTROY()
{
    COLOR.DESTROY();
    DEPTH.DESTROY();
}

void RenderTargetObject::BIND()
{
    glPushAttrib(GL_VIEWPORT_BIT);
    glViewport(0, 0, WIDTH, HEIGHT);
}

void RenderTargetObject::UNBIND()
{
    glPopAttrib();
}

// ---- drawing ---------------------------------------------------------------

void RENDERFULLSCREENQUAD()
{
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glEnd();
}

void RENDERFULLSCREENQUADMINIMAL()
{
    glBegin(GL_QUADS);
    glVertex2f(-1, 1);
    glVertex2f(1, 1);
    glVertex2f(1, -1);
    glVertex2f(-1, -1);
    glEnd();
}

void EFFECTSTART()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glColor3f(1, 1, 1);
}
