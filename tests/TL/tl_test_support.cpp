/*
 * Feeds the texture loader from an in-memory file store and builds the small image files that go
 * into it. The loader calls back through a table of functions that share one map of files and one
 * remembered name, so an open has to succeed before a read or size query means anything. The
 * fixture installs that table before each test and withdraws it afterwards, clearing the map both
 * times. Most builders start from a zeroed header, patch fields in at fixed offsets in
 * little-endian order and append the payload; PNG data is encoded by libpng instead.
 */
#include "tl_test_support.h"

#include <png.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {
// Set by the last successful open. The read and size callbacks take no argument, so this is how
// they find their file, and just one file can be current at a time.
std::string openName;
bool isOpen = false;

int memOpen(const char *name)
{
    // An error left by an earlier call would otherwise still be there after a successful open.
    errClear();
    auto it = memFiles().find(name);
    if (it == memFiles().end()) {
        errSetLastError(ERRFILENOTFOUND);
        return -1;
    }
    openName = name;
    isOpen = true;
    return 0;
}

// Hands the caller a newly allocated copy, which memClose does not release. The store itself is
// never exposed to changes by the loader.
unsigned char *memRead(void)
{
    const Bytes &data = memFiles()[openName];
    // Twice the file size is requested, so a 10-byte file gets 20 bytes, and an empty file still
    // gets 1 rather than a zero-size request. memSize reports the true length.
    size_t room = data.empty() ? 1 : data.size() * 2;
    auto *p = static_cast<unsigned char *>(_SYS_MemGet(room, "tl_test_support.cpp", __LINE__, "test file"));
    if (p && !data.empty())
        memcpy(p, data.data(), data.size());
    return p;
}

int memSize(void)
{
    return static_cast<int>(memFiles()[openName].size());
}
void memClose(void)
{
    isOpen = false;
}
// Returns the size, so an empty file gives 0 and still counts as present; just -1 means the name
// is unknown.
int memExist(const char *name)
{
    auto it = memFiles().find(name);
    return it == memFiles().end() ? -1 : static_cast<int>(it->second.size());
}

// Filled by position, so the order has to match the members of txFunctions.
const txFunctions kMemFunctions = {memOpen, memRead, memSize, memClose, memExist};
} // namespace

std::map<std::string, Bytes> &memFiles()
{
    // Built on first use and shared by the whole process, which is why the fixture has to empty it
    // around each test.
    static std::map<std::string, Bytes> files;
    return files;
}

void resetLoaderOptions()
{
    txOptions(TXDECOMPRESSDDS, TXNODECOMPRESS);
    txOptions(TXSETVERBOSE, 0);
    txOptions(TXSETQUALITY, 0);
    txOptions(TXSETBYTEORDER, 0);
    txOptions(TXHORIZONTALFLIP, 0);
    txOptions(TXJPEGBASELINE, 1);
    txOptions(TXJPEGPROGRESSIVE, 1);
    txOptions(TXJPEGOPTIMIZE, 100);
    txOptions(TXJPEGSMOOTH, 0);
    txOptions(TXJPEGQUALITY, 75);
    txOptions(TXSETPNGCOMP, 9);
    txOptions(TXDXT1, 0);
    txOptions(TXDXT3, 0);
    txOptions(TXDXT5, 0);
    txOptions(TXSETMAXPIXELS, TX_DEFAULTMAXPIXELS);
}

void MemFilesTest::SetUp()
{
    memFiles().clear();
    txInit(&kMemFunctions);
    resetLoaderOptions();
}

void MemFilesTest::TearDown()
{
    memFiles().clear();
    txInit(nullptr);
    resetLoaderOptions();
}

txBitmap *MemFilesTest::load(const std::string &name)
{
    txBitmap *b = txLoad(name.c_str());
    // Read straight after the load, whether it succeeded or not, before another call can replace
    // the code.
    lastCode = errGetLastError();
    return b;
}

Bytes level0(const txBitmap *b)
{
    // Widened before multiplying so the product is computed in size_t. A 4 x 2 bitmap at 24 bpp
    // gives 4 * 2 * 3 = 24 bytes, with rows taken as unpadded.
    size_t n = static_cast<size_t>(b->width) * b->height * (b->bpp / 8);
    return Bytes(b->image[0], b->image[0] + n);
}

void append(Bytes &to, const Bytes &more)
{
    size_t at = to.size();
    to.resize(at + more.size());
    if (!more.empty())
        memcpy(to.data() + at, more.data(), more.size());
}

// Low byte first: 0x1234 is stored as 34 12, and bits above 16 are dropped. The buffer is not
// grown, so both bytes must already exist.
void put16(Bytes &b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(Bytes &b, size_t at, uint32_t v)
{
    // put16 keeps just the low half here, so 0x11223344 becomes 44 33 22 11.
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

Bytes makeTga(int imageType, int width, int height, int depth, int descriptor, const Bytes &pixels, const Bytes &map,
              const std::string &id)
{
    Bytes f(18, 0);
    // The length field is a single byte, so an id can have at most 255 characters.
    f[0] = static_cast<uint8_t>(id.size());
    f[1] = map.empty() ? 0 : 1;
    f[2] = static_cast<uint8_t>(imageType);
    if (!map.empty()) {
        // The map length is counted in entries: 6 bytes make 2 entries of 24 bits.
        put16(f, 5, static_cast<uint32_t>(map.size() / 3));
        f[7] = 24;
    }
    put16(f, 12, width);
    put16(f, 14, height);
    f[16] = static_cast<uint8_t>(depth);
    f[17] = static_cast<uint8_t>(descriptor);
    // TGA readers expect the id, then the colour map, then the pixels, directly after the 18-byte
    // header.
    append(f, Bytes(id.begin(), id.end()));
    append(f, map);
    append(f, pixels);
    return f;
}

Bytes makeBmp(int width, int height, int bpp, const Bytes &rowsTopDown, const Bytes &palette, bool topDown,
              uint32_t compression)
{
    const size_t rowBytes = static_cast<size_t>(width) * bpp / 8;
    // Rounds up to a multiple of 4: three 24-bit pixels take 9 bytes and are stored in 12.
    const size_t stride = (rowBytes + 3) & ~size_t(3);
    // The 14-byte file header and 40-byte info header come first, so a two-entry palette (8 bytes)
    // puts the pixels at 62.
    const uint32_t offset = 54 + static_cast<uint32_t>(palette.size());
    Bytes f(offset, 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 10, offset);
    put32(f, 14, 40);
    put32(f, 18, width);
    put32(f, 22, topDown ? static_cast<uint32_t>(-height) : static_cast<uint32_t>(height));
    put16(f, 26, 1);
    put16(f, 28, bpp);
    put32(f, 30, compression);
    put32(f, 34, static_cast<uint32_t>(stride * height));
    put32(f, 46, static_cast<uint32_t>(palette.size() / 4));
    std::copy(palette.begin(), palette.end(), f.begin() + 54);
    for (int r = 0; r < height; r++) {
        // Bottom-up files store the last row first: with height 3, r = 0 takes source row 2.
        int src = topDown ? r : height - 1 - r;
        Bytes row(stride, 0xEE); // padding bytes that must not reach the bitmap
        memcpy(row.data(), rowsTopDown.data() + src * rowBytes, rowBytes);
        append(f, row);
    }
    // Patched last because the total is known just after the rows are in.
    put32(f, 2, static_cast<uint32_t>(f.size()));
    return f;
}

Bytes makeDds(int width, int height, int levels, const char *fourcc, const Bytes &blocks)
{
    // The 4-byte magic plus a 124-byte header. Offsets below count from the start of the file, so
    // they are 4 higher than within the header.
    Bytes f(128, 0);
    memcpy(f.data(), "DDS ", 4);
    put32(f, 4, 124);
    put32(f, 12, height);
    put32(f, 16, width);
    put32(f, 28, levels);
    put32(f, 76, 32);
    put32(f, 80, 4); // pixel format has a four-character code
    memcpy(f.data() + 84, fourcc, 4);
    append(f, blocks);
    return f;
}

Bytes makeDdz(int width, int height, const char *fourcc, const std::vector<Bytes> &levels, const char *tag)
{
    Bytes f(14, 0);
    memcpy(f.data(), tag, 4);
    put16(f, 4, width);
    put16(f, 6, height);
    memcpy(f.data() + 8, fourcc, 4);
    put16(f, 12, static_cast<uint32_t>(levels.size()));
    for (const Bytes &l : levels) {
        size_t at = f.size();
        f.resize(at + 4);
        // The record length is written negated to mark stored data: an 8-byte level gets -8, or F8
        // FF FF FF.
        put32(f, at, static_cast<uint32_t>(-static_cast<int32_t>(l.size())));
        append(f, l);
    }
    return f;
}

Bytes makePnm(const std::string &header, const Bytes &pixels)
{
    Bytes f(header.begin(), header.end());
    append(f, pixels);
    return f;
}

Bytes makeDicom(int width, int height, int samples, const Bytes &pixels)
{
    Bytes f(128, 0);
    const char magic[] = "DICM";
    // Stops after four characters to leave out the string's terminating zero.
    append(f, Bytes(magic, magic + 4));
    // An 8-byte element header with a 16-bit length, followed by a 2-byte value.
    auto shortElement = [&f](uint16_t group, uint16_t element, const char *vr, uint16_t value) {
        size_t at = f.size();
        f.resize(at + 10);
        put16(f, at, group);
        put16(f, at + 2, element);
        f[at + 4] = static_cast<uint8_t>(vr[0]);
        f[at + 5] = static_cast<uint8_t>(vr[1]);
        put16(f, at + 6, 2);
        put16(f, at + 8, value);
    };
    // OB elements have two reserved bytes before a 32-bit length. The resize has already zeroed
    // them, so they are not written here.
    auto longElement = [&f](uint16_t group, uint16_t element, const Bytes &value) {
        size_t at = f.size();
        f.resize(at + 12);
        put16(f, at, group);
        put16(f, at + 2, element);
        f[at + 4] = 'O';
        f[at + 5] = 'B';
        put32(f, at + 8, static_cast<uint32_t>(value.size()));
        append(f, value);
    };
    longElement(0x0002, 0x0001, Bytes{0, 1}); // file meta version
    shortElement(0x0028, 0x0002, "US", static_cast<uint16_t>(samples));
    shortElement(0x0028, 0x0010, "US", static_cast<uint16_t>(height));
    shortElement(0x0028, 0x0011, "US", static_cast<uint16_t>(width));
    shortElement(0x0028, 0x0100, "US", 8);
    longElement(0x7FE0, 0x0010, pixels);
    return f;
}

namespace {
// libpng delivers its output in pieces; the io pointer is the vector registered by makePng.
void pngAppend(png_structp png, png_bytep data, png_size_t n)
{
    append(*static_cast<Bytes *>(png_get_io_ptr(png)), Bytes(data, data + n));
}
// Nothing to flush in memory, but a null callback would make libpng use its stdio flush on a
// pointer that is no FILE.
void pngNoFlush(png_structp) {}
} // namespace

Bytes makePng(int width, int height, int colorType, int bitDepth, const Bytes &rows,
              const std::vector<uint8_t> &paletteRgb)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so a failed encode returns an empty vector, not
    // a partial file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, pngAppend, pngNoFlush);
    png_set_IHDR(png, info, width, height, bitDepth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    // Takes complete triples and ignores leftovers: 7 bytes give 2 entries.
    for (size_t i = 0; i + 2 < paletteRgb.size(); i += 3)
        plte.push_back({paletteRgb[i], paletteRgb[i + 1], paletteRgb[i + 2]});
    if (!plte.empty())
        png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
    png_write_info(png, info);
    // Valid once the header is set, and rounded up to whole bytes: ten 1-bit pixels take 2. The
    // caller's rows must be packed at this size.
    const size_t rowBytes = png_get_rowbytes(png, info);
    for (int y = 0; y < height; y++)
        png_write_row(png, const_cast<png_bytep>(rows.data()) + y * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Two 16-bit endpoint colours, then 2 index bits for each of the block's 16 pixels.
Bytes colorBlock(uint16_t c0, uint16_t c1, uint32_t indices)
{
    Bytes b(8);
    put16(b, 0, c0);
    put16(b, 2, c1);
    put32(b, 4, indices);
    return b;
}

TempDir::TempDir()
{
    static std::atomic<int> counter{0};
    // The process id separates test processes running at once, and the counter separates instances
    // within one.
    dir = std::filesystem::path(QV_BINARY_DIR) / "tl-test-tmp" /
          (std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
}

TempDir::~TempDir()
{
    // The error_code overload does not throw on a failed removal, which would end the program from
    // a destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
Bytes readFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces existing content. The stream closes on return, so the data can be read back right away.
void writeFileBytes(const std::string &path, const Bytes &data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}
