// IFE: keyframed 2D layer animations.
//
// An animation (".ife" text file, read through the file layer so it may come
// from the data pack) is a stack of layers; each layer is one textured,
// coloured, rotated rectangle whose centre, size, angle and colour are given
// by keys in time. IFE_LOAD reads a file into an IFE_INTERFACE, IFE_RENDER
// draws it at a time value on a fixed 1280x720 canvas (y up) with each
// layer's blend mode, IFE_FREE releases it.
//
// Layer images go through the texture manager (txman.h) with MIPMAP_LINEAR and
// are shared by name. A few texture names are not files but slots the host
// fills before loading: "RT" (PLN_FRAME_BUFFER_TEXTURE), "GLOW"
// (PLN_GLOW_TEXTURE) and "BUF0.JPG" ... "BUF7.JPG" (IFE_BUFFERS[0..7]);
// "white.tga" draws an untextured rectangle.
//
// All drawing and loading runs on the thread that owns the GL context.
// Failures of IFE_LOAD are fatal: they end the program through MSGBOX;
// IFE_TRYLOAD reports them to its caller instead.
#ifndef QV_IFE_H
#define QV_IFE_H

#include <stdint.h>
#include <string>
#include <vector>

#include "Base.h"

// One key of a layer. TIME is in the caller's time unit; X, Y is the centre on
// the 1280x720 canvas; INTERPOLATION the curve towards the next key (0 linear,
// 1 ease-out, 2 ease-in); ANGLE in degrees counter-clockwise; WIDTH, HEIGHT
// the full size; R, G, B, A on a 0-255 scale.
struct IFE_KEYS {
    int32_t TIME;
    float X;
    float Y;
    uint8_t INTERPOLATION;
    float ANGLE;
    float WIDTH;
    float HEIGHT;
    float R;
    float G;
    float B;
    float A;
};

// One layer: texture name (file name or special name), the stored but unused
// path and layer-name lines, the GL texture id (0: none), the keys and the
// blend mode (0 off, 1 additive, 2 alpha, 3..6 other functions, 7+ keep).
struct IFE_LAYER {
    std::string TEXTURENAME;
    std::string TEXTUREPATH;
    std::string LAYERNAME;
    int32_t TEXTURE;
    int32_t KEYS;
    uint8_t BLEND;
    IFE_KEYS *KEY; // KEYS keys in file order (null when KEYS is 0)
};

// One loaded animation. KEYS is the file's second header value, kept only.
// Empty (all zero) until IFE_LOAD; owns LAYERS and each layer's KEY array.
struct IFE_INTERFACE {
    int32_t NUMOFLAYERS;
    int32_t KEYS;
    IFE_LAYER *LAYERS; // bottom layer first
};

// Texture slots read by IFE_LOAD for the special names; 0 at start. The host
// (the show or its GL resource objects) sets them before it loads animations
// that name them; a slot read as 0 gives an untextured-looking layer.
extern int32_t IFE_BUFFERS[8];           // "BUF0.JPG" ... "BUF7.JPG"
extern int32_t PLN_FRAME_BUFFER_TEXTURE; // "RT"
extern int32_t PLN_GLOW_TEXTURE;         // "GLOW"

// Loading screen: the animation _LOADING draws and its step counter.
extern IFE_INTERFACE LOADER;
extern int32_t LOAD_PERCENT;

// Loads FILENAME into SCENE (which is overwritten, not freed). TEXTUREPATH,
// when not empty, is put with "/" in front of every layer image name. Returns
// only after a complete load: an unopenable file, an unloadable image, a
// missing texture name or a count that is not an integer ends the program
// with a message box naming the file and what is wrong (see IFE_TRYLOAD).
void IFE_LOAD(IFE_INTERFACE &SCENE, const std::string &FILENAME, const std::string &TEXTUREPATH);

// IFE_LOAD for a caller that goes on after a broken file: false when the file
// cannot be loaded, with the message IFE_LOAD would show in *ERROR (if not
// null) and in the log. The message names the file and what is wrong: "Error
// in part2.ife, line 6: the number of keys is not an integer ("2.5").", "Error
// in part2.ife, the file ends before the texture name of layer 3.", or the
// texture manager's message for a layer image followed by the animation's
// file, line and layer. SCENE is overwritten only by a complete load; after a
// failure it holds what it held, and what the failed load took is released.
// A file that is not there ("Unable to open part2.ife") is reported here
// only, not through the file layer's error callback.
bool IFE_TRYLOAD(IFE_INTERFACE &SCENE, const std::string &FILENAME, const std::string &TEXTUREPATH, std::string *ERROR);

// Releases the layers and keys of SCENE and one texture reference per layer;
// SCENE is empty afterwards (its KEYS value stays).
void IFE_FREE(IFE_INTERFACE &SCENE);

// Next value of an open animation file: the next line that does not start
// with "#", trimmed of characters <= 32 at both ends, cut to 255 characters;
// empty at the end of the file.
std::string READVALUE(SYS_File_t *F);

// Field II (from 1) of S, fields separated by single blanks; empty past the
// last field. The field is trimmed of characters <= 32.
std::string VS(const std::string &S, int32_t II);

// Field II of S as a number ("." decimal point, optional sign and exponent);
// 0 when the field is not such a number in full.
float VV(const std::string &S, int32_t II);

// Draws SCENE at time FRM into the current framebuffer with fixed-function GL.
// Leaves the matrix mode at GL_MODELVIEW and lighting, depth test, alpha test
// and face culling off.
void IFE_RENDER(const IFE_INTERFACE &SCENE, float FRM);

// Where a layer image can change the picture: its texels cut into square
// cells of IFE_COVERCELL texels (the last row and column may be smaller) and,
// per blend mode that lets black or transparent texels leave the picture as
// it is, which cells hold a texel that counts, or border one within a texel.
// COLOUR serves additive layers (a texel counts when its red, green or blue
// is not 0), ALPHA alpha-blended ones (its alpha is not 0). A list in which
// more than half the cells count is left empty: the layer is drawn whole (a
// mesh of most cells costs the renderer more than the fragments it saves).
constexpr int32_t IFE_COVERCELL = 64;
struct IFE_COVER {
    uint32_t TEXTURE; // GL texture name
    int32_t WIDTH, HEIGHT;
    int32_t COLS, ROWS;          // cells across and down
    std::vector<uint8_t> COLOUR; // COLS x ROWS, first row = first image row
    std::vector<uint8_t> ALPHA;
};
// The covers of the images SCENE's layers draw (each texture once; special
// textures and "white.tga", whose texels are not fixed or not used, get
// none), read back from GL. Needs SCENE's context current.
void IFE_COVERSCENE(const IFE_INTERFACE &SCENE, std::vector<IFE_COVER> &COVERS);
// IFE_RENDER that leaves out the cells of an additive (1) or alpha-blended
// (2) layer which cannot change the picture, by the cover of the layer's
// texture: a textured layer becomes a mesh of its remaining cells. With
// nearest sampling the picture is IFE_RENDER's up to texel rounding at the
// cell edges; layers of other modes, untextured ones and images without a
// cover are drawn whole.
void IFE_RENDERCOVERED(const IFE_INTERFACE &SCENE, float FRM, const std::vector<IFE_COVER> &COVERS);
// True when IFE_RENDER draws SCENE at times A and B with the very same
// commands: every layer is left out at both or has equal places, sizes,
// angles and colours at both, and no layer shows a texture slot ("RT",
// "GLOW", "BUFn.JPG"), whose picture may change in between.
bool IFE_SAMEPICTURE(const IFE_INTERFACE &SCENE, float A, float B);
// MIN at VALUE 0 to MAX at VALUE 1 on curve TYPEI: 0 linear, 1 ease-out
// (quarter sine), 2 ease-in (1 - quarter cosine); other curves are linear.
// VALUE is not clamped.
float INTERPOLATELINEAR(float MIN, float MAX, float VALUE, uint8_t TYPEI);

// One loading-screen step: LOAD_PERCENT + 1, LOADER drawn at
// LOAD_PERCENT * 14.0845, buffers of the show window swapped.
void _LOADING(void);

#endif
