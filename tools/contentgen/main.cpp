// contentgen: writes the show's layer animations (".ife") and the images they
// use, and the particle sprite "envflare.tga", into one folder.
//
//   contentgen [--font BOLD.ttf] [--font-regular REGULAR.ttf]
//              [--contact-sheet DIR] [--check] OUTDIR
//   contentgen --icon OUTDIR SIZE...
//
// --icon writes the program's icon as OUTDIR/driftmarrow-SIZE.png (RGBA, one
// per size) and OUTDIR/driftmarrow.svg, and nothing else.
// --contact-sheet writes one PNG per part picture (and one of the overlays)
// drawn on the CPU at a few times; --check draws every precomputed frame of
// every part at 800x450 and fails when a frame has no lit pixel or lit pixels
// that a particle could not leave for a lit pixel of the next frame.
// Output is deterministic. Exit codes: 0 success, 1 failure, 2 bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Base.h"
#include "TL.h"
#include "anim.h"
#include "icon.h"
#include "raster.h"
#include "scenes.h"
#include "sheet.h"

namespace fs = std::filesystem;

namespace {

const char USAGE[] =
    "usage: contentgen [--font BOLD.ttf] [--font-regular REGULAR.ttf] [--contact-sheet DIR] [--check] OUTDIR\n"
    "       contentgen --icon OUTDIR SIZE...\n";

// --icon OUTDIR SIZE...: the icons alone.
int writeIcons(int argc, char **argv)
{
    if (argc < 4)
        return fputs(USAGE, stderr), 2;
    const std::string out = argv[2];
    std::error_code ec;
    fs::create_directories(out, ec);
    SYS_BaseInit(nullptr, 0, nullptr, nullptr);
    txInit(nullptr);
    txOptions(TXSETBYTEORDER, 0);
    bool ok = cg::saveIconSVG(out + "/driftmarrow.svg");
    for (int i = 3; i < argc; i++) {
        char *end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (end == argv[i] || *end || size < 8 || size > 1024)
            return fprintf(stderr, "contentgen: not an icon size: %s\n", argv[i]), 2;
        ok = cg::saveIconPNG(static_cast<int>(size), out + "/driftmarrow-" + argv[i] + ".png") && ok;
    }
    return ok ? 0 : 1;
}

bool writeText(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
    f.close();
    if (!f)
        fprintf(stderr, "contentgen: cannot write %s\n", path.c_str());
    return static_cast<bool>(f);
}

} // namespace

int main(int argc, char **argv)
{
    cg::Fonts fonts{"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    if (argc > 1 && std::strcmp(argv[1], "--icon") == 0)
        return writeIcons(argc, argv);
    std::string out, sheets;
    bool check = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--font" && hasValue)
            fonts.bold = argv[++i];
        else if (a == "--font-regular" && hasValue)
            fonts.regular = argv[++i];
        else if (a == "--contact-sheet" && hasValue)
            sheets = argv[++i];
        else if (a == "--check")
            check = true;
        else if (a == "--help" || a == "-h" || a == "-help")
            return fputs(USAGE, stdout), 0;
        else if (!a.empty() && a[0] != '-' && out.empty())
            out = a;
        else
            return fprintf(stderr, "contentgen: unexpected argument %s\n%s", a.c_str(), USAGE), 2;
    }
    if (out.empty())
        return fputs(USAGE, stderr), 2;

    SYS_BaseInit(nullptr, 0, nullptr, nullptr);
    txInit(nullptr);
    txOptions(TXSETBYTEORDER, 0);

    std::string error;
    cg::Content content = cg::buildContent(fonts, error);
    if (!error.empty())
        return fprintf(stderr, "contentgen: %s\n", error.c_str()), 1;

    std::error_code ec;
    fs::create_directories(out, ec);
    bool ok = true;
    for (const auto &[name, image] : content.textures)
        ok = cg::savePNG(image, out + "/" + name) && ok;
    ok = cg::saveFlareTGA(content.flare, out + "/envflare.tga") && ok;
    for (const cg::Anim &a : content.anims)
        ok = writeText(out + "/" + a.file, cg::ifeText(a)) && ok;
    if (!ok)
        return 1;

    if (!sheets.empty()) {
        fs::create_directories(sheets, ec);
        if (!cg::writeContactSheets(content, fonts, sheets))
            return 1;
    }
    if (check && !cg::checkParts(content, stdout))
        return 1;
    return 0;
}
