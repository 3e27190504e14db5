// The show's GL texture manager: a fixed table of named GL textures with
// reference counts, filled through the texture loader.
//
// Depends on TL (TXLOAD, txScale, txFree, txOptions), the window manager's
// GL capability results (GLTEXTUREMAXSIZE, GLHAVEDXT1/3/5) and MSGBOX, the
// GL table and Base's LOG.
#include <stdio.h>

#include "Base.h"
#include "GLTable.h"
#include "WM.h"
#include "txman.h"

// Node defaults are the fresh state, so the table is empty from the start.
txNode TEXTURES[MAXTEXTURES + 1];

static void txman_Fresh(txNode &node)
{
    node.NAME = "empty";
    node.TEXTURE = 0;
    node.UPLOADED = false;
    node.EMPTY = true;
    node.TEXTTYPE = MIPMAP_LINEAR;
    node.REQS = 0;
}

static bool txman_Live(const txNode &node)
{
    return !node.EMPTY && node.UPLOADED;
}

// The message of a texture that cannot be had: the name and, when known,
// what is wrong with it.
static std::string txman_Message(const std::string &filename, const std::string &cause)
{
    std::string text = "Error occoured ! Texture Loader Error. ( " + filename + " )";
    if (!cause.empty())
        text += " " + cause;
    return text;
}

// The loader keeps S3TC data compressed only for the formats the card takes.
static void txman_PassCompression(void)
{
    txOptions(TXDXT1, GLHAVEDXT1 ? 1 : 0);
    txOptions(TXDXT3, GLHAVEDXT3 ? 1 : 0);
    txOptions(TXDXT5, GLHAVEDXT5 ? 1 : 0);
}

// Frees the leading levels of a bitmap that brings its own levels until
// level 0 fits max (or one level is left), so the rest stays a valid chain.
static void txman_DropLevels(txBitmap *bmp, int max)
{
    while (bmp->mipmap > 1 && (bmp->width > max || bmp->height > max)) {
        SYS_MemFree(bmp->image[0]);
        for (int i = 1; i < bmp->mipmap; i++) {
            bmp->image[i - 1] = bmp->image[i];
            bmp->imagesize[i - 1] = bmp->imagesize[i];
        }
        bmp->mipmap--;
        bmp->image[bmp->mipmap] = nullptr;
        bmp->imagesize[bmp->mipmap] = 0;
        bmp->width = bmp->width / 2 > 0 ? bmp->width / 2 : 1;
        bmp->height = bmp->height / 2 > 0 ? bmp->height / 2 : 1;
    }
}

// A paletted image goes to GL as RGB: GL would otherwise take the indices
// for grey levels. The palette comes in the bitmap's byte order (blue first
// for TXRGB), which the loader could not change on 8-bit data; the expanded
// pixels get the order the loader was asked for.
static void txman_ExpandPalette(txBitmap *bmp)
{
    if (bmp->bpp != 8 || bmp->subtype != TXPALETTED || bmp->palette == nullptr || bmp->mipmap != 1)
        return;
    const int count = bmp->width * bmp->height;
    if (count <= 0 || bmp->imagesize[0] < count)
        return;
    unsigned char *rgb = static_cast<unsigned char *>(SYS_MemGet(static_cast<size_t>(count) * 3, "txman rgb"));
    if (rgb == nullptr)
        return;
    txPalette8toRBG24(bmp->image[0], rgb, count, bmp->palette);
    SYS_MemFree(bmp->image[0]);
    bmp->image[0] = rgb;
    bmp->imagesize[0] = count * 3;
    bmp->bpp = 24;
    bmp->subtype = 0;
    if (bmp->type != txOptions(TXGETBYTEORDER, 0))
        txBGR2RGB(bmp);
}

// Shrinks an image larger than the card's limit, each side on its own. An
// image with its own levels loses its leading levels instead, and compressed
// data is never resampled (txScale works on pixels, not on S3TC blocks).
static void txman_Clamp(const std::string &filename, txBitmap *bmp)
{
    const int max = GLTEXTUREMAXSIZE;
    if (max <= 0 || (bmp->width <= max && bmp->height <= max))
        return;
    LOG(" - scaling down " + filename);
    const std::string from = "   - " + std::to_string(bmp->width) + "x" + std::to_string(bmp->height) + " -> ";
    if (bmp->mipmap > 1)
        txman_DropLevels(bmp, max);
    if (bmp->type == TXCOMPRESSED || bmp->mipmap > 1) {
        LOG(from + std::to_string(bmp->width) + "x" + std::to_string(bmp->height));
        return;
    }
    const int nw = bmp->width < max ? bmp->width : max;
    const int nh = bmp->height < max ? bmp->height : max;
    LOG(from + std::to_string(nw) + "x" + std::to_string(nh));
    txScale(bmp, nw, nh);
}

// Filters of a texture type and the upload mode; false for a type outside
// NEAREST..MIPMAP_LINEAR (nothing is set, nothing uploaded).
static bool txman_TypeFilters(int32_t type, GLint *mag, GLint *min, int32_t *mode)
{
    switch (type) {
        case NEAREST:
            *mag = GL_NEAREST;
            *min = GL_NEAREST;
            *mode = NORMAL;
            return true;
        case LINEAR:
            *mag = GL_LINEAR;
            *min = GL_LINEAR;
            *mode = NORMAL;
            return true;
        case MIPMAP_NEAREST:
            *mag = GL_NEAREST;
            *min = GL_NEAREST_MIPMAP_NEAREST;
            *mode = MIPMAP;
            return true;
        case MIPMAP_LINEAR:
            *mag = GL_LINEAR;
            *min = GL_LINEAR_MIPMAP_LINEAR;
            *mode = MIPMAP;
            return true;
        default: return false;
    }
}

// Creates the node's GL texture, binds it and fills it from bmp by the node's
// type; the node is live afterwards.
// Sends the image to the node's texture with the filters of its type.
static void txman_Send(txNode &node, txBitmap *bmp)
{
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(node.TEXTURE));
    node.DATATYPE = bmp->bpp;
    GLint mag, min;
    int32_t mode;
    if (txman_TypeFilters(node.TEXTTYPE, &mag, &min, &mode)) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
        TXMAN_UPLOAD(bmp, mode);
    }
}

static void txman_Fill(txNode &node, txBitmap *bmp)
{
    GLuint id = 0;
    glGenTextures(1, &id);
    node.TEXTURE = static_cast<int32_t>(id);
    txman_Send(node, bmp);
    node.UPLOADED = true;
}

void TXMAN_INIT(void)
{
    for (txNode &node : TEXTURES)
        txman_Fresh(node);
}

int32_t TXMAN_TRYLOAD(const std::string &FILENAME, int32_t TEXTURETYPE, std::string *ERROR)
{
    txman_PassCompression();
    int32_t result = 0;
    for (txNode &node : TEXTURES) {
        if (txman_Live(node) && node.TEXTTYPE == TEXTURETYPE && node.NAME == FILENAME) {
            result = node.TEXTURE;
            node.REQS++;
        }
    }
    if (result != 0)
        return result;

    txNode *node = nullptr;
    for (txNode &n : TEXTURES) {
        if (n.EMPTY) {
            node = &n;
            break;
        }
    }
    // A full table fails like a failed load rather than overwrite a node that
    // is still in use.
    std::string failure;
    txBitmap *bmp = nullptr;
    if (node == nullptr)
        failure = txman_Message(FILENAME, "Texture table full.");
    else if ((bmp = TXLOAD(FILENAME.c_str())) == nullptr)
        failure = txman_Message(FILENAME, txGetResultText());
    if (!failure.empty()) {
        LOG(failure);
        if (ERROR)
            *ERROR = failure;
        return 0;
    }
    node->NAME = FILENAME;
    node->EMPTY = false;
    node->TEXTTYPE = TEXTURETYPE;
    node->REQS = 1;
    txman_ExpandPalette(bmp);
    txman_Clamp(FILENAME, bmp);
    txman_Fill(*node, bmp);
    txFree(&bmp);
    return node->TEXTURE;
}

int32_t TXMAN_LOAD(const std::string &FILENAME, int32_t TEXTURETYPE)
{
    std::string failure;
    int32_t id = TXMAN_TRYLOAD(FILENAME, TEXTURETYPE, &failure);
    if (id == 0)
        MSGBOX(failure);
    return id;
}

// Pixel format of an uncompressed bitmap. It follows the bytes per pixel, so
// GL never reads more than a level holds: 4 bytes RGBA, 3 bytes RGB, 1 byte
// grey; 0 for a depth GL cannot take from us.
static GLenum txman_PixelFormat(const txBitmap *bmp)
{
    switch (bmp->bpp) {
        case 32: return GL_RGBA;
        case 24: return GL_RGB;
        case 8: return GL_LUMINANCE;
        default: return 0;
    }
}

void TXMAN_UPLOAD(txBitmap *SMP, int32_t TYP)
{
    if (SMP == nullptr)
        return;
    const int levels = SMP->mipmap < 1 ? 1 : (SMP->mipmap > TX_MAXLEVELS ? TX_MAXLEVELS : SMP->mipmap);
    // Bitmap rows have no padding; GL's default row alignment of 4 would read
    // past the end of an RGB image whose rows are not a multiple of 4 bytes.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    if (SMP->type == TXCOMPRESSED) {
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 0);
        int w = SMP->width, h = SMP->height;
        for (int i = 0; i < levels; i++) {
            if (w < 1)
                w = 1;
            if (h < 1)
                h = 1;
            if (qvgl_glCompressedTexImage2DARB != nullptr && SMP->image[i] != nullptr)
                glCompressedTexImage2DARB(GL_TEXTURE_2D, i, static_cast<GLenum>(SMP->subtype), w, h, 0,
                                          SMP->imagesize[i], SMP->image[i]);
            w /= 2;
            h /= 2;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    } else if (GLenum format = txman_PixelFormat(SMP); format != 0) {
        const GLint components = SMP->bpp / 8;
        if (SMP->mipmap > 1) {
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 0);
            int w = SMP->width, h = SMP->height;
            for (int i = 0; i < levels; i++) {
                if (w < 1)
                    w = 1;
                if (h < 1)
                    h = 1;
                if (SMP->image[i] != nullptr)
                    glTexImage2D(GL_TEXTURE_2D, i, components, w, h, 0, format, GL_UNSIGNED_BYTE, SMP->image[i]);
                w /= 2;
                h /= 2;
            }
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
        } else if (TYP == MIPMAP) {
            gluBuild2DMipmaps(GL_TEXTURE_2D, components, SMP->width, SMP->height, format, GL_UNSIGNED_BYTE,
                              SMP->image[0]);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, components, SMP->width, SMP->height, 0, format, GL_UNSIGNED_BYTE,
                         SMP->image[0]);
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void TXMAN_UNLOAD(int32_t TEXTURE)
{
    for (txNode &node : TEXTURES) {
        if (!txman_Live(node) || node.TEXTURE != TEXTURE)
            continue;
        node.REQS--;
        if (node.REQS < 1) {
            GLuint id = static_cast<GLuint>(node.TEXTURE);
            glDeleteTextures(1, &id);
            node.EMPTY = true;
            node.UPLOADED = false;
        }
    }
}

int32_t TXMAN_DATATYPE(int32_t TEXTURE)
{
    int32_t result = 0;
    for (const txNode &node : TEXTURES)
        if (txman_Live(node) && node.TEXTURE == TEXTURE)
            result = node.DATATYPE;
    return result;
}

void TXMAN_INFO(const std::string &FILENAME)
{
    // A plain disk file: the listing never goes into a pack, and a file that
    // cannot be created is no error worth reporting.
    FILE *f = fopen(FILENAME.c_str(), "w");
    if (f == nullptr)
        return;
    fputs("quorvane texture management system\n \n", f);
    for (const txNode &node : TEXTURES) {
        if (node.EMPTY)
            continue;
        fprintf(f, "%s OpenGL ref.:%d uploaded:%s type:%d reqs.:%d\n", node.NAME.c_str(), node.TEXTURE,
                node.UPLOADED ? "TRUE" : "FALSE", node.TEXTTYPE, node.REQS);
    }
    fclose(f);
}

void TXMAN_RELEASE_ALL(void)
{
    for (txNode &node : TEXTURES) {
        if (txman_Live(node)) {
            GLuint id = static_cast<GLuint>(node.TEXTURE);
            glDeleteTextures(1, &id);
        }
        txman_Fresh(node);
    }
}

int32_t TXMAN_RELOAD(const std::string &FILENAME, std::string *ERROR)
{
    bool named = false;
    for (const txNode &node : TEXTURES)
        named = named || (txman_Live(node) && node.NAME == FILENAME);
    if (!named)
        return 0;
    txman_PassCompression();
    txBitmap *bmp = TXLOAD(FILENAME.c_str());
    if (bmp == nullptr) {
        const std::string failure = txman_Message(FILENAME, txGetResultText());
        LOG(failure);
        if (ERROR)
            *ERROR = failure;
        return -1;
    }
    txman_ExpandPalette(bmp);
    txman_Clamp(FILENAME, bmp);
    int32_t count = 0;
    for (txNode &node : TEXTURES) {
        if (!txman_Live(node) || node.NAME != FILENAME)
            continue;
        // The same GL name filled again: the image and its levels replaced.
        txman_Send(node, bmp);
        ++count;
    }
    txFree(&bmp);
    return count;
}

void TXMAN_RELOAD_ALL(void)
{
    txman_PassCompression();
    for (txNode &node : TEXTURES) {
        if (!txman_Live(node))
            continue;
        txBitmap *bmp = TXLOAD(node.NAME.c_str());
        if (bmp == nullptr) {
            // Nothing to upload: the node keeps its old texture and stays usable.
            LOG("Error occoured ! Texture Loader Error. (NIL RETURN VALUE)");
            LOG(txman_Message(node.NAME, txGetResultText()));
            continue;
        }
        GLuint id = static_cast<GLuint>(node.TEXTURE);
        glDeleteTextures(1, &id);
        txman_ExpandPalette(bmp);
        txman_Fill(node, bmp);
        txFree(&bmp);
    }
}
