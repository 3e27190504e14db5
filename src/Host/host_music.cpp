// -music FILE: the sound of a range alone, as a WAVE file, without a window
// or a frame; see Host.h for the contract.
#include "host_local.h"

#include "Base.h"
#include "Music.h"

#include <cstdio>

int host_music(int ARGC, char **ARGV, const HOST_OPTIONS &O)
{
    // Only the framework's core (switches, log, files) and the music unit:
    // the song comes from the data pack beside the program, decoded as the
    // other modes decode it; the sound device is never opened.
    // An output that cannot be written is said before anything starts.
    const std::string unwritable = HOST_CHECKOUTPUT(O.MUSIC, "the music file");
    if (!unwritable.empty()) {
        std::fprintf(stderr, "%s\n", unwritable.c_str());
        return 1;
    }
    BASE_UNITINIT(ARGC, ARGV);
    SYS_CfgAdd("-batch");
    sndEnable(0);
    const HOST_DESC &desc = host_state().DESC;
    const std::string problem =
        HOST_PACKPROBLEM(HOST_PACKFILE(desc), desc.PACK ? desc.PACK : std::string(desc.NAME) + ".dat");
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    // The song is decoded only as far as the range needs: the writer waits
    // for the decoding to pass each piece, and the rest is never decoded.
    if (desc.SONG)
        MUSIC_LOADSTART(desc.SONG);
    int32_t bytes = 0;
    MUSIC_SONGFORMAT(&bytes, nullptr, nullptr);
    if (bytes <= 0)
        LOG("[capture] no song decoded: the sound of the range is silence");
    const bool written = HOST_WRITEMUSIC(O.MUSIC, O.FROM, O.TO);
    MUSIC_FREE();
    if (!written) {
        std::fprintf(stderr, "Unable to write the music file %s.\n", O.MUSIC.c_str());
        std::remove(O.MUSIC.c_str());
        return 1;
    }
    std::fprintf(stderr, "music of %d-%d ms written to %s\n", O.FROM, O.TO, O.MUSIC.c_str());
    return 0;
}
