// Contact sheets and the particle-reachability check.
#include "sheet.h"

#include <algorithm>
#include <cmath>

namespace cg {

namespace {

// Renders sample frames of the animations into captioned PNG sheets for viewing, and tests
// numerically whether particles could follow each precomputed part from frame to frame. Both jobs
// take their frame range from precomputedFrames() and skip animations for which it gives 0; those
// overlays get a sheet of their own at hand-picked times. Sheets go through small tiles that
// writeSheet() pastes into one picture, while the check renders every frame at 800x450 and
// compares the lit pixels of neighbouring frames.
constexpr int TW = 400, TH = 225, GAP = 10, COLS = 3;

// The pointer refers into c.anims, so it lasts only as long as that vector is left unchanged.
const Anim *find(const Content &c, const std::string &file)
{
    for (const Anim &a : c.anims)
        if (a.file == file)
            return &a;
    return nullptr;
}

// writeSheet() indexes the frame with TW and TH, so its size must stay the default.
struct Tile {
    std::string label;
    Frame frame{TW, TH};
};

// Lays tiles out in rows of COLS with a caption under each.
bool writeSheet(const std::vector<Tile> &tiles, const Fonts &fonts, const std::string &path)
{
    // Rounds up, so a part-filled last row still gets space: 6 tiles give 2 rows, 7 give 3.
    const int rows = static_cast<int>((tiles.size() + COLS - 1) / COLS);
    const int cellH = TH + 26;
    const int W = COLS * TW + (COLS + 1) * GAP, H = rows * cellH + (rows + 1) * GAP;
    std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3, 18);
    // Captions get a grey layer of their own because drawText() draws only into a Gray; it matches
    // the sheet's size, so one pixel index serves both.
    Gray captions(W, H);
    for (size_t i = 0; i < tiles.size(); i++) {
        const int ox = GAP + static_cast<int>(i % COLS) * (TW + GAP),
                  oy = GAP + static_cast<int>(i / COLS) * (cellH + GAP);
        const Frame &f = tiles[i].frame;
        for (int y = 0; y < TH; y++)
            for (int x = 0; x < TW; x++)
                for (int c = 0; c < 3; c++) {
                    float v = f.rgb[(static_cast<size_t>(TH - 1 - y) * TW + x) * 3 + c]; // bottom-up to top-down
                    rgb[(static_cast<size_t>(oy + y) * W + ox + x) * 3 + c] =
                        static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255));
                }
        drawText(captions, fonts.regular, tiles[i].label, ox + TW / 2.f, oy + TH + 18, 15);
    }
    for (size_t i = 0; i < captions.px.size(); i++)
        if (captions.px[i] > 0)
            for (int c = 0; c < 3; c++) {
                uint8_t &p = rgb[i * 3 + c];
                // The maximum keeps the background where a letter's edge is faint; full coverage
                // gives grey 200.
                p = static_cast<uint8_t>(std::max<float>(p, captions.px[i] * 200));
            }
    return saveRGBPNG(W, H, rgb, path);
}

} // namespace

bool writeContactSheets(const Content &content, const Fonts &fonts, const std::string &dir)
{
    bool ok = true;
    for (const Anim &a : content.anims) {
        const int frames = precomputedFrames(a.file);
        if (frames == 0)
            continue;
        std::vector<Tile> tiles;
        for (int i = 0; i < 6; i++) {
            // Spreads six samples from the first frame to the last: 510 frames give 0, 101, 203,
            // 305, 407 and 509.
            const int t = i * (frames - 1) / 5;
            Tile tile;
            tile.label = a.file + "  frame " + std::to_string(t);
            render(a, content.textures, static_cast<float>(t), tile.frame);
            tiles.push_back(std::move(tile));
        }
        const std::string base = a.file.substr(0, a.file.find('.'));
        // writeSheet() stands before ok so that an earlier failure does not short-circuit the
        // remaining sheets.
        ok = writeSheet(tiles, fonts, dir + "/contact-" + base + ".png") && ok;
    }
    // Overlays: the loading screen as it fills, the frame, and the fades
    // half-way over a grey picture.
    std::vector<Tile> tiles;
    auto add = [&](const char *file, float t, float grey, const std::string &label) {
        const Anim *a = find(content, file);
        if (!a)
            return;
        Tile tile;
        tile.label = label;
        // Must precede render(), which draws over what the frame holds; a black fade would not
        // show on black.
        std::fill(tile.frame.rgb.begin(), tile.frame.rgb.end(), grey);
        render(*a, content.textures, t, tile.frame);
        tiles.push_back(std::move(tile));
    };
    add("loading.ife", 8, 0, "loading.ife  time 8");
    add("loading.ife", 500, 0, "loading.ife  time 500");
    add("loading.ife", 1000, 0, "loading.ife  time 1000");
    add("keret.ife", 500, 0, "keret.ife  time 500");
    add("fadein.ife", 1600, 0.5f, "fadein.ife  time 1600 (over grey)");
    add("fadeout.ife", 700, 0.5f, "fadeout.ife  time 700 (over grey)");
    ok = writeSheet(tiles, fonts, dir + "/contact-overlays.png") && ok;
    return ok;
}

bool checkParts(const Content &content, FILE *report)
{
    bool ok = true;
    for (const Anim &a : content.anims) {
        const int frames = precomputedFrames(a.file);
        if (frames == 0)
            continue;
        std::vector<uint8_t> previous;
        long minLit = -1, worst = 0;
        int worstFrame = -1, darkFrames = 0;
        for (int f = 0; f < frames; f++) {
            Frame frame(800, 450);
            render(a, content.textures, static_cast<float>(f), frame);
            std::vector<uint8_t> lit = litMask(frame);
            long n = 0;
            for (uint8_t v : lit)
                n += v;
            if (n == 0)
                darkFrames++;
            if (minLit < 0 || n < minLit)
                minLit = n;
            // Frame 0 has no predecessor, so n frames give n - 1 comparisons.
            if (!previous.empty()) {
                long s = strandedPixels(previous, lit, 800, 450, 3);
                if (s > worst)
                    worst = s, worstFrame = f - 1;
            }
            previous = std::move(lit);
        }
        fprintf(report, "%s: %d frames, fewest lit pixels %ld, dark frames %d, most stranded pixels %ld (frame %d)\n",
                a.file.c_str(), frames, minLit, darkFrames, worst, worstFrame);
        // One dark frame or one stranded pixel fails the whole check, but the remaining parts are
        // still reported.
        if (darkFrames || worst)
            ok = false;
    }
    return ok;
}

} // namespace cg
