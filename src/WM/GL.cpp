/* GL.cpp - the show's GL capability check (GLINITEXT), the texture-size
 * overrides for three graphics chips and the debug-string marker. */
#include "wm_local.h"
#include "GLTable.h"

#include <cstring>
#include <type_traits>

int32_t GLHAVEARRAYLOCKING = 0, GLHAVECUBEMAP = 0, GLHAVEMULTITEXTURE = 0, GLHAVETEXTUREENVCOMBINE = 0,
        GLHAVETEXTUREENVDOT3 = 0, GLHAVETEXTURECOMPRESSION = 0, GLHAVEANISO = 0, GLHAVEFSAA = 0, GLHAVEPIXELSHADER = 0,
        GLHAVEVERTEXSHADER = 0, GLHAVEFRAMEBUFFEROBJECT = 0, GLHAVEDXT1 = 0, GLHAVEDXT3 = 0, GLHAVEDXT5 = 0;
int32_t GLTEXTUREMAXSIZE = 0;
WGLSWAPINTERVALEXT_t wglSwapIntervalEXT = nullptr;
WGLGETSWAPINTERVALEXT_t wglGetSwapIntervalEXT = nullptr;

void wm_FillSwapInterval(void);

int32_t GL_RendererTextureLimit(const char *R, int32_t limit, std::string *logline)
{
    std::string line;
    if (R) {
        if (strstr(R, "Intel GMA 950") || strstr(R, "Intel 965/963")) {
            line = "[gl]   - Intel GMA950 detected. Maximum texture size overridden to 1024.";
            limit = 1024;
        }
        if (strstr(R, "Intel GMA X3100")) {
            line = "[gl]   - Intel GMA X3100 detected. Maximum texture size overridden to 1024.";
            limit = 1024;
        }
        if (strstr(R, "ATI Radeon 9200")) {
            line = "[gl]   - ATI Radeon 9200 detected. Maximum texture size overridden to 1024.";
            limit = 1024;
        }
    }
    if (logline)
        *logline = line;
    return limit;
}

static_assert(std::is_same_v<GLint, int32_t>, "GL_ScanDXTFormats takes the GLint list as int32_t");

std::string GL_ScanDXTFormats(const int32_t *formats, int count, int32_t *dxt1, int32_t *dxt3, int32_t *dxt5)
{
    std::string text;
    for (int i = 0; formats && i < count; ++i) {
        switch (formats[i]) {
            case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
                text += " DXT1";
                *dxt1 = 1;
                break;
            case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
                text += " DXT3";
                *dxt3 = 1;
                break;
            case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
                text += " DXT5";
                *dxt5 = 1;
                break;
            default: break; /* the RGBA variant of DXT1 included */
        }
    }
    return text;
}

static int32_t checkExtension(const char *E, const char *name)
{
    _LOG(std::string("[gl] - ") + name + " : ");
    int32_t have = (E && strstr(E, name)) ? 1 : 0;
    if (!have)
        _LOG("not ");
    LOG("available");
    return have;
}

int32_t GLINITEXT(void)
{
    const char *E = glGetString ? reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)) : nullptr;
    LOG("[gl] --- check extensions:");
    GLHAVEARRAYLOCKING = checkExtension(E, "GL_EXT_compiled_vertex_array");
    GLHAVECUBEMAP = checkExtension(E, "GL_EXT_texture_cube_map");
    GLHAVEMULTITEXTURE = checkExtension(E, "GL_ARB_multitexture");
    GLHAVETEXTUREENVCOMBINE = checkExtension(E, "GL_ARB_texture_env_combine");
    GLHAVETEXTUREENVDOT3 = checkExtension(E, "GL_ARB_texture_env_dot3");
    GLHAVETEXTURECOMPRESSION = checkExtension(E, "GL_ARB_texture_compression");
    GLHAVEANISO = checkExtension(E, "GL_EXT_texture_filter_anisotropic");
    GLHAVEFSAA = checkExtension(E, "GL_ARB_multisample");
    GLHAVETEXTURECOMPRESSION = checkExtension(E, "GL_EXT_texture_compression_s3tc");
    GLHAVEPIXELSHADER = checkExtension(E, "GL_ARB_shading_language_100");
    GLHAVEPIXELSHADER = checkExtension(E, "GL_ARB_fragment_shader");
    GLHAVEVERTEXSHADER = checkExtension(E, "GL_ARB_vertex_shader");
    GLHAVEFRAMEBUFFEROBJECT = checkExtension(E, "GL_EXT_framebuffer_object");

    const char *R = glGetString ? reinterpret_cast<const char *>(glGetString(GL_RENDERER)) : nullptr;
    LOG(std::string("[gl] - renderer: ") + (R ? R : ""));
    GLint maxSize = 0;
    if (glGetIntegerv)
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    GLTEXTUREMAXSIZE = maxSize;
    LOG("[gl] - Maximum texture size : " + std::to_string(GLTEXTUREMAXSIZE));
    std::string override;
    GLTEXTUREMAXSIZE = GL_RendererTextureLimit(R, GLTEXTUREMAXSIZE, &override);
    if (!override.empty())
        LOG(override);
    const char *S = glGetString ? reinterpret_cast<const char *>(glGetString(GL_SHADING_LANGUAGE_VERSION)) : nullptr;
    LOG(std::string("[gl] - GLSL version: ") + (S ? S : ""));

    if (GLHAVETEXTURECOMPRESSION) {
        GLint n = 0;
        glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &n);
        if (n < 0)
            n = 0;
        GLint *formats = nullptr;
        if (n > 0)
            formats = static_cast<GLint *>(SYS_MemGet(sizeof(GLint) * n, "glInitExt: DDS Support"));
        if (formats)
            glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats);
        _LOG("[gl]   - supported DXTC modes (" + std::to_string(n) + "):");
        std::string modes = GL_ScanDXTFormats(formats, formats ? n : 0, &GLHAVEDXT1, &GLHAVEDXT3, &GLHAVEDXT5);
        if (!modes.empty())
            _LOG(modes);
        LOG("");
        if (formats)
            SYS_MemFree(formats);
    } else {
        LOG("[gl] DXTC : not available.");
    }

    /* Extension entry points through the context's query. Query answers for
       names the driver does not support are dispatch stubs on this platform,
       so the debugger markers are taken only when their extension is there. */
    glLoadExtensions();
    wm_FillSwapInterval();
    if (!(E && strstr(E, "GL_GREMEDY_string_marker")))
        qvgl_glStringMarkerGREMEDY = nullptr;
    if (!(E && strstr(E, "GL_GREMEDY_frame_terminator")))
        qvgl_glFrameTerminatorGREMEDY = nullptr;
    return 0;
}

void GLDEBUGSTRING(const char *S)
{
    if (S && qvgl_glStringMarkerGREMEDY)
        qvgl_glStringMarkerGREMEDY(static_cast<GLsizei>(strlen(S)), S);
}
