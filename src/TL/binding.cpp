// Binding layer of the texture loader: the show's TXLOAD/TXSAVE and the init
// and exit procedures at level SYS_TL.
#include "TL_local.h"

namespace {
// The program's names are counted strings of at most 255 characters.
std::string shortString(const std::string &s)
{
    return s.size() > 255 ? s.substr(0, 255) : s;
}

void txInitProc(void)
{
    txInit(nullptr);
}
void txExitProc(void) {}
} // namespace

txBitmap *TXLOAD(const char *name)
{
    return TXLOAD(std::string(name ? name : ""));
}

int TXSAVE(int type, const char *name, txBitmap *bitmap)
{
    return TXSAVE(type, std::string(name ? name : ""), bitmap);
}

txBitmap *TXLOAD(const std::string &name)
{
    return txLoad(PASSTR(shortString(name)));
}

int TXSAVE(int type, const std::string &name, txBitmap *bitmap)
{
    return txSave(type, PASSTR(shortString(name)), bitmap);
}

const SYS_SWITCH_t TL_SWITCHES[] = {
    {"debug-tl", 0, 0, 0, nullptr, "detail lines of the texture loader"},
    {"disable-dxt1", 0, 0, 0, nullptr, "do not use DXT1 compressed textures"},
    {"disable-dxt3", 0, 0, 0, nullptr, "do not use DXT3 compressed textures"},
    {"disable-dxt5", 0, 0, 0, nullptr, "do not use DXT5 compressed textures"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

void TL_Register(void)
{
    SYS_CfgDeclare(TL_SWITCHES);
    SYS_REGISTERINITPROC("Texture loader ...", SYS_TL, txInitProc);
    SYS_REGISTEREXITPROC("Uninit texture loader ...", SYS_TL, txExitProc);
}
