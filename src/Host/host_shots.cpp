// -shot: pictures of the show at given times; see Host.h for the contract.
#include "host_local.h"

#include "Base.h"
#include "TL.h"
#include "GLTable.h"

#include <cstdio>
#include <filesystem>

namespace {

// Reads the picture band of the frame just drawn into a PNG file (the
// texture loader's writer). True when written.
bool save_band(const std::string &file)
{
    const HOST_PICTURE p = HOST_PICTUREAREA();
    if (p.WIDTH <= 0 || p.BANDROWS <= 0)
        return false;
    txBitmap *bmp = txCreateDummy(TXBGR, p.WIDTH, p.BANDROWS); // red, green, blue bytes
    if (!bmp)
        return false;
    glReadBuffer(p.READBUFFER);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, p.BANDY, p.WIDTH, p.BANDROWS, GL_RGB, GL_UNSIGNED_BYTE, bmp->image[0]);
    // GL rows run bottom-up, the bitmap's top-down.
    const bool ok = txFlipRows(bmp->image[0], p.BANDROWS, p.WIDTH * 3) && TXSAVE(TXPNG, file, bmp) == 0;
    txFree(&bmp);
    return ok;
}

} // namespace

int host_shots(int ARGC, char **ARGV, const HOST_OPTIONS &O)
{
    // A directory that is not there is said before anything starts.
    for (const HOST_SHOT &s : O.SHOTS) {
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::path(s.FILE).parent_path();
        if (!std::filesystem::is_directory(dir, ec)) {
            std::fprintf(stderr, "Unable to write the picture %s: no directory %s.\n", s.FILE.c_str(), dir.c_str());
            return 1;
        }
    }
    const int code = host_openunattended(ARGC, ARGV, O);
    if (code >= 0)
        return code;
    const HOST_DESC &desc = host_state().DESC;
    int failed = 0;
    for (const HOST_SHOT &s : O.SHOTS) {
        desc.DRAW(s.MS);
        glFinish();
        // A GL error ends the run before its picture is written.
        HOST_ENDFRAME();
        if (save_band(s.FILE)) {
            LOG("[host] picture at " + std::to_string(s.MS) + " ms: " + s.FILE);
        } else {
            std::fprintf(stderr, "Unable to write the picture %s.\n", s.FILE.c_str());
            failed = 1;
        }
    }
    HOST_CLOSE();
    return failed;
}
