// Shared helpers of the texture loader tests: an in-memory file store behind
// the loader's replaceable file functions, builders for small image files of
// every format, and a temporary directory for writer tests.
#ifndef QV_TL_TEST_SUPPORT_H
#define QV_TL_TEST_SUPPORT_H

#include "Base.h"
#include "TL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// --- in-memory files ----------------------------------------------------------
// Files the loader sees while a MemFilesTest runs (installed through txInit).
std::map<std::string, Bytes> &memFiles();

// Resets every loader option to its default, installs the in-memory file
// functions and empties the store. Tests add files with put().
class MemFilesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static void put(const std::string &name, const Bytes &data) { memFiles()[name] = data; }
    // txLoad, keeping the code of a failure in lastCode.
    txBitmap *load(const std::string &name);
    int lastCode = 0;
};

// Puts every loader option back to its default.
void resetLoaderOptions();

// Level 0 of a bitmap as bytes (width x height x bpp/8 of them).
Bytes level0(const txBitmap *b);

// --- file builders --------------------------------------------------------------
void append(Bytes &to, const Bytes &more);
void put16(Bytes &b, size_t at, uint32_t v);
void put32(Bytes &b, size_t at, uint32_t v);

// TGA: `pixels` are the file's pixel bytes in file order; `map` the colour
// map bytes (3-byte entries) for image type 1.
Bytes makeTga(int imageType, int width, int height, int depth, int descriptor, const Bytes &pixels,
              const Bytes &map = {}, const std::string &id = "");
// BMP: rows given top to bottom without padding; written bottom-up (or
// top-down with a negative height) with 4-byte row padding.
Bytes makeBmp(int width, int height, int bpp, const Bytes &rowsTopDown, const Bytes &palette = {}, bool topDown = false,
              uint32_t compression = 0);
// DDS with S3TC data: `blocks` are all levels' blocks one after another.
Bytes makeDds(int width, int height, int levels, const char *fourcc, const Bytes &blocks);
// DDZ: one stored (raw) record per level given.
Bytes makeDdz(int width, int height, const char *fourcc, const std::vector<Bytes> &levels, const char *tag = "QVZ ");
// PNM with the given header text (e.g. "P6\n2 1\n255\n") and pixels.
Bytes makePnm(const std::string &header, const Bytes &pixels);
// DICOM subset file: 8-bit samples.
Bytes makeDicom(int width, int height, int samples, const Bytes &pixels);
// PNG encoded by libpng itself (independent of the filter's writer).
Bytes makePng(int width, int height, int colorType, int bitDepth, const Bytes &rows,
              const std::vector<uint8_t> &paletteRgb = {});

// Raw little-endian colour block for S3TC.
Bytes colorBlock(uint16_t c0, uint16_t c1, uint32_t indices);

// --- temporary directory ------------------------------------------------------
// A fresh directory under the test binary's folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string &name) const { return (dir / name).string(); }
    std::filesystem::path dir;
};

Bytes readFileBytes(const std::string &path);
void writeFileBytes(const std::string &path, const Bytes &data);

#endif
