// Widget sets: the bytes as a widget-set description, from memory and from a
// file, loaded, looked up and unloaded. Runs without a display (the window
// records exist without native windows); fonts come from the system's DejaVu
// folder, mapped as a pack like the show's own fonts.
//
// A LABEL's text bitmap is held to the image loader's pixel budget, set to
// kFuzzPixels here as in the image harness: 180 bytes can ask for a label of
// 16384 x 1638 (27 megapixels, 107 MB) within the default budget, which the
// address sanitizer takes about a second to hand out. The refusal over the
// budget runs the same at any budget; the default one is checked by
// FuzzTests' claim-* inputs.
#include "Widgets.h"
#include "fuzz_common.h"

#include <stdlib.h>

#include <string>

namespace {

constexpr int kFuzzPixels = 1 << 20; // 1024 x 1024

void start()
{
    unsetenv("DISPLAY");
    txInit(nullptr);
    txOptions(TXSETMAXPIXELS, kFuzzPixels);
    txOptions(TXSETBYTEORDER, 1);
    ftInit();
    tmInit();
    SYS_FilePackOpen("/usr/share/fonts/truetype/dejavu");
}

void use(wdgList set)
{
    if (!set)
        return;
    for (int id = 0; id < 4; id++)
        wdgGetByID(set, id);
    for (int kind = WDG_WINDOW; kind <= WDG_PROGRESS; kind++)
        if (wdgi_t *w = wdgGetByType(set, kind)) {
            int x, y;
            wdgGetPos(w, &x, &y);
            wdgGetSize(w, &x, &y);
        }
    wdgUnload(set);
}

} // namespace

QV_FUZZ_TARGET(fuzzWidgets)
{
    static bool started = (start(), true);
    (void)started;
    std::string text(reinterpret_cast<const char *>(data), size);
    use(wdgLoad(0, text.c_str()));
    std::string path = qvfuzz::writeScratch("input-set.xml", data, size);
    if (!path.empty())
        use(wdgLoad(1, path.c_str()));
    return 0;
}
