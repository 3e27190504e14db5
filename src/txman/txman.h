// txman: the show's GL texture manager.
//
// Turns image files into GL textures and shares them by file name and
// filtering type: the first TXMAN_LOAD of a name loads the image through the
// texture loader (TL.h), shrinks it to the card's GLTEXTUREMAXSIZE when it is
// larger, creates and fills the texture; later loads of the same name (exact
// bytes, case matters) and type return the same id and count a reference.
// TXMAN_UNLOAD drops one reference and deletes the texture at the last one.
//
// The table is fixed: MAXTEXTURES + 1 nodes, walked linearly on every
// look-up. Every call needs the show's GL context current and runs on its
// thread. An image that cannot be loaded, or a full table, ends the program
// with the message box "Error occoured ! Texture Loader Error. ( name )"
// followed by what is wrong ("File not found.", "Damaged ... file: ...",
// "Texture table full."); TXMAN_TRYLOAD gives that text back instead.
#ifndef QV_TXMAN_H
#define QV_TXMAN_H

#include <stdint.h>
#include <string>

#include "TL.h"

// Highest node index: the table has nodes 0 to MAXTEXTURES.
constexpr int32_t MAXTEXTURES = 1000;

// Texture types (filtering) of TXMAN_LOAD.
constexpr int32_t NEAREST = 0;        // no mipmaps, nearest filtering
constexpr int32_t LINEAR = 1;         // no mipmaps, linear filtering
constexpr int32_t MIPMAP_NEAREST = 2; // mipmapped, nearest filtering
constexpr int32_t MIPMAP_LINEAR = 3;  // mipmapped, trilinear filtering

// Upload modes of TXMAN_UPLOAD.
constexpr int32_t MIPMAP = 0; // build the mipmaps from a single-level image
constexpr int32_t NORMAL = 1; // upload the single level as it is

// Bits per pixel of the two ordinary image layouts.
constexpr int32_t RGB = 24;
constexpr int32_t RGBA = 32;

// One node of the table. A node is live when it is not EMPTY and UPLOADED;
// a free node is told by EMPTY alone (its other fields may be stale).
struct txNode {
    std::string NAME = "empty";       // file name as requested; "empty" in a fresh node
    int32_t TEXTURE = 0;              // GL texture name handed out
    bool UPLOADED = false;            // the image has been sent to GL
    bool EMPTY = true;                // the node is free
    int32_t TEXTTYPE = MIPMAP_LINEAR; // NEAREST .. MIPMAP_LINEAR (or what the caller gave)
    int32_t REQS = 0;                 // outstanding requests
    int32_t DATATYPE = 0;             // bits per pixel of the image as loaded
};

// The table, nodes 0 to MAXTEXTURES.
extern txNode TEXTURES[MAXTEXTURES + 1];

// Puts every node into the fresh state without deleting any GL texture.
void TXMAN_INIT(void);

// GL texture id for FILENAME with filtering TEXTURETYPE, loaded on the first
// request and shared afterwards (one more reference per call). A type outside
// NEAREST..MIPMAP_LINEAR creates and binds a texture without filters or image.
// Does not return when the image cannot be loaded or the table is full.
int32_t TXMAN_LOAD(const std::string &FILENAME, int32_t TEXTURETYPE);
// TXMAN_LOAD for a caller that goes on without the texture: 0 when it cannot
// be had, with the message TXMAN_LOAD would show in *ERROR (if not null) and
// in the log; nothing of the failed load stays in the table.
int32_t TXMAN_TRYLOAD(const std::string &FILENAME, int32_t TEXTURETYPE, std::string *ERROR);

// Sends SMP to the texture bound to GL_TEXTURE_2D: compressed S3TC levels as
// they are, images with their own levels one level each, otherwise the single
// level with built mipmaps (TYP MIPMAP) or as it is (any other TYP).
void TXMAN_UPLOAD(txBitmap *SMP, int32_t TYP);

// Drops one reference of TEXTURE; deletes it and frees its node at the last.
// Ids that no live node holds are ignored.
void TXMAN_UNLOAD(int32_t TEXTURE);

// Bits per pixel of the live texture TEXTURE; 0 when no live node holds it.
int32_t TXMAN_DATATYPE(int32_t TEXTURE);

// Writes a listing of the used nodes into the disk file FILENAME (created or
// overwritten); silently nothing when the file cannot be created.
void TXMAN_INFO(const std::string &FILENAME);

// Deletes every live texture and puts every node into the fresh state.
void TXMAN_RELEASE_ALL(void);

// Loads the image FILENAME again into the textures of the live nodes of that
// name (every filtering type), keeping their GL names, so that whoever holds
// them draws the new image. Returns how many textures took it (0: no live
// node has the name); -1 when the image cannot be loaded, with the message
// TXMAN_TRYLOAD would give in *ERROR (if not null): the old images stay.
int32_t TXMAN_RELOAD(const std::string &FILENAME, std::string *ERROR);

// Loads every live node's image again into a new texture (ids may change).
// A file that no longer loads is logged and keeps its old texture.
void TXMAN_RELOAD_ALL(void);

#endif
