// Internals of the layer animation unit shared by its sources and its tests:
// the text rules of the file format and the key evaluation, free of GL and
// of the file layer.
#ifndef QV_IFE_LOCAL_H
#define QV_IFE_LOCAL_H

#include "IFE.h"

// Longest value kept by READVALUE and the line buffer of the reader (one
// line of at most 511 characters, line end included).
#define IFE_MAXVALUE   255
#define IFE_LINEBUFFER 512

// S without characters of code <= 32 at both ends.
std::string ife_Trim(const std::string &s);

// A value that must be an integer: optional sign and decimal digits only, in
// the 32-bit range. False for anything else (the empty value included).
bool ife_ParseInt(const std::string &s, int32_t *out);

// Strict number syntax of VV: blanks/tabs, sign, digits with an optional
// fraction (at least one digit), optional exponent. False when s is not such
// a number in full or does not fit a single.
bool ife_ParseFloat(const std::string &s, float *out);

// Fills KEY from a key line: TIME X Y INTERPOLATION ANGLE WIDTH HEIGHT R G B A.
// TIME and INTERPOLATION are rounded half to even; INTERPOLATION keeps its
// low 8 bits. Missing or malformed fields read as 0.
void ife_ParseKey(const std::string &line, IFE_KEYS *key);

// Keys around FRM: lower is the last key with TIME <= FRM (0 if none),
// higher the first with TIME >= FRM (the last key if none); ipvalue is the
// position between them, 0 when both are the same key or share one time.
// False for a layer without keys.
struct ife_KeySpan {
    int32_t lower;
    int32_t higher;
    float ipvalue;
};
bool ife_FindKeys(const IFE_LAYER &layer, float frm, ife_KeySpan *span);

// Interpolated state of a layer at FRM; colours already scaled to 0..1.
// False for a layer without keys (nothing to draw).
struct ife_LayerState {
    float X, Y, ANGLE, WIDTH, HEIGHT;
    float R, G, B, A;
};
bool ife_Evaluate(const IFE_LAYER &layer, float frm, ife_LayerState *state);

// True when the layer's texture is drawn upright (t = 0 at the bottom edge):
// the frame-buffer copies "RT", "BUF0.JPG" and "BUF2.JPG". Every other name
// is drawn flipped (t = 0 at the top edge, the first uploaded image row).
bool ife_Upright(const std::string &texturename);

// Texture id of a special texture name: "RT", "GLOW", "BUF0.JPG".."BUF7.JPG"
// give their slot, "white.tga" and other "BUF" names give 0. Returns false
// for an ordinary image name, which goes through the texture manager.
bool ife_SpecialTexture(const std::string &texturename, int32_t *texture);

#endif
