// txconv: inspect and convert images with the texture loader.
//
//   txconv info FILE
//   txconv convert [options] IN OUT
//
// The output format follows OUT's extension (.tga, .png, .jpg/.jpeg,
// .pnm/.ppm/.pgm, .ddz). Exit codes: 0 done, 1 an image could not be read or
// written, 2 wrong usage.
#include "Base.h"
#include "TL.h"

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

const char kUsage[] = "usage: txconv info FILE\n"
                      "       txconv convert [options] IN OUT\n"
                      "\n"
                      "info     prints the format, size, bits per pixel, level count and pixel\n"
                      "         layout of FILE.\n"
                      "convert  reads IN and writes OUT in the format of OUT's extension:\n"
                      "         .tga, .png, .jpg/.jpeg, .pnm/.ppm/.pgm, or .ddz (only from a\n"
                      "         DXT1/DXT3/DXT5 .dds file, whose blocks are packed as they are).\n"
                      "         Paletted and grey-with-alpha images are widened for the writers.\n"
                      "\n"
                      "options:\n"
                      "  --quality N       texture quality on load: 0 full size, 1 half, 2 quarter\n"
                      "  --jpeg-quality N  JPEG writer quality 0..100 (default 75)\n"
                      "  --baseline 0|1    JPEG: force baseline-compatible tables (default 1)\n"
                      "  --progressive 0|1 JPEG: progressive scans (default 1)\n"
                      "  --png-level N     PNG writer zlib level 0..9 (default 9)\n"
                      "  --flip            reverse the row order\n"
                      "  --byte-order N    loader byte order (default 0, what the writers expect;\n"
                      "                    1 exchanges red and blue in the output)\n"
                      "  --max-pixels N    read images of up to N pixels (default 67108864, that\n"
                      "                    is 8192 x 8192); larger ones are refused unread\n"
                      "  -v, --verbose     loader detail lines on standard output\n"
                      "  -h, --help        this text\n"
                      "\n"
                      "exit codes: 0 done, 1 an image could not be read or written, 2 wrong usage\n";

int usage(const char *why)
{
    if (why)
        fprintf(stderr, "txconv: %s\n", why);
    fputs(kUsage, why ? stderr : stdout);
    return why ? 2 : 0;
}

std::string lowerExtension(const char *name)
{
    const char *dot = strrchr(name, '.');
    const char *slash = strrchr(name, '/');
    if (!dot || (slash && dot < slash))
        return "";
    std::string ext(dot + 1);
    for (char &c : ext)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Format type for an output extension, -1 when unknown.
int formatFor(const std::string &ext)
{
    if (ext == "tga")
        return TXTGA;
    if (ext == "png")
        return TXPNG;
    if (ext == "jpg" || ext == "jpeg")
        return TXJPEG;
    if (ext == "pnm" || ext == "ppm" || ext == "pgm")
        return TXPPM;
    if (ext == "ddz")
        return TXDDZ;
    return -1;
}

const char *formatName(int source)
{
    switch (source) {
        case TXTGA: return "TGA";
        case TXJPEG: return "JPEG";
        case TXBMP: return "BMP";
        case TXPNG: return "PNG";
        case TXDDS: return "DDS";
        case TXDDZ: return "DDZ";
        case TXPPM: return "PNM";
        case TXDICOM: return "DICOM";
        default: return "unknown";
    }
}

std::string layoutOf(const txBitmap *b)
{
    if (b->type == TXCOMPRESSED)
        return b->subtype == TXDXT1   ? "S3TC DXT1 blocks"
               : b->subtype == TXDXT3 ? "S3TC DXT3 blocks"
                                      : "S3TC DXT5 blocks";
    switch (b->subtype) {
        case 0: return "3 bytes per pixel";
        case TXRGBA: return "4 bytes per pixel, alpha last";
        case TXLUMINANCE: return "grey, 1 byte per pixel";
        case TXPALETTED: return "palette index, 1 byte per pixel";
        default: return std::to_string(b->bpp / 8) + " bytes per pixel (other)";
    }
}

int readError(const char *name, int code)
{
    if (code == ERRTLINVALIDTEXTURESIZE)
        fprintf(stderr, "txconv: cannot read '%s' (error %d): more than %d pixels (see --max-pixels)\n", name, code,
                txOptions(TXGETMAXPIXELS, 0));
    else if (code == ERRTLFILEISTOSMALL)
        fprintf(stderr, "txconv: cannot read '%s' (error %d): the file holds less than it declares (-v shows where)\n",
                name, code);
    else
        fprintf(stderr, "txconv: cannot read '%s' (error %d)\n", name, code);
    return 1;
}

// Brings a loaded bitmap into a form the writer of `format` takes: palettes
// expanded, grey with alpha widened, alpha dropped where the format has none.
// The writers take blue-first pixels (byte order 0).
bool prepare(txBitmap *&b, int format)
{
    if (b->type == TXCOMPRESSED)
        return format == TXDDZ;
    if (format == TXDDZ)
        return false;
    if (b->subtype == TXPALETTED && b->palette) {
        txBitmap *rgb = txCreateDummy(0, b->width, b->height);
        if (!rgb)
            return false;
        txPalette8toRBG24(b->image[0], rgb->image[0], b->width * b->height, b->palette);
        rgb->type = b->type;
        rgb->source = b->source;
        // PNG palettes are red first; blue first is what the writers take.
        if (b->type == TXBGR)
            txBGR2RGB(rgb);
        txFree(&b);
        b = rgb;
    } else if (b->bpp == 16) { // grey with alpha
        txBitmap *rgba = txCreateDummy(2, b->width, b->height);
        if (!rgba)
            return false;
        for (int i = 0; i < b->width * b->height; i++) {
            unsigned char *d = rgba->image[0] + 4 * i;
            d[0] = d[1] = d[2] = b->image[0][2 * i];
            d[3] = b->image[0][2 * i + 1];
        }
        rgba->source = b->source;
        txFree(&b);
        b = rgba;
    }
    if (b->bpp != 8 && b->bpp != 24 && b->bpp != 32)
        return false;
    if (b->bpp == 8)
        b->subtype = TXLUMINANCE;
    if (format == TXPPM && b->bpp == 32 && tx32to24(b) != 0)
        return false;
    // The writers read `type` 0/1 and the layout from `subtype`.
    b->type = 0;
    if (b->bpp == 24)
        b->subtype = 0;
    else if (b->bpp == 32)
        b->subtype = TXRGBA;
    return true;
}

int info(const char *name)
{
    // Keep S3TC data as stored so the file's own layout is shown.
    txOptions(TXDXT1, 1);
    txOptions(TXDXT3, 1);
    txOptions(TXDXT5, 1);
    txBitmap *b = txLoad(name);
    if (!b)
        return readError(name, errGetLastError());
    printf("file: %s\n", name);
    printf("format: %s\n", formatName(b->source));
    printf("size: %dx%d\n", b->width, b->height);
    printf("bits: %d\n", b->bpp);
    printf("levels: %d\n", b->mipmap);
    printf("layout: %s\n", layoutOf(b).c_str());
    printf("palette: %s\n", b->palette ? "yes" : "no");
    txFree(&b);
    return 0;
}

int convert(const char *in, const char *out)
{
    const int format = formatFor(lowerExtension(out));
    if (format < 0)
        return usage("unknown output extension (use .tga, .png, .jpg, .pnm, .ppm, .pgm or .ddz)");
    const int keep = format == TXDDZ ? 1 : 0;
    txOptions(TXDXT1, keep);
    txOptions(TXDXT3, keep);
    txOptions(TXDXT5, keep);
    txBitmap *b = txLoad(in);
    if (!b)
        return readError(in, errGetLastError());
    if (!prepare(b, format)) {
        fprintf(stderr, "txconv: '%s' (%s, %d bits) cannot be written as .%s%s\n", in, formatName(b->source), b->bpp,
                lowerExtension(out).c_str(), format == TXDDZ ? " (only S3TC .dds input)" : "");
        if (b)
            txFree(&b);
        return 1;
    }
    int rc = txSave(format, out, b);
    int code = errGetLastError();
    txFree(&b);
    if (rc != 0) {
        fprintf(stderr, "txconv: cannot write '%s' (error %d)\n", out, code);
        return 1;
    }
    return 0;
}

bool intArg(int argc, char **argv, int *i, int *value)
{
    if (*i + 1 >= argc)
        return false;
    char *end = nullptr;
    long v = strtol(argv[*i + 1], &end, 10);
    if (!end || *end || end == argv[*i + 1] || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    (*i)++;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    SYS_BaseInit(nullptr, 0, nullptr, nullptr);
    txInit(nullptr);
    txOptions(TXSETBYTEORDER, 0);

    std::string command;
    const char *files[2] = {nullptr, nullptr};
    int nfiles = 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        int v = 0;
        if (!strcmp(a, "-h") || !strcmp(a, "--help"))
            return usage(nullptr);
        if (!strcmp(a, "-v") || !strcmp(a, "--verbose")) {
            SYS_DbgSetFlag(DBG_ON | DBG_STDOUT);
            txOptions(TXSETVERBOSE, 1);
        } else if (!strcmp(a, "--flip")) {
            txOptions(TXHORIZONTALFLIP, 1);
        } else if (!strcmp(a, "--quality")) {
            if (!intArg(argc, argv, &i, &v) || v < 0 || v > 2)
                return usage("--quality takes 0, 1 or 2");
            txOptions(TXSETQUALITY, v);
        } else if (!strcmp(a, "--jpeg-quality")) {
            if (!intArg(argc, argv, &i, &v) || v < 0 || v > 100)
                return usage("--jpeg-quality takes 0..100");
            txOptions(TXJPEGQUALITY, v);
        } else if (!strcmp(a, "--baseline") || !strcmp(a, "--progressive")) {
            if (!intArg(argc, argv, &i, &v))
                return usage("--baseline and --progressive take 0 or 1");
            txOptions(!strcmp(a, "--baseline") ? TXJPEGBASELINE : TXJPEGPROGRESSIVE, v != 0);
        } else if (!strcmp(a, "--png-level")) {
            if (!intArg(argc, argv, &i, &v) || v < 0 || v > 9)
                return usage("--png-level takes 0..9");
            txOptions(TXSETPNGCOMP, v);
        } else if (!strcmp(a, "--max-pixels")) {
            if (!intArg(argc, argv, &i, &v) || v < 1)
                return usage("--max-pixels takes a pixel count of at least 1");
            txOptions(TXSETMAXPIXELS, v);
        } else if (!strcmp(a, "--byte-order")) {
            if (!intArg(argc, argv, &i, &v) || v < 0 || v > 1)
                return usage("--byte-order takes 0 or 1");
            txOptions(TXSETBYTEORDER, v);
        } else if (a[0] == '-' && a[1]) {
            return usage((std::string("unknown option ") + a).c_str());
        } else if (command.empty()) {
            command = a;
        } else if (nfiles < 2) {
            files[nfiles++] = a;
        } else {
            return usage("too many arguments");
        }
    }
    if (command == "info" && nfiles == 1)
        return info(files[0]);
    if (command == "convert" && nfiles == 2)
        return convert(files[0], files[1]);
    return usage(command.empty() ? "no command given" : "wrong arguments for the command");
}
