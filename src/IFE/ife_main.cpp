// Layer animations: the ".ife" loader and the renderer.
//
// Depends on Base (file layer, log, tracked memory), txman (layer images),
// the window manager (MSGBOX, the show window for _LOADING) and the GL table.
#include <algorithm>
#include <new>

#include "GLTable.h"
#include "WM.h"
#include "ife_local.h"
#include "txman.h"

int32_t IFE_BUFFERS[8];
int32_t PLN_FRAME_BUFFER_TEXTURE;
int32_t PLN_GLOW_TEXTURE;
IFE_INTERFACE LOADER;
int32_t LOAD_PERCENT;

// Canvas of every animation: x 0..1280, y 0..720 (y up).
static const double IFE_CANVAS_W = 1280.0;
static const double IFE_CANVAS_H = 720.0;

namespace {

// The open file, the number of lines taken from it and the first problem met,
// for messages.
struct ife_Reader {
    SYS_File_t *f;
    const std::string &filename;
    int line;
    bool ended;
    std::string problem; // the message of the first problem; "" while none
};

std::string ife_NextValue(ife_Reader &r)
{
    char buffer[IFE_LINEBUFFER];
    for (;;) {
        buffer[0] = 0;
        if (SYS_FileGetStr(r.f, buffer, sizeof buffer) == nullptr) {
            r.ended = true;
            return std::string();
        }
        buffer[sizeof buffer - 1] = 0;
        r.line++;
        if (buffer[0] != '#')
            break;
    }
    // Disk files hand the line over without its line end, pack entries with it;
    // the log gets one line either way.
    std::string line(buffer);
    SYS_DbgLog(line.empty() || line.back() != '\n' ? (line + "\n").c_str() : line.c_str());
    std::string value = ife_Trim(line);
    if (value.size() > IFE_MAXVALUE)
        value.resize(IFE_MAXVALUE);
    return value;
}

// Notes the first problem of the load: "Error in FILE" and what is wrong.
void ife_Problem(ife_Reader &r, const std::string &what)
{
    if (r.problem.empty())
        r.problem = "Error in " + r.filename + ", " + what + ".";
}

std::string ife_Line(int line)
{
    return "line " + std::to_string(line) + ": ";
}

// A value that must be an integer (a count, the header value, a blend mode);
// counts must not be negative either. The load cannot go on without it, so
// anything else is a problem that names the line and what was expected.
int32_t ife_NextInt(ife_Reader &r, const char *what, bool count)
{
    std::string value = ife_NextValue(r);
    int32_t n = 0;
    if (r.ended)
        ife_Problem(r, "the file ends before the " + std::string(what));
    else if (!ife_ParseInt(value, &n))
        ife_Problem(r, ife_Line(r.line) + "the " + what + " is not an integer (\"" + value + "\")");
    else if (count && n < 0)
        ife_Problem(r, ife_Line(r.line) + "the " + what + " is negative (" + value + ")");
    return r.problem.empty() ? n : 0;
}

// Bytes of the file not read yet; -1 when the file's size is not known.
int64_t ife_BytesLeft(const ife_Reader &r)
{
    if (r.f->size < 0)
        return -1;
    const long at = SYS_FileTell(r.f);
    return at < 0 || at > r.f->size ? 0 : static_cast<int64_t>(r.f->size) - at;
}

// Every value the loader asks for is a line of at least one byte (a line end
// alone is the empty value): a count that asks for NEEDED more values than
// the rest of the file has bytes cannot be described by it. Such a file is
// damaged, and the count (read on line LINE) is refused before anything is
// allocated for it.
bool ife_CheckRoom(ife_Reader &r, int line, const char *what, int32_t count, int64_t needed)
{
    const int64_t left = ife_BytesLeft(r);
    if (left < 0 || needed <= left)
        return true;
    ife_Problem(r, ife_Line(line) + "the " + what + " (" + std::to_string(count) +
                       ") is more than the rest of the file can describe (" + std::to_string(left) + " bytes)");
    return false;
}

// Values every layer takes before its keys: texture name, texture path,
// layer name, number of keys, blend mode.
const int64_t IFE_LAYERVALUES = 5;

template <class T>
T *ife_Alloc(ife_Reader &r, int32_t count, const char *info)
{
    if (count <= 0)
        return nullptr;
    void *p = SYS_MemGet(sizeof(T) * static_cast<size_t>(count), info);
    if (p == nullptr)
        ife_Problem(r, ife_Line(r.line) + "not enough memory");
    return static_cast<T *>(p);
}

// The texture of layer I (counted from 1 in messages) whose name was read on
// line LINE: a slot for the special names, else the image through the texture
// manager. A layer needs a name: a file that ends, or an empty line, where
// the name should be is a problem, as is an image that does not load (its
// message names the image and what is wrong with it, then the layer).
int32_t ife_Texture(ife_Reader &r, const IFE_LAYER &layer, int32_t i, int line, const std::string &TEXTUREPATH)
{
    const std::string which = "the texture name of layer " + std::to_string(i + 1);
    if (layer.TEXTURENAME.empty()) {
        ife_Problem(r, r.ended ? "the file ends before " + which : ife_Line(line) + which + " is empty");
        return 0;
    }
    int32_t texture = 0;
    if (ife_SpecialTexture(layer.TEXTURENAME, &texture))
        return texture;
    const std::string image = TEXTUREPATH.empty() ? layer.TEXTURENAME : TEXTUREPATH + "/" + layer.TEXTURENAME;
    std::string failure;
    texture = TXMAN_TRYLOAD(image, MIPMAP_LINEAR, &failure);
    if (texture == 0 && r.problem.empty())
        r.problem =
            failure + " (" + r.filename + ", " + ife_Line(line) + "image of layer " + std::to_string(i + 1) + ")";
    return texture;
}

// The load proper, into SCENE (empty at the start); false at the first
// problem, which r holds.
bool ife_Load(ife_Reader &r, IFE_INTERFACE &SCENE, const std::string &TEXTUREPATH)
{
    SCENE.NUMOFLAYERS = ife_NextInt(r, "number of layers", true);
    const int layersLine = r.line;
    SCENE.KEYS = ife_NextInt(r, "header value", false);
    if (!r.problem.empty() ||
        !ife_CheckRoom(r, layersLine, "number of layers", SCENE.NUMOFLAYERS, IFE_LAYERVALUES * SCENE.NUMOFLAYERS)) {
        SCENE.NUMOFLAYERS = 0;
        return false;
    }

    // The layers hold strings, so the zero-filled tracked block is given its
    // objects here and IFE_FREE destroys them again.
    SCENE.LAYERS = ife_Alloc<IFE_LAYER>(r, SCENE.NUMOFLAYERS, "Interface layers");
    if (!r.problem.empty()) {
        SCENE.NUMOFLAYERS = 0;
        return false;
    }
    for (int32_t i = 0; i < SCENE.NUMOFLAYERS; i++)
        new (&SCENE.LAYERS[i]) IFE_LAYER();

    for (int32_t i = 0; i < SCENE.NUMOFLAYERS; i++) {
        IFE_LAYER &layer = SCENE.LAYERS[i];
        layer.TEXTURENAME = ife_NextValue(r);
        const int nameLine = r.line;
        layer.TEXTUREPATH = ife_NextValue(r);
        layer.TEXTURE = ife_Texture(r, layer, i, nameLine, TEXTUREPATH);
        if (!r.problem.empty())
            return false;
        // Applies to the texture bound now: the new one after a load, otherwise
        // whichever texture was bound last.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

        layer.LAYERNAME = ife_NextValue(r);
        layer.KEYS = ife_NextInt(r, "number of keys", true);
        const int keysLine = r.line;
        layer.BLEND = static_cast<uint8_t>(ife_NextInt(r, "blend mode", false) & 0xFF);
        // One line per key, then the values of the layers after this one. Key
        // lines missing at the very end still read as zero keys, as long as the
        // count does not exceed what the rest of the file could hold.
        if (!r.problem.empty() ||
            !ife_CheckRoom(r, keysLine, "number of keys", layer.KEYS,
                           layer.KEYS + IFE_LAYERVALUES * (SCENE.NUMOFLAYERS - 1 - static_cast<int64_t>(i)))) {
            layer.KEYS = 0;
            return false;
        }
        layer.KEY = ife_Alloc<IFE_KEYS>(r, layer.KEYS, "Animation keys for interface");
        if (!r.problem.empty()) {
            layer.KEYS = 0;
            return false;
        }
        // Past the end of the file every key line is empty, and the zero-filled
        // keys already hold what an empty line gives.
        for (int32_t k = 0; k < layer.KEYS && !r.ended; k++) {
            std::string line = ife_NextValue(r);
            if (!r.ended)
                ife_ParseKey(line, &layer.KEY[k]);
        }
    }
    return true;
}

} // namespace

std::string READVALUE(SYS_File_t *F)
{
    static const std::string unnamed;
    ife_Reader r{F, unnamed, 0, false, std::string()};
    return ife_NextValue(r);
}

namespace {

// IFE_TRYLOAD and IFE_LOAD. With QUIET a file that is not there is reported
// here only; otherwise its open fails as any open does, through the file
// layer's error callback (which the show's dialogs turn into "File not
// found").
bool ife_TryLoad(IFE_INTERFACE &SCENE, const std::string &FILENAME, const std::string &TEXTUREPATH, std::string *ERROR,
                 bool QUIET)
{
    LOG("[ife] load: " + FILENAME);
    SYS_File_t *f =
        QUIET && SYS_FileExist(FILENAME.c_str()) != 0 ? nullptr : SYS_FileOpen(FILENAME.c_str(), FILE_R | FILE_TEXT);
    if (f == nullptr) {
        const std::string problem = "Unable to open " + FILENAME;
        LOG("[ife] " + problem);
        if (ERROR)
            *ERROR = problem;
        return false;
    }
    ife_Reader r{f, FILENAME, 0, false, std::string()};
    IFE_INTERFACE loaded{};
    const bool ok = ife_Load(r, loaded, TEXTUREPATH);
    SYS_FileClose(f);
    if (!ok) {
        // What the failed load took (layers, keys, texture references) goes
        // back; SCENE keeps what it held.
        IFE_FREE(loaded);
        LOG("[ife] " + r.problem);
        if (ERROR)
            *ERROR = r.problem;
        return false;
    }
    SCENE = loaded;
    return true;
}

} // namespace

bool IFE_TRYLOAD(IFE_INTERFACE &SCENE, const std::string &FILENAME, const std::string &TEXTUREPATH, std::string *ERROR)
{
    return ife_TryLoad(SCENE, FILENAME, TEXTUREPATH, ERROR, true);
}

void IFE_LOAD(IFE_INTERFACE &SCENE, const std::string &FILENAME, const std::string &TEXTUREPATH)
{
    std::string problem;
    if (!ife_TryLoad(SCENE, FILENAME, TEXTUREPATH, &problem, false))
        MSGBOX(problem);
}

void IFE_FREE(IFE_INTERFACE &SCENE)
{
    if (SCENE.NUMOFLAYERS <= 0)
        return;
    for (int32_t i = 0; i < SCENE.NUMOFLAYERS; i++) {
        IFE_LAYER &layer = SCENE.LAYERS[i];
        // Only the layers that took a reference in IFE_LOAD give one back: a
        // slot texture (RT, GLOW, BUFn) may belong to the texture manager through
        // its owner, and releasing it here would take that owner's reference.
        int32_t slot;
        if (!ife_SpecialTexture(layer.TEXTURENAME, &slot))
            TXMAN_UNLOAD(layer.TEXTURE);
        if (layer.KEY != nullptr)
            SYS_MemFree(layer.KEY);
        layer.~IFE_LAYER();
    }
    SYS_MemFree(SCENE.LAYERS);
    SCENE.LAYERS = nullptr;
    SCENE.NUMOFLAYERS = 0;
}

// Blend state of a layer; modes 7 and above leave the state as it is.
static void ife_Blend(uint8_t mode)
{
    static const GLenum factors[7][2] = {
        {0, 0},
        {GL_ONE, GL_ONE},
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
        {GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
        {GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
        {GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
    };
    if (mode == 0) {
        glDisable(GL_BLEND);
    } else if (mode < 7) {
        glEnable(GL_BLEND);
        glBlendFunc(factors[mode][0], factors[mode][1]);
    }
}

// The cells of a cover that count for blend mode MODE, or null when the
// layer is drawn whole.
static const std::vector<uint8_t> *ife_CoverCells(const IFE_COVER *cover, uint8_t mode)
{
    if (!cover)
        return nullptr;
    if (mode == 1)
        return cover->COLOUR.empty() ? nullptr : &cover->COLOUR;
    if (mode == 2)
        return cover->ALPHA.empty() ? nullptr : &cover->ALPHA;
    return nullptr;
}

// Draws the cells of CELLS (COVER's grid) of the rectangle +-XS, +-YS whose
// top edge has texture row coordinate T0 (0 or 1). Every cell is a quad on
// the grid's shared corner points, so neighbouring cells meet without cracks
// and the outer corners are the rectangle's own.
static void ife_DrawCells(const IFE_COVER &cover, const std::vector<uint8_t> &cells, float xs, float ys, float t0)
{
    const int32_t cols = cover.COLS, rows = cover.ROWS;
    auto s_of = [&](int32_t c) { return c >= cols ? 1.0f : static_cast<float>(c * IFE_COVERCELL) / cover.WIDTH; };
    auto t_of = [&](int32_t r) { return r >= rows ? 1.0f : static_cast<float>(r * IFE_COVERCELL) / cover.HEIGHT; };
    auto x_of = [&](float s) { return -xs + 2.0f * xs * s; };
    auto y_of = [&](float t) { return ys - 2.0f * ys * (t0 == 0.0f ? t : 1.0f - t); };
    glBegin(GL_QUADS);
    for (int32_t r = 0; r < rows; r++) {
        const float ta = t_of(r), tb = t_of(r + 1);
        const float ya = y_of(ta), yb = y_of(tb);
        for (int32_t c = 0; c < cols; c++) {
            if (!cells[static_cast<size_t>(r) * cols + c])
                continue;
            const float sa = s_of(c), sb = s_of(c + 1);
            glTexCoord2f(sb, ta);
            glVertex2f(x_of(sb), ya);
            glTexCoord2f(sb, tb);
            glVertex2f(x_of(sb), yb);
            glTexCoord2f(sa, tb);
            glVertex2f(x_of(sa), yb);
            glTexCoord2f(sa, ta);
            glVertex2f(x_of(sa), ya);
        }
    }
    glEnd();
}

static void ife_Render(const IFE_INTERFACE &SCENE, float FRM, const std::vector<IFE_COVER> *covers)
{
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    for (int32_t i = 0; i < SCENE.NUMOFLAYERS; i++) {
        const IFE_LAYER &layer = SCENE.LAYERS[i];
        // A layer without keys has nothing to show and changes no GL state.
        ife_LayerState s;
        if (!ife_Evaluate(layer, FRM, &s))
            continue;

        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The layer's placement is multiplied onto the projection, which stays
        // selected; the texture and modelview matrices are left identity.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluOrtho2D(0.0, IFE_CANVAS_W, 0.0, IFE_CANVAS_H);
        ife_Blend(layer.BLEND);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(layer.TEXTURE));

        glColor4f(s.R, s.G, s.B, s.A);
        glTranslatef(s.X, s.Y, 0.0f);
        glRotatef(s.ANGLE, 0.0f, 0.0f, 1.0f);
        const bool textured = layer.TEXTURENAME != "white.tga";
        if (textured)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);

        const float xs = s.WIDTH / 2.0f, ys = s.HEIGHT / 2.0f;
        // Corner order (xs,ys), (xs,-ys), (-xs,-ys), (-xs,ys). Upright textures
        // have t = 0 at the bottom edge, flipped ones at the top edge.
        const float t0 = ife_Upright(layer.TEXTURENAME) ? 1.0f : 0.0f;
        const float t1 = 1.0f - t0;
        // Texture slots may show a changing picture under any texture name.
        int32_t slot = 0;
        const IFE_COVER *cover = nullptr;
        if (covers && !ife_SpecialTexture(layer.TEXTURENAME, &slot))
            for (const IFE_COVER &c : *covers)
                if (c.TEXTURE == static_cast<uint32_t>(layer.TEXTURE))
                    cover = &c;
        if (const std::vector<uint8_t> *cells = ife_CoverCells(cover, layer.BLEND)) {
            ife_DrawCells(*cover, *cells, xs, ys, t0);
            continue;
        }
        glBegin(GL_QUADS);
        glTexCoord2f(1.0f, t0);
        glVertex2f(xs, ys);
        glTexCoord2f(1.0f, t1);
        glVertex2f(xs, -ys);
        glTexCoord2f(0.0f, t1);
        glVertex2f(-xs, -ys);
        glTexCoord2f(0.0f, t0);
        glVertex2f(-xs, ys);
        glEnd();
    }
    glMatrixMode(GL_MODELVIEW);
}

void IFE_RENDER(const IFE_INTERFACE &SCENE, float FRM)
{
    ife_Render(SCENE, FRM, nullptr);
}

void IFE_RENDERCOVERED(const IFE_INTERFACE &SCENE, float FRM, const std::vector<IFE_COVER> &COVERS)
{
    ife_Render(SCENE, FRM, &COVERS);
}

bool IFE_SAMEPICTURE(const IFE_INTERFACE &SCENE, float A, float B)
{
    for (int32_t i = 0; i < SCENE.NUMOFLAYERS; i++) {
        const IFE_LAYER &layer = SCENE.LAYERS[i];
        int32_t slot = 0;
        if (layer.TEXTURENAME != "white.tga" && ife_SpecialTexture(layer.TEXTURENAME, &slot))
            return false;
        ife_LayerState a, b;
        const bool drawnA = ife_Evaluate(layer, A, &a), drawnB = ife_Evaluate(layer, B, &b);
        if (drawnA != drawnB)
            return false;
        if (!drawnA)
            continue;
        // Plain comparisons: a NaN anywhere counts as a change.
        if (!(a.X == b.X && a.Y == b.Y && a.ANGLE == b.ANGLE && a.WIDTH == b.WIDTH && a.HEIGHT == b.HEIGHT &&
              a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A))
            return false;
    }
    return true;
}

// Marks in COLOUR and ALPHA (COLS x ROWS cells) every cell that holds a texel
// counting for it or lies within one texel of one: a sample that rounds one
// texel over still finds its cell drawn. One pass over the rows notes, per
// row, the cells each counting texel reaches across; then every cell takes
// the rows it reaches down.
static void ife_MarkCells(const uint8_t *rgba, int32_t w, int32_t h, int32_t cols, std::vector<uint8_t> &colour,
                          std::vector<uint8_t> &alpha)
{
    std::vector<uint8_t> rows(static_cast<size_t>(h) * cols * 2, 0); // per row and cell: colour, alpha
    for (int32_t y = 0; y < h; y++) {
        const uint8_t *t = rgba + static_cast<size_t>(y) * w * 4;
        uint8_t *row = &rows[static_cast<size_t>(y) * cols * 2];
        for (int32_t x = 0; x < w; x++, t += 4) {
            const bool c = (t[0] | t[1] | t[2]) != 0, a = t[3] != 0;
            if (!c && !a)
                continue;
            const int32_t first = std::max(x - 1, 0) / IFE_COVERCELL, last = std::min(x + 1, w - 1) / IFE_COVERCELL;
            for (int32_t k = first; k <= last; k++) {
                row[2 * k] |= c;
                row[2 * k + 1] |= a;
            }
        }
    }
    const int32_t cellrows = static_cast<int32_t>(colour.size()) / cols;
    for (int32_t r = 0; r < cellrows; r++) {
        const int32_t y0 = std::max(r * IFE_COVERCELL - 1, 0), y1 = std::min((r + 1) * IFE_COVERCELL, h - 1);
        for (int32_t y = y0; y <= y1; y++) {
            const uint8_t *row = &rows[static_cast<size_t>(y) * cols * 2];
            for (int32_t c = 0; c < cols; c++) {
                colour[static_cast<size_t>(r) * cols + c] |= row[2 * c];
                alpha[static_cast<size_t>(r) * cols + c] |= row[2 * c + 1];
            }
        }
    }
}

void IFE_COVERSCENE(const IFE_INTERFACE &SCENE, std::vector<IFE_COVER> &COVERS)
{
    std::vector<uint8_t> texels;
    for (int32_t i = 0; i < SCENE.NUMOFLAYERS; i++) {
        const IFE_LAYER &layer = SCENE.LAYERS[i];
        int32_t slot = 0;
        if (layer.TEXTURE == 0 || ife_SpecialTexture(layer.TEXTURENAME, &slot))
            continue;
        const uint32_t id = static_cast<uint32_t>(layer.TEXTURE);
        bool seen = false;
        for (const IFE_COVER &c : COVERS)
            seen = seen || c.TEXTURE == id;
        if (seen)
            continue;
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        if (w <= 0 || h <= 0)
            continue;
        texels.assign(static_cast<size_t>(w) * h * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        IFE_COVER c;
        c.TEXTURE = id;
        c.WIDTH = w;
        c.HEIGHT = h;
        c.COLS = (w + IFE_COVERCELL - 1) / IFE_COVERCELL;
        c.ROWS = (h + IFE_COVERCELL - 1) / IFE_COVERCELL;
        c.COLOUR.assign(static_cast<size_t>(c.COLS) * c.ROWS, 0);
        c.ALPHA = c.COLOUR;
        ife_MarkCells(texels.data(), w, h, c.COLS, c.COLOUR, c.ALPHA);
        // A mesh of most of the cells costs the renderer more (a pair of
        // triangles each) than the few fragments it saves: such a layer is
        // drawn whole.
        auto sparse = [](std::vector<uint8_t> &cells) {
            size_t used = 0;
            for (uint8_t u : cells)
                used += u;
            if (2 * used > cells.size())
                cells.clear();
        };
        sparse(c.COLOUR);
        sparse(c.ALPHA);
        COVERS.push_back(std::move(c));
    }
}

void _LOADING(void)
{
    LOAD_PERCENT++;
    IFE_RENDER(LOADER, static_cast<float>(LOAD_PERCENT * 14.0845));
    wmSwapBuffers(WINDOW);
}
