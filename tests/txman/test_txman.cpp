// The texture manager against a real GL context: sharing by name and type,
// reference counts, filters and uploads per type, clamping to the card's
// size limit, the listing, release and reload, and the fatal paths.
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "WM.h"
#include "texture_fixture.h"
#include "txman.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

::testing::Environment *const xvfb_env = ::testing::AddGlobalTestEnvironment(new qvtest::XvfbEnvironment);
::testing::Environment *const tex_env = ::testing::AddGlobalTestEnvironment(new qvtest::TextureEnvironment);

class Txman : public qvtest::GLSuite {
protected:
    void SetUp() override
    {
        GLSuite::SetUp();
        if (IsSkipped())
            return;
        TXMAN_RELEASE_ALL();
        GLint max = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
        GLTEXTUREMAXSIZE = max;
        ASSERT_FALSE(dir_.path().empty());
        qvtest::WriteSolidTGA(dir_ / "a.tga", 4, 2, 255, 0, 0);
        qvtest::WriteSolidTGA(dir_ / "A.tga", 4, 2, 0, 0, 255);
        qvtest::WriteSolidTGA(dir_ / "b.tga", 2, 2, 0, 255, 0);
        qvtest::WriteSolidTGA(dir_ / "c.tga", 2, 2, 9, 9, 9);
    }
    void TearDown() override
    {
        if (!IsSkipped())
            TXMAN_RELEASE_ALL();
    }

    // Index of the live node that holds ID, or -1.
    static int NodeOf(int32_t id)
    {
        for (int i = 0; i <= MAXTEXTURES; i++)
            if (!TEXTURES[i].EMPTY && TEXTURES[i].UPLOADED && TEXTURES[i].TEXTURE == id)
                return i;
        return -1;
    }
    static bool IsTexture(int32_t id) { return glIsTexture(static_cast<GLuint>(id)) == GL_TRUE; }

    qvtest::TempDir dir_;
};

TEST_F(Txman, SameNameAndTypeShareOneTextureUntilLastUnload)
{
    const std::string a = dir_ / "a.tga";
    int32_t id = TXMAN_LOAD(a, LINEAR);
    ASSERT_NE(id, 0);
    EXPECT_EQ(TXMAN_LOAD(a, LINEAR), id);
    int n = NodeOf(id);
    ASSERT_EQ(n, 0);
    EXPECT_EQ(TEXTURES[n].REQS, 2);
    EXPECT_EQ(TEXTURES[n].NAME, a);

    TXMAN_UNLOAD(id);
    EXPECT_EQ(TEXTURES[n].REQS, 1);
    EXPECT_TRUE(IsTexture(id));
    TXMAN_UNLOAD(id);
    EXPECT_FALSE(IsTexture(id));
    EXPECT_TRUE(TEXTURES[n].EMPTY);
    EXPECT_FALSE(TEXTURES[n].UPLOADED);
    EXPECT_EQ(TEXTURES[n].NAME, a); // a freed node keeps its old name and id
    EXPECT_EQ(TEXTURES[n].TEXTURE, id);
    // A third unload finds no live node and changes nothing.
    TXMAN_UNLOAD(id);
    EXPECT_EQ(TEXTURES[n].REQS, 0);
}

TEST_F(Txman, NamesAreCaseSensitiveAndTypesAreSeparate)
{
    int32_t lower = TXMAN_LOAD(dir_ / "a.tga", NEAREST);
    int32_t upper = TXMAN_LOAD(dir_ / "A.tga", NEAREST);
    int32_t mip = TXMAN_LOAD(dir_ / "a.tga", MIPMAP_LINEAR);
    EXPECT_NE(lower, upper);
    EXPECT_NE(lower, mip);
    EXPECT_NE(upper, mip);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(lower));
    EXPECT_EQ(TexImage()[0], 255); // red first
    EXPECT_EQ(TexImage()[2], 0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(upper));
    EXPECT_EQ(TexImage()[0], 0);
    EXPECT_EQ(TexImage()[2], 255);
    EXPECT_EQ(TEXTURES[NodeOf(mip)].REQS, 1);
}

TEST_F(Txman, UnloadOfUnknownIdsChangesNothing)
{
    int32_t id = TXMAN_LOAD(dir_ / "a.tga", LINEAR);
    TXMAN_UNLOAD(0);
    TXMAN_UNLOAD(id + 1000);
    TXMAN_UNLOAD(-1);
    EXPECT_EQ(TEXTURES[NodeOf(id)].REQS, 1);
    EXPECT_TRUE(IsTexture(id));
}

TEST_F(Txman, FreedNodeIsReusedLowestFirst)
{
    TXMAN_LOAD(dir_ / "a.tga", LINEAR);
    int32_t b = TXMAN_LOAD(dir_ / "b.tga", LINEAR);
    TXMAN_LOAD(dir_ / "c.tga", LINEAR);
    ASSERT_EQ(NodeOf(b), 1);
    TXMAN_UNLOAD(b);
    int32_t again = TXMAN_LOAD(dir_ / "A.tga", LINEAR);
    EXPECT_EQ(NodeOf(again), 1);
    EXPECT_EQ(TEXTURES[1].NAME, dir_ / "A.tga");
    EXPECT_EQ(TEXTURES[3].NAME, "empty");
}

TEST_F(Txman, FiltersAndUploadFollowTheType)
{
    struct Case {
        int32_t type;
        GLint mag, min;
        bool mipmapped;
    } cases[] = {
        {NEAREST, GL_NEAREST, GL_NEAREST, false},
        {LINEAR, GL_LINEAR, GL_LINEAR, false},
        {MIPMAP_NEAREST, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, true},
        {MIPMAP_LINEAR, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, true},
    };
    for (const Case &c : cases) {
        int32_t id = TXMAN_LOAD(dir_ / "a.tga", c.type);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
        GLint mag = 0, min = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        EXPECT_EQ(mag, c.mag) << "type " << c.type;
        EXPECT_EQ(min, c.min) << "type " << c.type;
        EXPECT_EQ(TexLevel(GL_TEXTURE_WIDTH, 0), 4) << "type " << c.type;
        // Built mipmaps exist only for the mipmapped types.
        EXPECT_EQ(TexLevel(GL_TEXTURE_WIDTH, 1), c.mipmapped ? 2 : 0) << "type " << c.type;
        EXPECT_EQ(TexLevel(GL_TEXTURE_WIDTH, 2), c.mipmapped ? 1 : 0) << "type " << c.type;
    }
}

TEST_F(Txman, UnknownTypeCreatesTextureWithoutImage)
{
    int32_t id = TXMAN_LOAD(dir_ / "a.tga", 7);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(IsTexture(id));
    int n = NodeOf(id);
    ASSERT_GE(n, 0);
    EXPECT_TRUE(TEXTURES[n].UPLOADED);
    EXPECT_EQ(TEXTURES[n].TEXTTYPE, 7);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
    EXPECT_EQ(TexLevel(GL_TEXTURE_WIDTH, 0), 0);
    GLint min = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    EXPECT_EQ(min, GL_NEAREST_MIPMAP_LINEAR); // GL's default, untouched
}

TEST_F(Txman, RgbRowsWithoutPaddingUploadExactly)
{
    // 5 pixels of 3 bytes: rows that are not a multiple of 4 bytes long.
    std::vector<uint8_t> px;
    for (int i = 0; i < 5 * 3; i++)
        px.insert(px.end(), {uint8_t(i * 7), uint8_t(i * 11 + 1), uint8_t(255 - i)});
    qvtest::WriteTGA(dir_ / "odd.tga", 5, 3, 24, px);
    int32_t id = TXMAN_LOAD(dir_ / "odd.tga", NEAREST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
    std::vector<uint8_t> tex = TexImage();
    ASSERT_EQ(tex.size(), 5u * 3u * 4u);
    for (int i = 0; i < 15; i++)
        for (int ch = 0; ch < 3; ch++)
            EXPECT_EQ(tex[i * 4 + ch], px[i * 3 + ch]) << "pixel " << i << " channel " << ch;
    EXPECT_EQ(TXMAN_DATATYPE(id), RGB);
}

TEST_F(Txman, PalettedImagesArriveInTheirColours)
{
    // 8-bit BMP with a palette (entry 0 red, entry 1 blue), 3x2 pixels stored
    // bottom row first, rows padded to 4 bytes.
    auto u32 = [](std::vector<uint8_t> &v, uint32_t x) {
        for (int i = 0; i < 4; i++)
            v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    auto u16 = [](std::vector<uint8_t> &v, uint16_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    const uint32_t offset = 14 + 40 + 256 * 4;
    std::vector<uint8_t> bmp = {'B', 'M'};
    u32(bmp, offset + 8);
    u32(bmp, 0);
    u32(bmp, offset);
    u32(bmp, 40);
    u32(bmp, 3);
    u32(bmp, 2);
    u16(bmp, 1);
    u16(bmp, 8);
    for (uint32_t v : {0u, 8u, 0u, 0u, 256u, 0u})
        u32(bmp, v);
    std::vector<uint8_t> palette(256 * 4, 0);
    palette[2] = 255; // entry 0: blue, green, red, 0
    palette[4] = 255; // entry 1
    bmp.insert(bmp.end(), palette.begin(), palette.end());
    bmp.insert(bmp.end(), {1, 1, 0, 0, 0, 1, 0, 0});
    {
        std::ofstream f(dir_ / "pal.bmp", std::ios::binary);
        f.write(reinterpret_cast<const char *>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    }
    int32_t id = TXMAN_LOAD(dir_ / "pal.bmp", NEAREST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
    std::vector<uint8_t> tex = TexImage();
    ASSERT_EQ(tex.size(), 3u * 2u * 4u);
    const int index[6] = {0, 1, 0, 1, 1, 0};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(tex[i * 4 + 0], index[i] == 0 ? 255 : 0) << "pixel " << i;
        EXPECT_EQ(tex[i * 4 + 2], index[i] == 1 ? 255 : 0) << "pixel " << i;
    }
}

TEST_F(Txman, DataTypeOfLiveTexturesOnly)
{
    std::vector<uint8_t> px(2 * 2 * 4, 200);
    qvtest::WriteTGA(dir_ / "rgba.tga", 2, 2, 32, px);
    int32_t rgb = TXMAN_LOAD(dir_ / "a.tga", LINEAR);
    int32_t rgba = TXMAN_LOAD(dir_ / "rgba.tga", LINEAR);
    EXPECT_EQ(TXMAN_DATATYPE(rgb), 24);
    EXPECT_EQ(TXMAN_DATATYPE(rgba), 32);
    EXPECT_EQ(TXMAN_DATATYPE(rgba + 500), 0);
    TXMAN_UNLOAD(rgba);
    EXPECT_EQ(TXMAN_DATATYPE(rgba), 0);
}

TEST_F(Txman, OwnLevelsAreUploadedOneByOneUnderEveryMode)
{
    for (int32_t mode : {MIPMAP, NORMAL}) {
        txBitmap *bmp = txCreateDummy(TXBGR, 8, 4);
        ASSERT_NE(bmp, nullptr);
        const int sizes[][2] = {{4, 2}, {2, 1}};
        for (int l = 1; l <= 2; l++) {
            bmp->imagesize[l] = sizes[l - 1][0] * sizes[l - 1][1] * 3;
            bmp->image[l] =
                static_cast<unsigned char *>(SYS_MemGet(static_cast<size_t>(bmp->imagesize[l]), "test level"));
            memset(bmp->image[l], 40 * l, static_cast<size_t>(bmp->imagesize[l]));
        }
        bmp->mipmap = 3;
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        TXMAN_UPLOAD(bmp, mode);
        EXPECT_EQ(TexLevel(GL_TEXTURE_WIDTH, 0), 8);
        EXPECT_EQ(TexLevel(GL_TEXTURE_WIDTH, 1), 4);
        EXPECT_EQ(TexLevel(GL_TEXTURE_HEIGHT, 2), 1);
        EXPECT_EQ(TexImage(2)[0], 80); // the file's own level, not a built one
        GLint maxLevel = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
        EXPECT_EQ(maxLevel, 2);
        glDeleteTextures(1, &id);
        txFree(&bmp);
    }
}

TEST_F(Txman, CompressedLevelsGoUpAsTheyAre)
{
    const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    if (ext == nullptr || strstr(ext, "GL_EXT_texture_compression_s3tc") == nullptr)
        GTEST_SKIP() << "no S3TC on this driver";
    // One DXT1 block per level: colour 0 pure red (565), every index 0.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    txBitmap *bmp = txCreateDummy(TXBGR, 4, 4);
    ASSERT_NE(bmp, nullptr);
    SYS_MemFree(bmp->image[0]);
    bmp->type = TXCOMPRESSED;
    bmp->subtype = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    bmp->mipmap = 2;
    for (int l = 0; l < 2; l++) {
        bmp->imagesize[l] = 8;
        bmp->image[l] = static_cast<unsigned char *>(SYS_MemGet(8, "test block"));
        memcpy(bmp->image[l], block, 8);
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    TXMAN_UPLOAD(bmp, MIPMAP);
    EXPECT_EQ(TexLevel(GL_TEXTURE_COMPRESSED, 0), GL_TRUE);
    EXPECT_EQ(TexLevel(GL_TEXTURE_INTERNAL_FORMAT, 0), GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    EXPECT_EQ(TexLevel(GL_TEXTURE_WIDTH, 1), 2);
    std::vector<uint8_t> tex = TexImage(0);
    ASSERT_EQ(tex.size(), 64u);
    EXPECT_EQ(tex[0], 255);
    EXPECT_EQ(tex[1], 0);
    EXPECT_EQ(tex[2], 0);
    GLint maxLevel = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    EXPECT_EQ(maxLevel, 1);
    glDeleteTextures(1, &id);
    txFree(&bmp);
}

class TxmanLog : public Txman {
protected:
    void SetUp() override
    {
        Txman::SetUp();
        if (IsSkipped())
            return;
        log_ = dir_ / "debug.log";
        SYS_DbgLogFile(log_.c_str());
        SYS_DbgSetFlag(DBG_ON);
    }
    void TearDown() override
    {
        SYS_DbgSetFlag(0);
        Txman::TearDown();
    }
    std::string log_;
};

TEST_F(TxmanLog, ImagesLargerThanTheCardAreShrunkSideBySide)
{
    GLTEXTUREMAXSIZE = 16;
    qvtest::WriteSolidTGA(dir_ / "wide.tga", 64, 8, 10, 20, 30);
    qvtest::WriteSolidTGA(dir_ / "tall.tga", 8, 64, 10, 20, 30);
    qvtest::WriteSolidTGA(dir_ / "edge.tga", 16, 16, 10, 20, 30);
    struct Case {
        const char *name;
        int w, h;
        const char *line;
    } cases[] = {
        {"wide.tga", 16, 8, "   - 64x8 -> 16x8\n"},
        {"tall.tga", 8, 16, "   - 8x64 -> 8x16\n"},
        {"edge.tga", 16, 16, nullptr}, // exactly the limit: left alone
    };
    for (const Case &c : cases) {
        int32_t id = TXMAN_LOAD(dir_ / c.name, LINEAR);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
        EXPECT_EQ(TexLevel(GL_TEXTURE_WIDTH), c.w) << c.name;
        EXPECT_EQ(TexLevel(GL_TEXTURE_HEIGHT), c.h) << c.name;
        EXPECT_EQ(TexImage()[2], 30) << c.name; // box averaging keeps a plain colour
    }
    std::string log = qvtest::ReadText(log_);
    EXPECT_THAT(log, HasSubstr(" - scaling down " + (dir_ / "wide.tga") + "\n   - 64x8 -> 16x8\n"));
    EXPECT_THAT(log, HasSubstr(" - scaling down " + (dir_ / "tall.tga") + "\n   - 8x64 -> 8x16\n"));
    EXPECT_THAT(log, Not(HasSubstr("scaling down " + (dir_ / "edge.tga"))));
}

// A DXT1 DDS of 16x16 with its 3 levels, every block plain red.
static void WriteRedDDS(const std::string &path)
{
    std::vector<uint8_t> d;
    auto u32 = [&d](uint32_t x) {
        for (int i = 0; i < 4; i++)
            d.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    d.insert(d.end(), {'D', 'D', 'S', ' '});
    for (uint32_t v : {124u, 0xA1007u, 16u, 16u, 128u, 0u, 3u})
        u32(v);
    for (int i = 0; i < 11; i++)
        u32(0);
    u32(32);
    u32(4);
    d.insert(d.end(), {'D', 'X', 'T', '1'});
    for (int i = 0; i < 5; i++)
        u32(0);
    for (uint32_t v : {0x401008u, 0u, 0u, 0u, 0u})
        u32(v);
    for (int blocks : {16, 4, 1})
        for (int b = 0; b < blocks; b++)
            d.insert(d.end(), {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0});
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(d.data()), static_cast<std::streamsize>(d.size()));
}

TEST_F(TxmanLog, ImagesWithOwnLevelsLoseTheirLeadingLevelsToFit)
{
    const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    const bool s3tc = ext != nullptr && strstr(ext, "GL_EXT_texture_compression_s3tc") != nullptr;
    const std::string dds = dir_ / "red.dds";
    WriteRedDDS(dds);
    GLTEXTUREMAXSIZE = 8;
    // Decoded by the loader (no DXT1 on the card), then kept compressed.
    for (int32_t dxt1 : {0, 1}) {
        if (dxt1 && !s3tc)
            continue;
        GLHAVEDXT1 = dxt1;
        int32_t id = TXMAN_LOAD(dds, LINEAR);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
        EXPECT_EQ(TexLevel(GL_TEXTURE_WIDTH, 0), 8) << "DXT1 " << dxt1;
        EXPECT_EQ(TexLevel(GL_TEXTURE_WIDTH, 1), 4) << "DXT1 " << dxt1;
        EXPECT_EQ(TexLevel(GL_TEXTURE_COMPRESSED, 0), dxt1 ? GL_TRUE : GL_FALSE);
        GLint maxLevel = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
        EXPECT_EQ(maxLevel, 1) << "DXT1 " << dxt1;
        std::vector<uint8_t> tex = TexImage(0);
        ASSERT_EQ(tex.size(), 8u * 8u * 4u);
        EXPECT_GT(tex[0], 240) << "DXT1 " << dxt1;
        EXPECT_EQ(tex[2], 0) << "DXT1 " << dxt1;
        TXMAN_UNLOAD(id);
    }
    GLHAVEDXT1 = 0;
    EXPECT_THAT(qvtest::ReadText(log_), HasSubstr(" - scaling down " + dds + "\n   - 16x16 -> 8x8\n"));
}

TEST_F(TxmanLog, ReloadTakesNewPixelsAndKeepsTexturesWhoseFileIsGone)
{
    const std::string a = dir_ / "a.tga";
    int32_t first = TXMAN_LOAD(a, NEAREST);
    qvtest::WriteSolidTGA(a, 4, 2, 0, 0, 255);
    TXMAN_RELOAD_ALL();
    int n = 0;
    ASSERT_TRUE(TEXTURES[n].UPLOADED);
    int32_t second = TEXTURES[n].TEXTURE;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(second));
    EXPECT_EQ(TexImage()[2], 255);
    EXPECT_EQ(TexImage()[0], 0);
    EXPECT_EQ(TEXTURES[n].REQS, 1);
    if (second != first) {
        EXPECT_FALSE(IsTexture(first));
    }

    std::filesystem::remove(a);
    TXMAN_RELOAD_ALL();
    EXPECT_THAT(qvtest::ReadText(log_), HasSubstr("Error occoured ! Texture Loader Error. (NIL RETURN VALUE)\n"));
    EXPECT_EQ(TEXTURES[n].TEXTURE, second);
    EXPECT_TRUE(TEXTURES[n].UPLOADED);
    EXPECT_TRUE(IsTexture(second));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(second));
    EXPECT_EQ(TexImage()[2], 255);
}

TEST_F(TxmanLog, ReloadOfOneNameFillsItsTexturesInPlaceOrKeepsThemWithTheMessage)
{
    const std::string a = dir_ / "a.tga", b = dir_ / "b.tga";
    const int32_t nearest = TXMAN_LOAD(a, NEAREST), mip = TXMAN_LOAD(a, MIPMAP_LINEAR), other = TXMAN_LOAD(b, NEAREST);
    qvtest::WriteSolidTGA(a, 4, 2, 0, 0, 255);
    std::string error;
    EXPECT_EQ(TXMAN_RELOAD(a, &error), 2) << "both types of the name";
    for (int32_t id : {nearest, mip}) {
        const int node = NodeOf(id);
        ASSERT_GE(node, 0) << "the GL name stays";
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
        EXPECT_EQ(TexImage()[0], 0);
        EXPECT_EQ(TexImage()[2], 255);
        EXPECT_EQ(TEXTURES[node].REQS, 1);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(other));
    EXPECT_EQ(TexImage()[1], 255) << "another name is left alone";

    EXPECT_EQ(TXMAN_RELOAD(dir_ / "nobody.tga", &error), 0) << "no texture of that name";

    // A damaged file: the message names it, the texture keeps its image.
    std::ofstream(a, std::ios::binary | std::ios::trunc) << "TGA?";
    EXPECT_EQ(TXMAN_RELOAD(a, &error), -1);
    EXPECT_THAT(error, HasSubstr(a));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(nearest));
    EXPECT_EQ(TexImage()[2], 255);
    EXPECT_TRUE(IsTexture(nearest));
}

TEST_F(Txman, InfoListsUsedNodes)
{
    const std::string info = dir_ / "textures.txt";
    TXMAN_INFO(info);
    EXPECT_EQ(qvtest::ReadText(info), "quorvane texture management system\n \n");

    int32_t a = TXMAN_LOAD(dir_ / "a.tga", LINEAR);
    TXMAN_LOAD(dir_ / "a.tga", LINEAR);
    int32_t b = TXMAN_LOAD(dir_ / "b.tga", MIPMAP_LINEAR);
    int32_t c = TXMAN_LOAD(dir_ / "c.tga", NEAREST);
    TXMAN_UNLOAD(c);
    TXMAN_INFO(info);
    EXPECT_EQ(qvtest::ReadText(info), "quorvane texture management system\n \n" + (dir_ / "a.tga") + " OpenGL ref.:" +
                                          std::to_string(a) + " uploaded:TRUE type:1 reqs.:2\n" + (dir_ / "b.tga") +
                                          " OpenGL ref.:" + std::to_string(b) + " uploaded:TRUE type:3 reqs.:1\n");
    // A file that cannot be created is skipped without a word.
    TXMAN_INFO(dir_ / "missing-folder/textures.txt");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing-folder"));
}

TEST_F(Txman, ReleaseAllDeletesAndInitOnlyForgets)
{
    int32_t a = TXMAN_LOAD(dir_ / "a.tga", LINEAR);
    int32_t b = TXMAN_LOAD(dir_ / "b.tga", LINEAR);
    TXMAN_RELEASE_ALL();
    EXPECT_FALSE(IsTexture(a));
    EXPECT_FALSE(IsTexture(b));
    for (int i = 0; i <= MAXTEXTURES; i++) {
        EXPECT_TRUE(TEXTURES[i].EMPTY);
        EXPECT_EQ(TEXTURES[i].NAME, "empty");
        EXPECT_EQ(TEXTURES[i].TEXTTYPE, MIPMAP_LINEAR);
        EXPECT_EQ(TEXTURES[i].REQS, 0);
        if (HasFailure())
            break;
    }

    int32_t kept = TXMAN_LOAD(dir_ / "a.tga", LINEAR);
    TXMAN_INIT();
    EXPECT_TRUE(TEXTURES[0].EMPTY);
    EXPECT_TRUE(IsTexture(kept)); // GL still holds it; the table forgot it
    int32_t second = TXMAN_LOAD(dir_ / "a.tga", LINEAR);
    EXPECT_NE(second, kept);
    GLuint k = static_cast<GLuint>(kept);
    glDeleteTextures(1, &k);
}

using TxmanDeathTest = Txman;

TEST_F(TxmanDeathTest, MissingImageEndsWithLoaderMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string name = dir_ / "nothere.tga";
    EXPECT_EXIT(TXMAN_LOAD(name, MIPMAP_LINEAR), ::testing::ExitedWithCode(1),
                HasSubstr("Error occoured ! Texture Loader Error. ( " + name + " ) File not found."));
}

// TXMAN_TRYLOAD gives the message back (it names the file and what is wrong
// with it, in the loader's words) and keeps nothing of the failed load.
TEST_F(Txman, TryLoadGivesTheMessageBackAndKeepsNothing)
{
    qvtest::WriteText(dir_ / "cut.tga", qvtest::ReadText(dir_ / "a.tga").substr(0, 20));
    qvtest::WriteText(dir_ / "foreign.png", "GIF89a not a picture the loader knows");
    struct Case {
        std::string name;
        std::string says;
    } cases[] = {
        {dir_ / "nothere.tga", "File not found."},
        {dir_ / "cut.tga", "Damaged Targa (TGA) file: it is shorter than its header says (20 bytes)."},
        {dir_ / "foreign.png", "Not an image of a format the loader knows (it starts with 47 49 46 38)."},
    };
    for (const Case &c : cases) {
        std::string message = "untouched";
        EXPECT_EQ(0, TXMAN_TRYLOAD(c.name, MIPMAP_LINEAR, &message)) << c.name;
        EXPECT_EQ("Error occoured ! Texture Loader Error. ( " + c.name + " ) " + c.says, message);
        EXPECT_EQ(0, TXMAN_TRYLOAD(c.name, MIPMAP_LINEAR, nullptr));
    }
    for (int i = 0; i <= MAXTEXTURES; i++)
        EXPECT_TRUE(TEXTURES[i].EMPTY) << "node " << i;
    // A good image through the same call is loaded and shared as usual.
    int32_t id = TXMAN_TRYLOAD(dir_ / "a.tga", LINEAR, nullptr);
    EXPECT_NE(0, id);
    EXPECT_EQ(id, TXMAN_LOAD(dir_ / "a.tga", LINEAR));
    EXPECT_EQ(2, TEXTURES[0].REQS);
}

TEST_F(TxmanDeathTest, FullTableEndsWithLoaderMessageNamingTheCause)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string name = dir_ / "a.tga";
    EXPECT_EXIT(
        {
            for (int i = 0; i <= MAXTEXTURES; i++) {
                TEXTURES[i].NAME = "taken" + std::to_string(i);
                TEXTURES[i].EMPTY = false;
                TEXTURES[i].UPLOADED = true;
                TEXTURES[i].TEXTURE = 100000 + i;
            }
            TXMAN_LOAD(name, LINEAR);
        },
        ::testing::ExitedWithCode(1),
        HasSubstr("Error occoured ! Texture Loader Error. ( " + name + " ) Texture table full."));
}

} // namespace
