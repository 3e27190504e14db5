// Layer animations (".ife"): the whole loader, IFE_LOAD, without a GL
// context. The loader's three outside calls are replaced at link time
// (-Wl,--wrap, see CMakeLists.txt):
//  - MSGBOX, which ends the program on a file the loader refuses, throws
//    instead, so a refusal ends one input and not the fuzzer;
//  - TXMAN_TRYLOAD / TXMAN_UNLOAD hand out and take back dummy texture ids,
//    as no layer image exists (the image readers have a harness of their own);
//  - SYS_FileOpen / SYS_FileClose are passed through, remembering the file
//    the loader has open so that a refused load does not leak it.
// glTexParameteri, the one GL call of the loader, goes to a function that
// does nothing.
#include "Base.h"
#include "GLTable.h"
#include "IFE.h"
#include "ife_local.h"
#include "fuzz_common.h"

#include <string>

namespace {

struct Refused {};
SYS_File_t *openFile = nullptr;
int liveTextures = 0;

void APIENTRY noTexParameteri(GLenum, GLenum, GLint) {}

} // namespace

void wrapMsgbox(const std::string &) __asm__("__wrap__Z6MSGBOXRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
void wrapMsgbox(const std::string &)
{
    throw Refused{};
}

int32_t wrapTxmanTryLoad(const std::string &, int32_t, std::string *) __asm__(
    "__wrap__Z13TXMAN_TRYLOADRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEiPS4_");
int32_t wrapTxmanTryLoad(const std::string &, int32_t, std::string *)
{
    liveTextures++;
    return 1;
}

void wrapTxmanUnload(int32_t) __asm__("__wrap__Z12TXMAN_UNLOADi");
void wrapTxmanUnload(int32_t texture)
{
    if (texture == 1)
        liveTextures--;
}

SYS_File_t *realFileOpen(const char *, int) __asm__("__real__Z12SYS_FileOpenPKci");
SYS_File_t *wrapFileOpen(const char *, int) __asm__("__wrap__Z12SYS_FileOpenPKci");
SYS_File_t *wrapFileOpen(const char *name, int flags)
{
    SYS_File_t *f = realFileOpen(name, flags);
    openFile = f;
    return f;
}

int realFileClose(SYS_File_t *) __asm__("__real__Z13SYS_FileCloseP10SYS_File_s");
int wrapFileClose(SYS_File_t *) __asm__("__wrap__Z13SYS_FileCloseP10SYS_File_s");
int wrapFileClose(SYS_File_t *file)
{
    if (file == openFile)
        openFile = nullptr;
    return realFileClose(file);
}

QV_FUZZ_TARGET(fuzzIfe)
{
    qvgl_glTexParameteri = noTexParameteri;
    std::string path = qvfuzz::writeScratch("input.ife", data, size);
    if (path.empty())
        return 0;
    // The image path: names with it in front are what TXMAN_TRYLOAD receives.
    std::string imagePath = size % 2 ? std::string() : std::string("images");

    IFE_INTERFACE scene{};
    liveTextures = 0;
    openFile = nullptr;
    try {
        IFE_LOAD(scene, path, imagePath);
    } catch (const Refused &) {
        if (openFile)
            realFileClose(openFile);
        openFile = nullptr;
        // The layers array holds constructed layers once it exists.
        if (!scene.LAYERS)
            scene.NUMOFLAYERS = 0;
    }
    // The loaded keys are evaluated as the renderer does: before, on, between
    // and after the keys.
    for (int32_t i = 0; i < scene.NUMOFLAYERS; i++) {
        const IFE_LAYER &layer = scene.LAYERS[i];
        ife_LayerState state;
        for (float t : {-1e9f, 0.0f, 1e9f})
            ife_Evaluate(layer, t, &state);
        for (int32_t k = 0; k < layer.KEYS && layer.KEY && k < 64; k++) {
            ife_Evaluate(layer, static_cast<float>(layer.KEY[k].TIME), &state);
            ife_Evaluate(layer, static_cast<float>(layer.KEY[k].TIME) + 0.5f, &state);
        }
    }
    IFE_FREE(scene);
    if (liveTextures != 0)
        __builtin_trap(); // every texture the load took must be given back
    return 0;
}
