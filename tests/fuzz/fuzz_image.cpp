// Images: the bytes go through txLoad's whole path (file functions, format
// dispatch, decoder, alpha map, byte order, row order, quality) and, from an
// exact-size copy, through every decoder whose recogniser accepts them, so a
// filter hidden behind an earlier one in the dispatch order is reached too.
//
// The loader's pixel budget is set to kFuzzPixels here. A few hundred bytes
// can declare an image of the default budget that really decodes (an
// arithmetic-coded JPEG of 64 megapixels is 211 bytes), and under the
// fuzzer's instrumentation the post-processing of such an image (quality
// scaling above all) takes about 30 s: every input would be a slow one. The
// budget's refusal and the checks of the data against the declared size run
// the same at any budget; the default one is checked by TLTests and by the
// claim-* inputs in FuzzTests.
#include "TL.h"
#include "TL_local.h"
#include "fuzz_common.h"

#include <stdio.h>

namespace {

constexpr int kFuzzPixels = 1 << 20; // 1024 x 1024

struct Filter {
    int (*recognise)(const unsigned char *data, int size);
    txBitmap *(*decode)(unsigned char *data, int size);
};

const Filter kFilters[] = {
    {bmpImageType, bmpRead}, {pngImageType, pngRead}, {tgaImageType, tgaRead}, {jpegImageType, jpegRead},
    {ddsImageType, ddsRead}, {ddzImageType, ddzRead}, {pnmImageType, pnmRead}, {check_img, read_img},
};

// Loader options picked from the input length, so every setting is reached
// without spending input bytes on them (the formats' magic stays first).
void setOptions(size_t size)
{
    txOptions(TXSETQUALITY, static_cast<int>(size % 3));
    txOptions(TXHORIZONTALFLIP, static_cast<int>(size / 3 % 2));
    txOptions(TXSETBYTEORDER, static_cast<int>(size / 6 % 2));
    txOptions(TXDECOMPRESSDDS, static_cast<int>(size / 12 % 2));
    int dxt = static_cast<int>(size / 24 % 2);
    txOptions(TXDXT1, dxt);
    txOptions(TXDXT3, dxt);
    txOptions(TXDXT5, dxt);
}

} // namespace

QV_FUZZ_TARGET(fuzzImage)
{
    static bool started = (txInit(nullptr), txOptions(TXSETMAXPIXELS, kFuzzPixels), true);
    (void)started;
    if (size > static_cast<size_t>(TX_MAXBYTES))
        return 0;
    setOptions(size);

    for (const Filter &f : kFilters) {
        unsigned char *copy = qvfuzz::copyExact(data, size);
        if (f.recognise(copy, static_cast<int>(size)) == 0) {
            txBitmap *b = f.decode(copy, static_cast<int>(size));
            if (b) {
                txBitmap *d = txDup(b);
                txFree(&d);
                txFree(&b);
            }
        }
        qvfuzz::freeExact(copy);
    }

    // Every eighth length also finds the same bytes as its alpha map.
    std::string path = qvfuzz::writeScratch("input.img", data, size);
    std::string alpha = qvfuzz::scratchDir() + "input_a.img";
    if (size % 8 == 7)
        qvfuzz::writeScratch("input_a.img", data, size);
    else
        remove(alpha.c_str());
    if (!path.empty()) {
        txBitmap *b = txLoad(path.c_str());
        if (b) {
            txBGR2RGB(b);
            txFree(&b);
        }
    }
    return 0;
}
