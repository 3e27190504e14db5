// Decoders of every format on small hand-made files.
#include "tl_test_support.h"

#include <png.h>

#include <cstring>

namespace {

// Small BMP, TGA, PNG, PNM and DICOM files are built in memory, loaded, and compared with pixel
// bytes worked out by hand; JPEG, DDS and DDZ are covered only as far as recognition. The first
// two tests pass leading bytes straight to txImageType. The others store a file with put, load it
// by the same name, check the bitmap and release it with txFree. Refusal tests expect a null
// result and then read the error code, so that check has to follow the call it belongs to.
class FilterTest : public MemFilesTest {};

// --- dispatch -----------------------------------------------------------------

TEST_F(FilterTest, RecognisersPickTheFilterByFirstBytes)
{
    // Several signatures may lead to one filter: QVZ shares TXDDZ with DDZ, and P5 shares TXPPM
    // with P6. TGA has no magic, so its rows rely on header fields: byte 2 is the image type (1
    // mapped, 2 true colour, 3 grey), and the mapped row also declares 256 map entries (bytes 0, 1
    // little-endian) of 24 bits.
    struct Case {
        Bytes data;
        int type;
    } cases[] = {
        {{'B', 'M', 0, 0}, TXBMP},         {{0x89, 'P', 'N', 'G', 0x0D, 0x0A}, TXPNG},
        {{0, 0, 2, 0, 0, 0, 0, 0}, TXTGA}, {{0, 1, 1, 0, 0, 0, 1, 24}, TXTGA},
        {{0, 0, 3, 0, 0, 0, 0, 0}, TXTGA}, {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, TXJPEG},
        {{'D', 'D', 'S', ' '}, TXDDS},     {{'D', 'D', 'Z', ' '}, TXDDZ},
        {{'Q', 'V', 'Z', ' '}, TXDDZ},     {{'P', '6', '\n'}, TXPPM},
        {{'P', '5', '\n'}, TXPPM},
    };
    for (const Case &c : cases) {
        const tx_register_t *f = txImageType(c.data.data(), static_cast<int>(c.data.size()));
        ASSERT_NE(f, nullptr) << "type " << c.type;
        EXPECT_EQ(f->type, c.type);
    }
    // DICOM is the one format here whose tag is not at the start: four bytes at offset 128 make
    // 132 the smallest buffer that can match. The 128 bytes before it stay zero, so no other
    // recogniser may claim them.
    Bytes dicom(132, 0);
    memcpy(dicom.data() + 128, "DICM", 4);
    const tx_register_t *f = txImageType(dicom.data(), static_cast<int>(dicom.size()));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, TXDICOM);
    EXPECT_STREQ(f->type_name, "Digital Imaging and Communications in Medicine (DICOM)");
}

TEST_F(FilterTest, UnknownAndShortDataIsRefused)
{
    // Each entry is close to an accepted signature or too short for one. The size passed is the
    // exact length, so a recogniser has to check it before comparing; the lone 0x89 matches the
    // first PNG byte and must still be refused.
    const Bytes cases[] = {
        {'P', '3', '\n'},          // ASCII pixmap
        {'P', '6', ' '},           // magic not followed by a line feed
        {0, 0, 10, 0, 0, 0, 0, 0}, // run-length TGA
        {0, 1, 9, 0, 0, 0, 1, 24}, // run-length colour-mapped TGA
        {'D', 'D', 'S'},           // cut inside the tag
        {'G', 'I', 'F', '8', '9', 'a', 0, 0},
        {0x89},
    };
    for (const Bytes &c : cases) {
        EXPECT_EQ(txImageType(c.data(), static_cast<int>(c.size())), nullptr);
        EXPECT_EQ(errGetLastError(), ERRTLUNKNOWNFORMAT);
    }
    Bytes zeros(131, 0); // a DICOM preamble without room for its tag
    EXPECT_EQ(txImageType(zeros.data(), static_cast<int>(zeros.size())), nullptr);
}

// --- BMP ------------------------------------------------------------------------

TEST_F(FilterTest, BmpTrueColourRowsArePaddedInTheFileAndTopFirstInTheBitmap)
{
    // 3 x 2 pixels; 24-bit rows of 9 bytes carry 3 padding bytes in the file.
    for (int bpp : {24, 32}) {
        // Bytes per pixel. With three pixels a 24-bit row is 9 bytes and is padded to 12 in the
        // file, while a 32-bit row is 12 bytes already, so both the padded and the unpadded path
        // are run.
        const int c = bpp / 8;
        Bytes rows(3 * 2 * c);
        for (size_t i = 0; i < rows.size(); i++)
            rows[i] = static_cast<uint8_t>(i + 1);
        // Both file row orders must give the same bitmap. The bytes are numbered 1 upwards without
        // repeats (to 18 or 24), so a swapped row, a shifted column or a padding byte left in
        // would show in the comparison.
        for (bool topDown : {false, true}) {
            put("a.bmp", makeBmp(3, 2, bpp, rows, {}, topDown));
            txBitmap *b = load("a.bmp");
            ASSERT_NE(b, nullptr) << bpp << " code " << lastCode;
            EXPECT_EQ(b->type, TXRGB);
            EXPECT_EQ(b->subtype, bpp == 24 ? 0 : TXRGBA);
            EXPECT_EQ(b->source, TXBMP);
            EXPECT_EQ(b->bpp, bpp);
            EXPECT_EQ(b->imagesize[0], 3 * 2 * c);
            EXPECT_EQ(level0(b), rows) << "bpp " << bpp << " top-down " << topDown;
            EXPECT_EQ(b->palette, nullptr);
            txFree(&b);
        }
    }
}

TEST_F(FilterTest, Bmp8BitKeepsItsPaletteAsStored)
{
    // 256 entries of four bytes. The values wrap at 256 (i = 37 gives 259, stored as 3), and
    // neighbouring bytes differ, so reordered channels or a dropped fourth byte would fail the
    // memcmp over all 1024 bytes.
    Bytes palette(256 * 4);
    for (size_t i = 0; i < palette.size(); i++)
        palette[i] = static_cast<uint8_t>(i * 7);
    Bytes rows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}; // 5 x 2, rows padded to 8
    put("p.bmp", makeBmp(5, 2, 8, rows, palette));
    txBitmap *b = load("p.bmp");
    ASSERT_NE(b, nullptr) << lastCode;
    EXPECT_EQ(b->bpp, 8);
    EXPECT_EQ(b->subtype, TXPALETTED);
    EXPECT_EQ(level0(b), rows);
    ASSERT_NE(b->palette, nullptr);
    EXPECT_EQ(0, memcmp(b->palette, palette.data(), palette.size()));
    txFree(&b);
}

TEST_F(FilterTest, BmpOtherDepthsAndCompressionAreRefused)
{
    struct Case {
        int bpp;
        uint32_t compression;
        int code;
    } cases[] = {
        {16, 0, ERRTLWRONGBITMAPFORMAT}, {4, 0, ERRTLWRONGBITMAPFORMAT},
        {1, 0, ERRTLWRONGBITMAPFORMAT},  {8, 1, ERRTLUNKNOWNFORMAT}, // run-length
        {24, 4, ERRTLUNKNOWNFORMAT},                                 // embedded JPEG
    };
    for (const Case &c : cases) {
        // Depths below 8 get one byte per pixel because their file is first built as an 8-bit one;
        // 16 bits gives 4 * 4 * 2 = 32 bytes and 24 bits gives 48.
        Bytes rows(static_cast<size_t>(4) * 4 * (c.bpp < 8 ? 1 : c.bpp / 8), 0);
        put("x.bmp", makeBmp(4, 4, c.bpp < 8 ? 8 : c.bpp, rows, {}, false, c.compression));
        // Offset 28 is the bit count field of the BMP header. Overwriting it in the stored file
        // turns the valid 8-bit image into one that claims 4 or 1 bits, and it must happen after
        // put and before load.
        if (c.bpp < 8)
            put16(memFiles()["x.bmp"], 28, c.bpp);
        EXPECT_EQ(load("x.bmp"), nullptr) << c.bpp;
        EXPECT_EQ(lastCode, c.code) << c.bpp << "/" << c.compression;
    }
}

// --- TGA ------------------------------------------------------------------------

TEST_F(FilterTest, TgaRowOrderFollowsTheOriginBit)
{
    const Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}; // 3 x 2 x 3
    // The two 9-byte rows of the file swapped, with the bytes inside each row unchanged: bit 0x20
    // of the descriptor means the top row comes first, and without it the loader has to reverse
    // the rows.
    const Bytes flipped = {10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    put("top.tga", makeTga(2, 3, 2, 24, 0x20, rows, {}, "hello"));
    put("bottom.tga", makeTga(2, 3, 2, 24, 0x00, rows));
    txBitmap *top = load("top.tga");
    txBitmap *bottom = load("bottom.tga");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(level0(top), rows);
    EXPECT_EQ(level0(bottom), flipped);
    EXPECT_EQ(top->type, TXRGB);
    EXPECT_EQ(top->subtype, 0);
    EXPECT_EQ(top->source, TXTGA);
    txFree(&top);
    txFree(&bottom);
}

TEST_F(FilterTest, TgaGreyAndAlphaDepths)
{
    put("g.tga", makeTga(3, 2, 2, 8, 0x20, {10, 20, 30, 40}));
    // Descriptor 0x28 combines the top-first bit 0x20 with 8 in the low four bits, the number of
    // alpha bits per pixel. The fourth byte has to survive as alpha.
    put("a.tga", makeTga(2, 1, 1, 32, 0x28, {1, 2, 3, 4}));
    txBitmap *g = load("g.tga");
    txBitmap *a = load("a.tga");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g->subtype, TXLUMINANCE);
    EXPECT_EQ(g->bpp, 8);
    EXPECT_EQ(level0(g), (Bytes{10, 20, 30, 40}));
    EXPECT_EQ(a->subtype, TXRGBA);
    EXPECT_EQ(level0(a), (Bytes{1, 2, 3, 4}));
    txFree(&g);
    txFree(&a);
}

TEST_F(FilterTest, TgaColourMapIsExpandedToBlueFirstPixels)
{
    // Three bytes per entry, so index i starts at 3 * i. The pixels 1, 0, 255 therefore read
    // offsets 3, 0 and 765; the last is the highest valid entry and checks the end of the map.
    Bytes map(256 * 3, 0);
    map[0] = 10, map[1] = 20, map[2] = 30;    // entry 0: blue, green, red
    map[3] = 40, map[4] = 50, map[5] = 60;    // entry 1
    map[765] = 7, map[766] = 8, map[767] = 9; // entry 255
    put("m.tga", makeTga(1, 3, 1, 8, 0x20, {1, 0, 255}, map));
    txBitmap *b = load("m.tga");
    ASSERT_NE(b, nullptr) << lastCode;
    EXPECT_EQ(b->bpp, 24);
    EXPECT_EQ(b->subtype, 0);
    EXPECT_EQ(b->palette, nullptr);
    EXPECT_EQ(level0(b), (Bytes{40, 50, 60, 10, 20, 30, 7, 8, 9}));
    txFree(&b);
}

// --- PNG ------------------------------------------------------------------------

TEST_F(FilterTest, PngPaletteImageIsPalettedWithItsPalette)
{
    std::vector<uint8_t> plte = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    put("p.png", makePng(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {2, 1, 0}, plte));
    txBitmap *b = load("p.png");
    ASSERT_NE(b, nullptr) << lastCode;
    EXPECT_EQ(b->type, TXBGR);
    EXPECT_EQ(b->bpp, 8);
    EXPECT_EQ(b->subtype, TXPALETTED);
    EXPECT_EQ(level0(b), (Bytes{2, 1, 0}));
    ASSERT_NE(b->palette, nullptr);
    // Each three-byte file entry gains a zero fourth byte and keeps red first. The file defines
    // only three colours, so the fourth entry checked here must be zero rather than leftover
    // memory.
    const Bytes want = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(b->palette, b->palette + 16), want);
    txFree(&b);
}

TEST_F(FilterTest, PngSampleDepthsAreWidenedOrCutToEightBits)
{
    // Narrow grey samples are scaled to the full range, not just copied: in 0x3F the nibbles 3 and
    // 15 become 3 * 17 = 0x33 and 15 * 17 = 0xFF. For 16-bit samples the high byte is kept, so
    // 0x12 0x34 gives 0x12. Grey with alpha keeps both bytes at 16 bits per pixel and is expected
    // to report subtype -1.
    struct Case {
        int colorType, depth;
        Bytes rows; // 2 x 1 pixels
        int bpp, subtype;
        Bytes want;
    } cases[] = {
        {PNG_COLOR_TYPE_GRAY, 8, {7, 200}, 8, TXLUMINANCE, {7, 200}},
        {PNG_COLOR_TYPE_GRAY, 1, {0x40}, 8, TXLUMINANCE, {0, 255}}, // bits 0, 1
        {PNG_COLOR_TYPE_GRAY, 4, {0x3F}, 8, TXLUMINANCE, {0x33, 0xFF}},
        {PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xAB, 0xCD}, 8, TXLUMINANCE, {0x12, 0xAB}},
        {PNG_COLOR_TYPE_RGB, 16, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}, 24, 0, {1, 2, 3, 4, 5, 6}},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8}, 32, TXRGBA, {1, 2, 3, 4, 5, 6, 7, 8}},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, {9, 100, 8, 200}, 16, -1, {9, 100, 8, 200}},
    };
    txOptions(TXSETBYTEORDER, 1); // red first, as the file has it
    for (const Case &c : cases) {
        put("s.png", makePng(2, 1, c.colorType, c.depth, c.rows));
        txBitmap *b = load("s.png");
        ASSERT_NE(b, nullptr) << c.colorType << "/" << c.depth << " code " << lastCode;
        EXPECT_EQ(b->bpp, c.bpp) << c.colorType << "/" << c.depth;
        EXPECT_EQ(b->subtype, c.subtype) << c.colorType << "/" << c.depth;
        EXPECT_EQ(level0(b), c.want) << c.colorType << "/" << c.depth;
        txFree(&b);
    }
    // Two-bit palette indices come back one per byte, still paletted.
    put("p2.png", makePng(4, 1, PNG_COLOR_TYPE_PALETTE, 2, {0x1B}, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
    // 0x1B is 00 01 10 11 in binary, so the four pixels unpack to 0, 1, 2, 3. Unlike grey samples,
    // indices must not be scaled, or they would point at other palette entries.
    txBitmap *b = load("p2.png");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->subtype, TXPALETTED);
    EXPECT_EQ(level0(b), (Bytes{0, 1, 2, 3}));
    txFree(&b);
}

// --- PNM ------------------------------------------------------------------------

TEST_F(FilterTest, PnmPixmapIsStoredBlueFirstAndGreymapAsIs)
{
    // The headers also cover lines to be skipped before the size: a # comment in the pixmap and an
    // empty line in the greymap. Red and blue change places within each pixel, so 1, 2, 3 is
    // stored as 3, 2, 1.
    put("a.ppm", makePnm("P6\n# made by hand\n2 1\n255\n", {1, 2, 3, 4, 5, 6}));
    put("a.pgm", makePnm("P5\n\n2 2\n255\n", {9, 8, 7, 6}));
    txBitmap *p = load("a.ppm");
    txBitmap *g = load("a.pgm");
    ASSERT_NE(p, nullptr) << lastCode;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(p->type, TXRGB);
    EXPECT_EQ(p->subtype, 0);
    EXPECT_EQ(level0(p), (Bytes{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(g->subtype, TXLUMINANCE);
    EXPECT_EQ(g->bpp, 8);
    EXPECT_EQ(level0(g), (Bytes{9, 8, 7, 6}));
    txFree(&p);
    txFree(&g);
}

TEST_F(FilterTest, PnmHeadersOutsideTheSubsetAreRefused)
{
    const char *headers[] = {
        "P6\n2 1\n65535\n", // 16-bit samples
        "P6\n2 1\n254\n",   // another maxval
        "P6\n2 1 255\n",    // everything on one line
        "P6\n2\n255\n",     // one number
        "P6\n-2 1\n255\n",  // negative width
        "P6\n0 1\n255\n",
    };
    for (const char *h : headers) {
        // 64 data bytes are more than a 2 x 1 pixmap needs, even with 16-bit samples (12 bytes),
        // so the refusal comes from the header and not from missing pixels.
        put("bad.ppm", makePnm(h, Bytes(64, 1)));
        EXPECT_EQ(load("bad.ppm"), nullptr) << h;
        EXPECT_EQ(lastCode, ERRTLUNKNOWNFORMAT) << h;
    }
}

// --- DICOM ----------------------------------------------------------------------

TEST_F(FilterTest, DicomGreyImage)
{
    // Width and height differ and the six bytes are distinct, so swapped dimensions or reordered
    // rows would be noticed.
    put("d.dcm", makeDicom(3, 2, 1, {1, 2, 3, 4, 5, 6}));
    txBitmap *b = load("d.dcm");
    ASSERT_NE(b, nullptr) << lastCode;
    EXPECT_EQ(b->source, TXDICOM);
    EXPECT_EQ(b->width, 3);
    EXPECT_EQ(b->height, 2);
    EXPECT_EQ(b->bpp, 8);
    EXPECT_EQ(b->subtype, TXLUMINANCE);
    EXPECT_EQ(level0(b), (Bytes{1, 2, 3, 4, 5, 6}));
    txFree(&b);
}

} // namespace
