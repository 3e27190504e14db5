// The designed scenes. Canvas: 1280x720, y up, centre (640, 360). Times are
// frames of the precomputation (one key of the particle paths each).
#include "scenes.h"

#include <algorithm>
#include <cmath>

namespace cg {

namespace {

constexpr float PI = static_cast<float>(M_PI);

// Colours of the layers (red is never 0: only the red channel counts as lit).
struct Rgb {
    float r, g, b;
};
constexpr Rgb WARM{255, 232, 196};
constexpr Rgb ICE{170, 220, 255};
constexpr Rgb GOLD{255, 196, 110};
constexpr Rgb ROSE{255, 150, 170};
constexpr Rgb WHITE{255, 255, 255};

Key key(int time, float x, float y, float w, float h, Rgb c = WHITE, float angle = 0, float a = 255)
{
    Key k;
    k.time = time;
    k.x = x, k.y = y, k.w = w, k.h = h, k.angle = angle;
    k.r = c.r, k.g = c.g, k.b = c.b, k.a = a;
    return k;
}

Layer layer(const std::string &name, const std::string &texture, int blend, std::vector<Key> keys)
{
    Layer l;
    l.name = name, l.texture = texture, l.blend = blend, l.keys = std::move(keys);
    return l;
}

// A rectangle given by its edges (canvas units) at a time.
Key span(int time, float left, float right, float bottom, float top, Rgb c = WHITE)
{
    return key(time, (left + right) / 2, (bottom + top) / 2, right - left, top - bottom, c);
}

// --- images ---------------------------------------------------------------

// One line of text centred in a w x h image with its baseline at `baseline`
// (pixels from the top); the size shrinks to fit 94% of the width; strokes
// grown by `bold` pixels.
Gray textImage(const std::string &font, const std::string &text, int w, int h, float em, float baseline, int bold,
               std::string &error, float tracking = 0)
{
    Gray g(w, h);
    float width = textWidth(font, text, em, tracking * em);
    if (width < 0) {
        error = "cannot read the font " + font;
        return g;
    }
    if (width > 0.94f * w - 2 * bold)
        em *= (0.94f * w - 2 * bold) / width;
    drawText(g, font, text, w / 2.f, baseline, em, tracking * em);
    if (bold > 0)
        dilate(g, bold);
    return g;
}

// Two texts on one line, the first right-aligned and the second left-aligned
// around a gap at the centre (a credit line split by a column).
Gray creditImage(const std::string &font, const std::string &role, const std::string &name, int w, int h, float em,
                 float baseline, float gap, int bold, std::string &error)
{
    Gray g(w, h);
    float rw = textWidth(font, role, em), nw = textWidth(font, name, em);
    if (rw < 0 || nw < 0) {
        error = "cannot read the font " + font;
        return g;
    }
    const float room = 0.43f * w - gap - bold; // stays inside the rails
    const float fit = std::min(1.f, room / std::max(rw, nw));
    em *= fit, rw *= fit, nw *= fit;
    drawText(g, font, role, w / 2.f - gap - rw / 2, baseline, em);
    drawText(g, font, name, w / 2.f + gap + nw / 2, baseline, em);
    if (bold > 0)
        dilate(g, bold);
    return g;
}

Gray polygonImage(int sides, float stroke, float phase)
{
    Gray g(512, 512);
    strokePolyline(g, regularPolygon(256, 256, 230, sides, phase), stroke, true);
    return g;
}

Gray spiralImage()
{
    Gray g(1024, 1024);
    const float c = 512, turns = 2.75f * PI;
    for (int arm = 0; arm < 2; arm++) {
        std::vector<Pt> pts;
        for (int i = 0; i <= 400; i++) {
            float th = turns * i / 400;
            float r = 60 + 395 * th / turns;
            float a = th + arm * PI;
            pts.push_back({c + r * std::cos(a), c - r * std::sin(a)});
        }
        strokePolyline(g, pts, 64, false);
    }
    fillRing(g, c, c, 430, 490);
    fillDisc(g, c, c, 90);
    return g;
}

Gray arcsImage()
{
    Gray g(1024, 1024);
    const float step = 2 * PI / 5, len = step * 0.74f;
    for (int i = 0; i < 5; i++)
        fillArc(g, 512, 512, 445, 485, i * step, i * step + len);
    return g;
}

Gray bloomImage()
{
    Gray g(1024, 1024);
    std::vector<Pt> pts;
    for (int i = 0; i < 720; i++) {
        float a = 2 * PI * i / 720;
        float r = 460 * (0.68f + 0.32f * std::cos(6 * a));
        pts.push_back({512 + r * std::cos(a), 512 - r * std::sin(a)});
    }
    strokePolyline(g, pts, 44, true);
    fillRing(g, 512, 512, 150, 190);
    return g;
}

Gray starImage()
{
    Gray g(512, 512);
    std::vector<Pt> pts;
    for (int i = 0; i < 12; i++) {
        float a = PI / 2 + 2 * PI * i / 12;
        float r = i % 2 ? 110 : 225;
        pts.push_back({256 + r * std::cos(a), 256 - r * std::sin(a)});
    }
    strokePolyline(g, pts, 34, true);
    return g;
}

Gray discImage()
{
    Gray g(512, 512);
    fillDisc(g, 256, 256, 250);
    return g;
}

Gray ringImage()
{
    Gray g(512, 512);
    fillRing(g, 256, 256, 196, 250);
    return g;
}

Gray flareImage()
{
    Gray g(64, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            float d = std::hypot(x + 0.5f - 32, y + 0.5f - 32) / 32;
            float v = d >= 1 ? 0.f : std::pow(1 - d, 2.2f) * 0.85f + std::exp(-d * d * 40) * 0.15f;
            g.at(x, y) = std::min(1.f, v);
        }
    return g;
}

// --- shared scene pieces --------------------------------------------------

// Canvas rectangle of the title image (2048x256, text baseline at row 204):
// letters span about 56% of the height, from row 50 to row 204.
constexpr float TITLE_ASPECT = 8.f;

// A text line uncovered by a block that sweeps along it from xStart to xEnd
// and then folds into a narrow cap at the far end. Particles only go where
// something carries them (they drift slowly by themselves), so the block is
// lit from the first frame, gets its share of the particles there, and drops
// them onto the letters as it passes; an eraser hides the letters ahead of it.
struct Reveal {
    Layer text, eraser, bar;
};

Reveal sweepReveal(const std::string &name, const std::string &texture, float cx, float cy, float w, float h,
                   float xStart, float xEnd, float blockW, int t0, Rgb textColour, Rgb barColour)
{
    constexpr float speed = 3.5f, capW = 18;
    const float dir = xEnd > xStart ? 1.f : -1.f;
    const int t1 = t0 + static_cast<int>(std::ceil(std::fabs(xEnd - xStart) / speed));
    const int t2 = t1 + static_cast<int>(std::ceil((blockW - capW) / 4));
    const float far = xEnd + dir * blockW / 2, farCover = far + dir * 12;
    const float capInner = far - dir * capW;
    // The band of the letters (rows 26..128 of the 128-row images, tails below
    // the baseline included): a cover never reaches into the next line.
    const float texel = h / 128;
    const float bottom = cy - h / 2 - 1, top = cy + h / 2 - 26 * texel;
    auto cover = [&](int t, float edge) {
        return span(t, std::min(edge, farCover), std::max(edge, farCover), bottom, top);
    };
    auto block = [&](int t, float x, float width) {
        return key(t, x, (bottom + top) / 2, width, top - bottom, barColour);
    };
    Reveal r;
    r.text = layer(name, texture, ADD, {key(0, cx, cy, w, h, textColour)});
    r.eraser = layer(name + " cover", "white.tga", ERASE,
                     {cover(0, xStart), cover(t0, xStart), cover(t1, xEnd), cover(t2, capInner)});
    r.bar = layer(name + " block", "white.tga", ADD,
                  {block(0, xStart, blockW), block(t0, xStart, blockW), block(t1, xEnd, blockW),
                   block(t2, far - dir * capW / 2, capW)});
    return r;
}

// --- part 1: the title assembles from bars, then becomes a ring ------------

Anim part1()
{
    Anim a;
    a.file = "part1.ife";
    const float titleW = 1200, titleH = titleW / TITLE_ASPECT, titleY = 372;
    // Letters occupy texture rows 50..204 of 256: canvas y of their band.
    const float texel = titleH / 256;
    const float letterTop = titleY + titleH / 2 - 40 * texel, letterBottom = titleY + titleH / 2 - 214 * texel;
    const int slices = 4;
    const float sliceH = (letterTop - letterBottom) / slices;

    Layer title = layer("title", "title.png", ADD,
                        {key(0, 640, titleY, titleW, titleH, WARM), key(300, 640, titleY, titleW, titleH, WARM),
                         key(490, 640, titleY, titleW * 0.04f, titleH * 0.04f, WARM)});
    a.layers.push_back(title);

    // Each slice of the title is uncovered by two bars that leave the centre,
    // one to the left and one to the right.
    // The pairs start at different places so every stretch of the title gets
    // particles from a bar that has not yet dropped most of its own.
    const float centres[slices] = {560, 720, 470, 810};
    const float end = 70, speed = 4; // canvas units per frame
    std::vector<Layer> erasers, bars;
    const float lineY[2] = {letterBottom - 26, letterTop + 26}; // under- and overline
    for (int s = 0; s < slices; s++) {
        const float y0 = letterBottom + s * sliceH, y1 = y0 + sliceH, yc = (y0 + y1) / 2;
        const float ly = lineY[s < slices / 2 ? 0 : 1];
        const int t0 = 4 * s;
        for (int side = 0; side < 2; side++) {
            // x(d): d canvas units in from the side the bar travels to; the bar
            // starts beside the slice's centre.
            auto x = [&](float d) { return side == 0 ? d : 1280 - d; };
            const float start = side == 0 ? centres[s] - 60 : 1280 - (centres[s] + 60);
            const int t1 = t0 + static_cast<int>((start - end) / speed);
            const int t2 = t1 + 36; // settled on the line
            const std::string name = "slice " + std::to_string(s) + (side ? " right" : " left");
            // Eraser from the outer edge of the canvas to the bar's centre.
            erasers.push_back(layer(name + " cover", "white.tga", ERASE,
                                    {span(0, std::min(x(-12), x(start)), std::max(x(-12), x(start)), y0 - 1, y1 + 1),
                                     span(t0, std::min(x(-12), x(start)), std::max(x(-12), x(start)), y0 - 1, y1 + 1),
                                     span(t1, std::min(x(-12), x(end)), std::max(x(-12), x(end)), y0 - 1, y1 + 1)}));
            const Rgb c = side ? ICE : GOLD;
            Layer bar = layer(name + " bar", "white.tga", ADD,
                              {key(0, x(start), yc, 120, sliceH + 2, c), key(t0, x(start), yc, 120, sliceH + 2, c),
                               key(t1, x(end), yc, 120, sliceH + 2, c), key(t2, x(end), ly, 120, 28, c),
                               key(222, x(end), ly, 120, 28, c)});
            // Stretch into a line from the edge to just past the centre, hold, then
            // shrink into the middle with the title.
            bar.then(262, [&](Key &k) { k.x = x(345), k.w = 650; });
            bar.hold(300);
            bar.then(490, [&](Key &k) { k.x = 640, k.y = 372, k.w = 20; });
            bars.push_back(bar);
        }
    }
    for (Layer &l : erasers)
        a.layers.push_back(l);
    for (Layer &l : bars)
        a.layers.push_back(l);

    // The ring: a disc grows out of the centre while the title shrinks into
    // it, then a hole opens from the middle and pushes everything outwards.
    a.layers.push_back(layer("disc", "disc.png", ADD,
                             {key(0, 640, 372, 0.001f, 0.001f, ROSE), key(330, 640, 372, 0.001f, 0.001f, ROSE),
                              key(400, 640, 372, 330, 330, ROSE), key(470, 640, 372, 570, 570, ROSE),
                              key(510, 640, 372, 590, 590, ROSE)}));
    a.layers.push_back(layer("hole", "disc.png", ERASE,
                             {key(0, 640, 372, 0.001f, 0.001f), key(430, 640, 372, 0.001f, 0.001f),
                              key(500, 640, 372, 420, 420), key(510, 640, 372, 430, 430)}));
    return a;
}

// --- part 2: turning spirals inside turning dashed rings -------------------
// Everything stays inside the picture: a dash that left it at a glancing
// angle would leave the particles on it behind.

Anim part2()
{
    Anim a;
    a.file = "part2.ife";
    const float radius[3] = {244, 294, 342}; // centre line of each ring
    const float spin[3] = {0.34f, -0.3f, 0.26f};
    const Rgb colours[3] = {ICE, WARM, ROSE};
    for (int i = 0; i < 3; i++) {
        const float size = radius[i] / 465 * 1024;
        Layer l =
            layer("ring " + std::to_string(i), "arcs.png", ADD, {key(0, 640, 360, size, size, colours[i], 25.f * i)});
        l.then(310, [&](Key &k) { k.angle += spin[i] * 310; });
        a.layers.push_back(l);
    }
    Layer spiral = layer("spiral", "spiral.png", ADD, {key(0, 640, 360, 400, 400, GOLD)});
    spiral.then(155, [](Key &k) { k.angle = -2.4f * 155, k.w = k.h = 430; });
    spiral.then(310, [](Key &k) { k.angle = -2.4f * 310, k.w = k.h = 410; });
    a.layers.push_back(spiral);
    // Two small spirals at the sides turn the other way.
    for (int side = 0; side < 2; side++) {
        const float x = side ? 1130 : 150;
        Layer l = layer(side ? "right spiral" : "left spiral", "spiral.png", ADD,
                        {key(0, x, 360, 270, 270, side ? ICE : ROSE, side ? 90.f : 0.f)});
        l.then(310, [&](Key &k) { k.angle += 3.f * 310; });
        a.layers.push_back(l);
    }
    return a;
}

// --- part 3: turning figures, and greetings hung from a spine --------------

Anim part3()
{
    Anim a;
    a.file = "part3.ife";
    const char *lines[4] = {"greet1.png", "greet2.png", "greet3.png", "greet4.png"};
    const float lineY[4] = {545, 425, 305, 185};
    const float textX0 = 600, textX1 = 1250;
    // Each line starts as a solid block over its text (so it gets its share
    // of the particles when they are seeded) that melts down into an
    // underline: the particles over letters stay, the rest are pushed into the
    // underline, and the letters are evenly filled.
    std::vector<Layer> blocks;
    for (int i = 0; i < 4; i++) {
        const float w = textX1 - textX0, h = w / 8; // 1024x128 images
        const float cy = lineY[i], bottom = cy - h / 2 - 1, top = cy + h / 2 - 26 * (h / 128);
        const int t0 = 50 + 25 * i, t1 = t0 + 45;
        const std::string n = "greeting " + std::to_string(i + 1);
        a.layers.push_back(layer(n, lines[i], ADD, {key(0, (textX0 + textX1) / 2, cy, w, h, i ? WARM : GOLD)}));
        blocks.push_back(layer(n + " block", "white.tga", ADD,
                               {span(0, textX0, textX1, bottom, top, ICE), span(t0, textX0, textX1, bottom, top, ICE),
                                span(t1, textX0, textX1, bottom, bottom + 14, ICE)}));
    }

    const float cx = 330, cy = 360;
    auto figure = [&](const std::string &name, const std::string &tex, float radius, float degPerFrame, Rgb c) {
        const float size = radius / 230 * 512;
        Layer l = layer(name, tex, ADD, {key(0, cx, cy, size, size, c)});
        l.then(155, [&](Key &k) { k.angle = degPerFrame * 155, k.w = k.h = size * 0.94f; });
        l.then(310, [&](Key &k) { k.angle = degPerFrame * 310, k.w = k.h = size; });
        return l;
    };
    a.layers.push_back(figure("hexagon", "hexagon.png", 250, 0.45f, WARM));
    a.layers.push_back(figure("square", "square.png", 165, -0.9f, ICE));
    a.layers.push_back(figure("triangle", "triangle.png", 95, 1.5f, ROSE));
    for (Layer &l : blocks)
        a.layers.push_back(l);
    return a;
}

// --- part 4: a close-up of a pulsing bloom --------------------------------

Anim part4()
{
    Anim a;
    a.file = "part4.ife";
    Layer bloom = layer("bloom", "bloom.png", ADD, {key(0, 640, 360, 700, 700, ROSE)});
    Layer star = layer("star", "star.png", ADD, {key(0, 640, 360, 300, 300, GOLD)});
    for (int t = 11, i = 1; t <= 110; t += 11, i++) {
        const bool out = i % 2 == 1;
        bloom.then(t, [&](Key &k) { k.angle = 0.3f * t, k.w = k.h = out ? 742 : 700; });
        star.then(t, [&](Key &k) { k.angle = -0.8f * t, k.w = k.h = out ? 270 : 300; });
    }
    a.layers.push_back(bloom);
    a.layers.push_back(star);
    a.layers.push_back(
        layer("core", "disc.png", ADD,
              {key(0, 640, 360, 70, 70, WARM), key(55, 640, 360, 90, 90, WARM), key(110, 640, 360, 70, 70, WARM)}));
    return a;
}

// --- part 6: the closing logo and the credits ------------------------------
// Played backwards first (the credits gather into the logo), then forwards
// fast (the logo unfolds into the credits again).

Anim part6()
{
    Anim a;
    a.file = "part6.ife";
    const char *lines[4] = {"credit1.png", "credit2.png", "credit3.png", "credit4.png"};
    const float lineY[4] = {400, 305, 210, 115};
    const float w = 1000, h = w / 8, blockW = 80;
    std::vector<Reveal> reveals;
    for (int i = 0; i < 4; i++) {
        // A column of blocks under the logo splits to both sides.
        const int t0 = 20 + 12 * i;
        const std::string n = "credit " + std::to_string(i + 1);
        Reveal left = sweepReveal(n + " left", lines[i], 640, lineY[i], w, h, 640 - blockW / 2, 160 + blockW / 2,
                                  blockW, t0, WARM, GOLD);
        Reveal right = sweepReveal(n + " right", lines[i], 640, lineY[i], w, h, 640 + blockW / 2, 1120 - blockW / 2,
                                   blockW, t0, WARM, GOLD);
        right.text.keys.clear(); // one text layer per line is enough
        reveals.push_back(left);
        reveals.push_back(right);
    }
    for (Reveal &r : reveals)
        if (!r.text.keys.empty())
            a.layers.push_back(r.text);
    for (Reveal &r : reveals)
        a.layers.push_back(r.eraser);

    // The logo: a ring with the title across it, settling to its size.
    a.layers.push_back(
        layer("logo ring", "ring.png", ADD, {key(0, 640, 560, 250, 250, ICE), key(220, 640, 560, 230, 230, ICE)}));
    a.layers.push_back(
        layer("logo title", "title.png", ADD, {key(0, 640, 560, 720, 90, WARM), key(220, 640, 560, 660, 82.5f, WARM)}));
    for (Reveal &r : reveals)
        a.layers.push_back(r.bar);
    return a;
}

// --- overlays ----------------------------------------------------------------

Anim keret()
{
    // A fine border with corner marks and a small title: drawn at time 500
    // over every frame, additive so the particles show through.
    Anim a;
    a.file = "keret.ife";
    const Rgb dim{70, 72, 84}, mark{150, 150, 170};
    const float in = 22, t = 2;
    a.layers.push_back(layer("top", "white.tga", ADD, {span(0, in, 1280 - in, 720 - in - t, 720 - in, dim)}));
    a.layers.push_back(layer("bottom", "white.tga", ADD, {span(0, in, 1280 - in, in, in + t, dim)}));
    a.layers.push_back(layer("left", "white.tga", ADD, {span(0, in, in + t, in + t, 720 - in - t, dim)}));
    a.layers.push_back(
        layer("right", "white.tga", ADD, {span(0, 1280 - in - t, 1280 - in, in + t, 720 - in - t, dim)}));
    for (int c = 0; c < 4; c++) {
        const float x = c % 2 ? 1280 - in : in, y = c / 2 ? 720 - in : in;
        const float sx = c % 2 ? -1 : 1, sy = c / 2 ? -1 : 1;
        a.layers.push_back(layer("corner " + std::to_string(c) + " h", "white.tga", ADD,
                                 {span(0, std::min(x, x + sx * 40), std::max(x, x + sx * 40), std::min(y, y + sy * 4),
                                       std::max(y, y + sy * 4), mark)}));
        a.layers.push_back(layer("corner " + std::to_string(c) + " v", "white.tga", ADD,
                                 {span(0, std::min(x, x + sx * 4), std::max(x, x + sx * 4), std::min(y, y + sy * 40),
                                       std::max(y, y + sy * 40), mark)}));
    }
    a.layers.push_back(layer("title", "title.png", ADD, {key(0, 1138, 46, 200, 25, mark)}));
    return a;
}

Anim fade(const std::string &file, int t0, float a0, int t1, float a1, int curve)
{
    Anim a;
    a.file = file;
    Layer l = layer("black", "white.tga", ALPHA,
                    {key(t0, 640, 360, 1280, 720, {0, 0, 0}, 0, a0), key(t1, 640, 360, 1280, 720, {0, 0, 0}, 0, a1)});
    l.keys[0].curve = curve;
    a.layers.push_back(l);
    return a;
}

Anim loading()
{
    // Title, a framed bar that fills from the left with the loading time
    // (0..1000), and a bright tip that rides the bar's end.
    Anim a;
    a.file = "loading.ife";
    const float x0 = 240, x1 = 1040, y = 300, h = 22;
    const Rgb frameC{90, 92, 110};
    a.layers.push_back(layer("title", "title.png", ADD,
                             {key(0, 640, 430, 760, 95, {120, 110, 100}), key(1000, 640, 430, 800, 100, WARM)}));
    a.layers.push_back(
        layer("bar top", "white.tga", ADD, {span(0, x0 - 6, x1 + 6, y + h / 2 + 4, y + h / 2 + 6, frameC)}));
    a.layers.push_back(
        layer("bar bottom", "white.tga", ADD, {span(0, x0 - 6, x1 + 6, y - h / 2 - 6, y - h / 2 - 4, frameC)}));
    a.layers.push_back(
        layer("bar left", "white.tga", ADD, {span(0, x0 - 6, x0 - 4, y - h / 2 - 4, y + h / 2 + 4, frameC)}));
    a.layers.push_back(
        layer("bar right", "white.tga", ADD, {span(0, x1 + 4, x1 + 6, y - h / 2 - 4, y + h / 2 + 4, frameC)}));
    a.layers.push_back(
        layer("fill", "white.tga", ADD,
              {span(0, x0, x0, y - h / 2, y + h / 2, GOLD), span(1000, x0, x1, y - h / 2, y + h / 2, WARM)}));
    a.layers.back().keys[0].w = 0.001f;
    a.layers.push_back(layer("tip", "disc.png", ADD, {key(0, x0, y, 40, 40, WHITE), key(1000, x1, y, 40, 40, WHITE)}));
    return a;
}

} // namespace

int precomputedFrames(const std::string &file)
{
    if (file == "part1.ife")
        return 510;
    if (file == "part2.ife" || file == "part3.ife")
        return 310;
    if (file == "part4.ife")
        return 110;
    if (file == "part6.ife")
        return 220;
    return 0;
}

Content buildContent(const Fonts &fonts, std::string &error)
{
    Content c;
    TextureSet &t = c.textures;
    t["title.png"] = textImage(fonts.bold, "DRIFTMARROW", 2048, 256, 214, 204, 4, error, 0.02f);
    const char *greets[4] = {"GREETINGS TO", "NIGHT VOLTAGE", "PIXEL PILOTS", "SINE SISTERS"};
    for (int i = 0; i < 4; i++)
        t["greet" + std::to_string(i + 1) + ".png"] = textImage(fonts.bold, greets[i], 1024, 128, 104, 110, 4, error);
    const char *roles[4][2] = {
        {"CODE", "DRIFT CREW"}, {"MUSIC", "MUSICGEN"}, {"PICTURES", "CONTENTGEN"}, {"BUILT ON", "QUORVANE"}};
    for (int i = 0; i < 4; i++)
        t["credit" + std::to_string(i + 1) + ".png"] =
            creditImage(fonts.bold, roles[i][0], roles[i][1], 1024, 128, 92, 110, 26, 3, error);
    t["hexagon.png"] = polygonImage(6, 28, PI / 2);
    t["square.png"] = polygonImage(4, 32, PI / 4);
    t["triangle.png"] = polygonImage(3, 44, PI / 2);
    t["spiral.png"] = spiralImage();
    t["arcs.png"] = arcsImage();
    t["bloom.png"] = bloomImage();
    t["star.png"] = starImage();
    t["disc.png"] = discImage();
    t["ring.png"] = ringImage();
    c.flare = flareImage();

    c.anims = {part1(),
               part2(),
               part3(),
               part4(),
               part6(),
               keret(),
               fade("fadein.ife", 0, 255, 3200, 0, EASE_IN),
               fade("fadeout.ife", 0, 0, 1380, 255, LINEAR),
               loading()};
    return c;
}

} // namespace cg
